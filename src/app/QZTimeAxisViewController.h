#pragma once
// QZTimeAxisViewController: controller of the time strip. It owns two layers of the strip: the
// time layer with ticks and time labels on a band at the bottom, and the call layer below it with
// one bar per call (the call under the mouse and the selected call in red) and the species labels.
// Only the visible part of a long strip is drawn. Its selection values are plain storage for the
// base view. Owned by the sound window; holds the document weakly. Main thread.

#include "framework/OverviewLayer.h"
#include "framework/QZProtoViewDelegate.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QZTimeOverview;
class SoundDocument;
class WaveMagView;

class QZTimeAxisViewController : public QObject, public QZProtoViewDelegate {
    Q_OBJECT
public:
    explicit QZTimeAxisViewController(QZTimeOverview* view, QObject* parent = nullptr);
    ~QZTimeAxisViewController() override;

    QZTimeOverview* view() const;
    SoundDocument* document() const;
    void setDocument(SoundDocument* document);

    std::optional<int64_t> selectionStart() const override { return m_selectionStart; }
    void setSelectionStart(std::optional<int64_t> start) override { m_selectionStart = start; }
    std::optional<int64_t> selectionSize() const override { return m_selectionSize; }
    void setSelectionSize(std::optional<int64_t> size) override { m_selectionSize = size; }

    const std::shared_ptr<OverviewLayer>& timeLayer() const { return m_timeLayer; }
    const std::shared_ptr<OverviewLayer>& callLayer() const { return m_callLayer; }

    // The call bar under the mouse (written by the view) or the newly selected call.
    std::optional<int64_t> mouseOnCall() const { return m_mouseOnCall; }
    // Redraws the call layer when the value changes.
    void setMouseOnCall(std::optional<int64_t> index);

    // Drops the call rectangles of the view and the species labels; both are made again by the
    // next drawing of the call layer.
    void clearCallLabels();
    // Marks both layers for redrawing.
    void redraw();

    // A click in the strip at view point `p`: on a call bar it selects that call and shows its
    // information panel; beside the bars an `option` click (Alt) opens or moves the wave magnifier
    // there and a plain click closes it.
    void clicked(const QPointF& p, bool option = false);

    // Opens or moves the wave magnifier to the fraction `f` of the sound, or closes it (f < 0).
    void showWaveMagnifier(double f);
    // The first sample of the magnifier's window; present exactly while it is open.
    std::optional<int64_t> magSampleStart() const { return m_magSampleStart; }
    WaveMagView* waveLupeController() const;

    // The tick interval in ms: the smallest multiple of 5 ms with at most 10 intervals in
    // `visibleWidth` points at `pointsPerMs`.
    static double tickInterval(double visibleWidth, double pointsPerMs);
    // The label of the time `ms` for a sound of `durationMs` whose major ticks lie `intervalMs`
    // apart: minutes and seconds above 60 s, seconds with " s" above 5 s, else milliseconds with
    // one decimal. Seconds carry the decimals the interval needs ("0:59.995" at 5 ms), so that
    // neighbouring labels always differ.
    static QString timeLabel(double ms, double durationMs, double intervalMs);

    // The species labels of the last labelling drawing, in call order, shown or not.
    struct Label {
        QRectF frame;
        QString text;
        bool shown = false;
    };
    const std::vector<Label>& labelLayers() const { return m_labels; }

private:
    void drawTime(QPainter& painter, const OverviewLayer& layer) const;
    // The blue mark of the magnified range at the bottom of the time layer.
    void drawMagnifierMark(QPainter& painter, const OverviewLayer& layer) const;
    void drawCalls(QPainter& painter, const OverviewLayer& layer);
    // Makes the call bars and their green runs again when the calls or the strip's size changed.
    void updateBars(const SoundDocument& doc, double W, double H);

    QPointer<QZTimeOverview> m_view;
    QPointer<SoundDocument> m_document;
    std::shared_ptr<OverviewLayer> m_timeLayer;
    std::shared_ptr<OverviewLayer> m_callLayer;
    std::optional<int64_t> m_selectionStart;
    std::optional<int64_t> m_selectionSize;
    std::optional<int64_t> m_mouseOnCall;
    std::vector<Label> m_labels;
    bool m_labelled = false;
    // The calls' first samples and lengths (ms), read from the call records once per generation
    // of the calls: a paint after a selection reads no record.
    struct CallSpan {
        float startSample = 0;
        float sizeMs = 0;
    };
    std::vector<CallSpan> m_spans;
    const void* m_spansOf = nullptr;
    uint64_t m_spansGeneration = 0;
    // Each call's bar in view points, and the bars merged into runs from left to right (left and
    // right edges), made for a strip of this size and sound.
    std::vector<QRectF> m_bars;
    std::vector<std::pair<double, double>> m_greenRuns;
    double m_barsWidth = 0;
    double m_barsHeight = 0;
    double m_barsSamples = 0;
    double m_barsRate = 0;
    // Whether the view holds m_bars for finding the bar under the mouse.
    bool m_barsGiven = false;
    QPointer<WaveMagView> m_waveLupe;
    std::optional<int64_t> m_magSampleStart;
};
