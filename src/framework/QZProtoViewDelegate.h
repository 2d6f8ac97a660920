#pragma once
// QZProtoViewDelegate: what an overview strip needs of the controller that holds its selection in
// samples. Setting a value runs the conformer's observer (it redraws the strip's selection).
// Main thread.

#include <cstdint>
#include <optional>

class QZProtoViewDelegate {
public:
    virtual ~QZProtoViewDelegate() = default;

    // First sample of the selection; absent when there is none.
    virtual std::optional<int64_t> selectionStart() const = 0;
    virtual void setSelectionStart(std::optional<int64_t> start) = 0;
    // Length of the selection in samples; absent when there is none.
    virtual std::optional<int64_t> selectionSize() const = 0;
    virtual void setSelectionSize(std::optional<int64_t> size) = 0;
};
