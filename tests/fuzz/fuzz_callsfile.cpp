// Calls files from anywhere: the reader either gives calls or the read error, what it keeps lies
// where a recording (and a sound of known length) has samples, whatever it gives can be written
// again, and the sound document's calls model takes it as it does after reading
// (derived parameters, call marks, the call under any sample). The look before a question, which
// keeps no calls, says the file reads exactly when the reader gives calls.
// fuzz max_len: 1048576 (property lists of real files run to megabytes)

#include "FuzzSupport.h"

#include "app/core/CallMarkers.h"
#include "app/core/CallRangeIndex.h"
#include "calls/CallCSVExporter.h"
#include "calls/CallsFile.h"
#include "sound/Checked.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    const QByteArray bytes = fuzzsupport::bytes(data, size);
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fuzz-callsfile-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("fuzz.qzCalls"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
        file.close();
        const std::optional<bool> reads = callsfile::reads(path);
        if (!reads || *reads != callsfile::read(path).has_value())
            __builtin_trap();
    }
    auto contents = callsfile::decode(bytes);
    if (!contents)
        return 0;
    callsfile::encode(contents->calls);
    // What is kept lies where a recording, and then a sound of 20000 samples, has samples.
    const auto placed = [](const std::vector<CallMeasurements>& calls, double end) {
        for (const CallMeasurements& call : calls) {
            const auto start = call.get(CallValue::Startsample);
            const auto length = call.get(CallValue::Sizesample);
            if ((start && !(double(*start) <= end))
                || (length && !(*length > 0 && double(*length) <= double(callsfile::kMostSamples))))
                __builtin_trap();
        }
    };
    placed(contents->calls, double(callsfile::kMostSamples));
    if (const auto onSound = callsfile::decode(bytes, nullptr, nullptr, int64_t(20000)))
        placed(onSound->calls, 19999.0);

    CallCSVExporter().computeParameters(contents->calls, false);
    const CallRangeIndex index(contents->calls);
    const callmarkers::Markers marks = callmarkers::build(contents->calls, 500000, 10);
    for (double position : marks.samples)
        index.callTypeAtSample(sonvexa::checkedInt<int64_t>(position));
    for (int64_t sample : {std::numeric_limits<int64_t>::min(), int64_t(-1), int64_t(0),
             std::numeric_limits<int64_t>::max()})
        index.callTypeAtSample(sample);
    return 0;
}
