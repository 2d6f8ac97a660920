#pragma once
// A stand-in for the sound document behind the overview strips of the strip tests: it holds the
// selection and copies it into the strips as the document's observers do.

#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "framework/OverviewDocument.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QObject>
#include <QSize>

#include <memory>
#include <optional>
#include <vector>

namespace apptest {

struct CallRange {
    int64_t start;
    int64_t size;
    std::optional<int> type;
};

// Plays the sound document: holds the selection and copies it into the strips as the document's
// observers do.
class FakeDocument : public QObject, public OverviewDocument {
public:
    SoundOverviewPanel* panel = nullptr;
    std::optional<OverviewSoundInfo> info;
    std::shared_ptr<std::vector<float>> samples;
    std::shared_ptr<const std::vector<float>> envelope;
    std::optional<int64_t> start;
    std::optional<int64_t> size;
    std::optional<int64_t> selectedCall = 7;
    bool drag = false;
    int64_t insertMark = -1;
    int editCount = 0;
    double mag = 1.0;
    float maxNorm = 1.0f;
    int useNorm = 0;
    int normalizeCount = 0;
    double zoom = 1.0;
    std::optional<double> ppm;
    std::shared_ptr<OverviewCallMarks> marks;
    std::vector<CallRange> calls;
    int64_t visibleStart = -1;
    int64_t visibleCount = -1;

    QObject* overviewDocumentObject() override { return this; }
    std::optional<OverviewSoundInfo> overviewSoundInfo() const override { return info; }
    OverviewSamples activeChannelSamples() const override
    {
        if (!samples)
            return {};
        return {samples, 0, int64_t(samples->size())};
    }
    std::shared_ptr<const std::vector<float>> waveEnvelope() const override { return envelope; }
    std::optional<int64_t> selectionStart() const override { return start; }
    void setSelectionStart(std::optional<int64_t> v) override
    {
        start = v;
        panel->sonaOverviewController()->setSelectionStart(v);
        panel->waveOverviewController()->setSelectionStart(v);
    }
    std::optional<int64_t> selectionSize() const override { return size; }
    void setSelectionSize(std::optional<int64_t> v) override
    {
        size = v;
        panel->sonaOverviewController()->setSelectionSize(v);
        panel->waveOverviewController()->setSelectionSize(v);
    }
    void setSelectedCall(std::optional<int64_t> index) override { selectedCall = index; }
    void setSelectionDrag(bool dragging) override
    {
        drag = dragging;
        if (dragging)
            panel->removeCursorLines();
    }
    void setInsertMark(int64_t sample) override { insertMark = sample; }
    void editSelection() override { ++editCount; }
    double magnification() const override { return mag; }
    void setMagnification(double m) override { mag = m; }
    float maxNormalization() const override { return maxNorm; }
    int useNormalization() const override { return useNorm; }
    void normalizeToVisiblePart() override { ++normalizeCount; }
    double pixelsPerMillisecond() const override
    {
        if (ppm)
            return *ppm;
        const double ms
            = double(info->sampleCount) / double(info->samplerate * info->timeExpansion) * 1000;
        return panel->stripWidth() / ms;
    }
    double zoomFactor() const override { return zoom; }
    bool hasCalls() const override { return !calls.empty(); }
    std::shared_ptr<const OverviewCallMarks> callMarks() const override { return marks; }
    std::optional<int> callTypeAt(int64_t sample) const override
    {
        for (const auto& c : calls)
            if (sample >= c.start && sample < c.start + c.size)
                return c.type;
        return std::nullopt;
    }
    void setVisibleSamples(int64_t s, int64_t n) override
    {
        visibleStart = s;
        visibleCount = n;
    }
};

// Shows `panel` at `size` with the sonagram strip `sonaHeight` high, as the fake's strips, laid
// out for the panel's width.
inline void showPanel(SoundOverviewPanel& panel, FakeDocument& doc, QSize size, int sonaHeight)
{
    doc.panel = &panel;
    panel.setDocument(&doc);
    panel.resize(size);
    panel.setSonaHeight(sonaHeight);
    panel.show();
    QCoreApplication::processEvents();
    panel.setStripWidth(panel.baseWidth());
}

// The sonagram strip as it shows once its call marks are drawn: a paint starts the job that draws
// them, and the strip paints them when the job hands them over.
inline QImage grabWithCallMarks(SoundOverviewPanel& panel)
{
    QZSonaOverview* sona = panel.sonaOverview();
    QZSonaOverviewController* controller = panel.sonaOverviewController();
    sona->grab();
    // Only against a job that never ends: the loop goes on as soon as the marks are handed over.
    const QDeadlineTimer failsafe(60000);
    while (controller->isDrawingCallMarks() && !failsafe.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return sona->grab().toImage();
}

} // namespace apptest
