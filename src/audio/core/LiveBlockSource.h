#pragma once
// LiveBlockSource: where the live heterodyne monitor takes the newest block of input samples. The
// live input implements it; any thread may call newestBlock(), which hands out the block whole.

#include <memory>
#include <vector>

class LiveBlockSource {
public:
    using Block = std::shared_ptr<const std::vector<float>>;
    virtual ~LiveBlockSource() = default;
    // The samples of the newest input buffer; null before the first one arrived.
    virtual Block newestBlock() const = 0;
};
