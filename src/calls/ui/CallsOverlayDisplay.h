#pragma once
// The overlay display of the calls document: every call as its density grid, all aligned at their
// end and drawn over each other in green (selected calls red, on top), a frequency grid with kHz
// labels, reference calls in blue and the reference's name. Paints cached images; the grids are
// rebuilt only when the calls change, and a change of the selection touches only the calls whose
// state it changes. Main thread.

#include "calls/CallDensityGrid.h"
#include "calls/CallSelection.h"
#include "calls/ui/QZCallOverlayView.h"

#include <QImage>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class CallsOverlayDisplay : public QZCallOverlayView {
    Q_OBJECT
public:
    explicit CallsOverlayDisplay(QWidget* parent = nullptr);

    using GridLayer = calldensity::Layer;

    // Drops the call layers and builds them from `calls`: sets magnify and maxForCalls from the
    // longest call; a call that cannot be placed gets no layer.
    void redrawCalls(const std::vector<CallMeasurements>& calls);
    // The same with the layers already made (calldensity::callLayers, on any thread): installs
    // them at once.
    void setCallLayers(calldensity::Layers layers);
    // After the calls at `rows` (positions in the list drawn last) were removed, leaving
    // `remaining`: the same as redrawCalls(remaining), without making the other calls' grids
    // again while the scale stays.
    void removeCalls(const QList<int>& rows, const std::vector<CallMeasurements>& remaining);
    // After the calls drawn last were put in another order (`before`: the position each call of
    // `calls` had, see CallTableModel::positionsBeforeSort): the same as redrawCalls(calls).
    void reorderCalls(const std::vector<int>& before, const std::vector<CallMeasurements>& calls);
    double magnify() const { return m_magnify; }
    float maxForCalls() const { return m_maxForCalls; }
    const std::vector<GridLayer>& callLayers() const { return m_callLayers; }

    // Shows the rows of `selection` (row i is call number i + 1) as selected.
    void highlightSelectedCalls(const CallSelection& selection);
    // Call numbers drawn as selected, ascending (every one listed: for tests).
    QList<int> highlightedCalls() const;

    // Reference calls drawn at the current magnify; an empty list clears them.
    void setReferenceCalls(const std::vector<CallMeasurements>& calls);
    void clearReferenceCalls() { setReferenceCalls({}); }
    const std::vector<GridLayer>& referenceLayers() const { return m_referenceLayers; }
    const QString& referenceTitle() const { return m_referenceTitle; }
    void setReferenceTitle(const QString& title);
    // Whether the call layers are shown (hidden while the call view covers the display).
    void setCallsVisible(bool visible);
    bool callsVisible() const { return m_callsVisible; }

    // Draws the display as it is into `painter`, `size` points large (a widget paint or an image).
    void render(QPainter& painter, const QSize& size);

    static QColor callColor() { return QColor(0, 255, 0); }
    static QColor selectedColor() { return QColor(255, 0, 0); }
    static QColor referenceColor() { return QColor(0, 122, 255); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the calls add up to per cell of the columns they touch: how much of the background
    // the calls not selected let through, and which cells a selected call covers. Kept up to date
    // call by call as the selection changes; made again when the calls change.
    struct Composite {
        int first = 0; // the first column the calls touch
        int width = 0; // columns
        std::vector<double> logClear; // Σ log(1 − v) over the cells of unselected calls with v < 1
        std::vector<int> opaque; // cells of unselected calls with v = 1
        std::vector<int> green; // cells of unselected calls
        std::vector<int> red; // cells of selected calls
    };

    QImage containerImage(const QSize& size);
    void invalidate();
    // The composite of the calls and the selection, made if the calls changed since.
    const Composite& composite();
    // Adds (`sign` 1) or takes away (−1) `layer`'s cells as selected or not.
    void addToComposite(const GridLayer& layer, bool selected, int sign);

    double m_magnify = 1.0;
    float m_maxForCalls = 0;
    std::vector<GridLayer> m_callLayers;
    std::vector<GridLayer> m_referenceLayers;
    CallSelection m_selection = CallSelection::none();
    std::optional<Composite> m_composite;
    // (call number − 1, index in m_callLayers), ascending: the layers of a run of selected rows.
    std::vector<std::pair<int, size_t>> m_layersByRow;
    QString m_referenceTitle;
    bool m_callsVisible = true;
    QImage m_containerCache;
    QImage m_referenceCache;
};
