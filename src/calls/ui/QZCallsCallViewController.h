#pragma once
// The call view of the calls document: every call as a track of small squares, frequency upwards
// (0 … kHzMax at the top) and time across (msMax over the width), all aligned at their end 2 ms
// before the right edge; selected calls red with a shadow on top of the grey ones, reference calls
// as larger blue squares. Each call is a named layer ("12" for call 12, "REF3" for the third
// reference call) that draws whatever call has that number when it is painted. Paints cached
// images: the calls' squares are placed once per list and size, and a change of the selection
// repaints only the pixels of the calls it selects or deselects. Main thread.

#include "calls/CallMeasurements.h"
#include "calls/CallSelection.h"
#include "calls/CallTableModel.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>

#include <memory>
#include <optional>
#include <vector>

class QZCallsCallViewController : public QWidget {
    Q_OBJECT
public:
    explicit QZCallsCallViewController(QWidget* parent = nullptr);

    static constexpr int kWidth = 389;
    static constexpr int kHeight = 300;

    double kHzMax() const { return m_kHzMax; }
    double msMax() const { return m_msMax; }

    // The document's calls in table order; the layers draw from it (no rebuild). Copied, or
    // shared with whoever holds them too, or read from the table's model as it stands whenever
    // they are drawn (the calls document's own list: nothing is copied).
    void setCalls(const std::vector<CallMeasurements>& calls);
    void shareCalls(std::shared_ptr<const std::vector<CallMeasurements>> calls);
    void showCallsOf(const CallTableModel* model);
    // One layer per call, and msMax = ceil(longest "Size") + 4; without calls the layers go and
    // msMax stays. `longest`: the longest "Size" when the caller knows it already (a read works it
    // out with the calls' grids), so that tens of thousands of calls are not looked through again.
    void reloadCallLayers(std::optional<float> longest = std::nullopt);
    const QStringList& callLayers() const { return m_callLayers; }

    // Shows the rows of `selection` as selected; {−1} and a cleared selection select nothing.
    // Costs the rows whose state changed, not the rows selected.
    void highlightCallLayers(const CallSelection& selection);
    // The layers drawn as selected, in layer order.
    QStringList lastSelectedLayers() const;

    // Reference calls: one layer "REF<n>" per call, n its stored number; layer "REF<n>" draws
    // the reference call at position n − 1.
    void setReferenceMeasures(std::vector<CallMeasurements> calls);
    const std::vector<CallMeasurements>& referenceMeasures() const { return m_referenceMeasures; }
    const QStringList& referenceLayers() const { return m_referenceLayers; }
    void setReferenceTitle(const QString& title);
    const QString& referenceTitle() const { return m_referenceTitle; }

    struct Drawing {
        QColor color;
        std::vector<QRectF> squares; // y upwards, start square first, then the end, then the curve
    };
    // What the layer `name` draws in a view of `size`; no squares when it names nothing.
    Drawing drawCallLayer(const QString& name, const QSizeF& size) const;
    // A point (ms, kHz) in the view's coordinates, y upwards.
    QPointF placement(double ms, double kHz, const QSizeF& size) const;

    // Draws the view as it is, `size` points large.
    void render(QPainter& painter, const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The calls drawn at one size, as pixels (y downwards): where each call's squares lie, and per
    // pixel how many grey squares, selected squares and their shadows cover it. A selected call
    // is drawn over every shadow, so the picture does not depend on the order of selection.
    struct Canvas {
        QSize size;
        // The squares of the call at position i: squares[firstSquare[i] … firstSquare[i + 1]).
        std::vector<uint32_t> firstSquare;
        struct Pixel {
            int16_t x = 0;
            int16_t y = 0;
        };
        std::vector<Pixel> squares; // each square's top-left pixel
        std::vector<uint8_t> grey;
        std::vector<uint32_t> selected;
        std::vector<uint32_t> shadows;
        QColor background;
        QImage calls;
        QImage overlay; // the reference calls and the frame, over the calls
    };
    std::vector<QPointF> points(const CallMeasurements& call) const;
    void invalidate();
    const std::vector<CallMeasurements>& calls() const;
    // The position in the list that the layer `name` of a call draws; none when it names none.
    std::optional<size_t> callPosition(const QString& name) const;
    // Builds m_canvas for `size` when it is not built for it.
    void buildCanvas(const QSize& size);
    // Adds (+1) or takes away (−1) the selected look of the calls at `first` … `last`.
    void markSelected(int first, int last, int step);
    // The colour of pixel `at` from its counts.
    void paintPixel(int x, int y);

    std::shared_ptr<const std::vector<CallMeasurements>> m_calls
        = std::make_shared<const std::vector<CallMeasurements>>();
    QPointer<const CallTableModel> m_model;
    std::vector<CallMeasurements> m_referenceMeasures;
    QStringList m_callLayers;
    CallSelection m_selection = CallSelection::none();
    QStringList m_referenceLayers;
    QString m_referenceTitle;
    double m_kHzMax = 150.0;
    double m_msMax = 30.0;
    std::optional<Canvas> m_canvas;
};
