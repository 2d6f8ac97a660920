#pragma once
// A document stand-in for the detail windows' tests: a sound, a selection, a file and a window,
// as plain fields.

#include "detail/DetailSource.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QZSonagramWindow;

namespace detailtest {

class FakeSource : public DetailSource {
public:
    explicit FakeSource(SoundContainer sound)
        : sound(std::move(sound))
    {
    }
    std::optional<SoundContainer> soundSnapshot() const override { return sound; }
    std::optional<int64_t> selectionStart() const override { return start; }
    std::optional<int64_t> selectionSize() const override { return size; }
    void setSelection(std::optional<int64_t> s, std::optional<int64_t> n) override
    {
        start = s;
        size = n;
        emit selectionChanged();
    }
    QString filePath() const override { return path; }
    QString displayName() const override { return QStringLiteral("bat.wav"); }
    QWidget* documentWindow() const override { return window; }
    std::optional<std::vector<CallMeasurements>> callMeasures() const override { return calls; }
    std::optional<std::vector<float>> callSamplesArray() const override { return callSamples; }
    std::optional<std::vector<float>> callFreqsArray() const override { return callFreqs; }
    std::shared_ptr<const std::vector<float>> waveData() const override { return wave; }
    void selectNextCall() override { ++nextCalls; }
    void selectPreviousCall() override { ++previousCalls; }
    void setCallMeasures(std::vector<CallMeasurements> c) override
    {
        calls = std::move(c);
        emit callsChanged();
    }
    std::optional<int64_t> visibleStartSample() const override { return visibleStart; }
    int64_t visibleNumberOfSamples() const override { return visibleCount; }
    double overviewWidth() const override { return overview; }

    SoundContainer sound;
    std::optional<int64_t> start;
    std::optional<int64_t> size;
    QString path;
    QPointer<QWidget> window;
    std::optional<std::vector<CallMeasurements>> calls;
    std::optional<std::vector<float>> callSamples;
    std::optional<std::vector<float>> callFreqs;
    std::shared_ptr<const std::vector<float>> wave;
    std::optional<int64_t> visibleStart;
    int64_t visibleCount = 0;
    double overview = 0;
    int nextCalls = 0;
    int previousCalls = 0;
};

// A call from `start` for `size` samples sweeping from `sFreq` to `eFreq` kHz at 500 kHz.
CallMeasurements call(int64_t start, int64_t size, float sFreq, float eFreq, float meanFrequency = 0,
    const QString& species = {});

// A sound of one channel at `rate` Hz.
SoundContainer sound(std::vector<float> samples, double rate = 500000);
// A two-channel sound at 500 kHz (channels of equal length) with the second channel active.
SoundContainer stereo(const std::vector<float>& first, const std::vector<float>& second);

// Processes events until `done` holds or `ms` pass; the result of `done`.
bool waitUntil(const std::function<bool()>& done, int ms = 10000);

// Renders `size` samples from `start` in the window and waits until the picture is shown.
void renderAndWait(QZSonagramWindow& window, int64_t start, int64_t size);

// Saves `image` as `name` in SONVEXA_SCREENSHOT_DIR when that is set.
void saveScreenshot(const QImage& image, const QString& name);

} // namespace detailtest
