#pragma once
// The detail windows' document in their tests: the document's handle built alone (its commands
// change only the models), with a window to stand beside and counts of the call steps asked for.

#include "app/core/SoundDocumentModels.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QZSonagramWindow;

namespace detailtest {

class FakeSource : public SoundDocumentModels {
public:
    explicit FakeSource(SoundContainer sound)
    {
        replaceSound(std::move(sound));
        setPath({});
    }
    QWidget* documentWindow() const override { return window; }
    void selectNextCall() override { ++nextCalls; }
    void selectPreviousCall() override { ++previousCalls; }

    // The document's file; its name on the title bar stays "bat.wav".
    void setPath(const QString& path) { setFileNames(path, QStringLiteral("bat.wav")); }
    // The points of the call curves (sample positions, kHz).
    void setMarks(std::vector<double> samples, std::vector<float> freqs)
    {
        callsModel().setMarks(std::move(samples), std::move(freqs));
    }
    // The overview strips, `width` points wide, show `count` samples from `start`; a count of 0
    // and a width of 0: no overview.
    void setVisible(int64_t start, int64_t count, double width)
    {
        viewState().setBaseWidth(width);
        viewState().setVisibleSamples(start, count);
    }

    QPointer<QWidget> window;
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

// Processes events (and deletes what was closed) until `done` holds or `ms` pass; the result of
// `done`.
bool waitUntil(const std::function<bool()>& done, int ms = 10000);

// Renders `size` samples from `start` in the window and waits until the picture is shown.
void renderAndWait(QZSonagramWindow& window, int64_t start, int64_t size);

// Saves `image` as `name` in SONVEXA_SCREENSHOT_DIR when that is set.
void saveScreenshot(const QImage& image, const QString& name);

} // namespace detailtest
