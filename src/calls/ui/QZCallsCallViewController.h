#pragma once
// The call view of the calls document: every call as a track of small squares, frequency upwards
// (0 … kHzMax at the top) and time across (msMax over the width), all aligned at their end 2 ms
// before the right edge; selected calls red with a shadow on top of the grey ones, reference calls
// as larger blue squares. Each call is a named layer ("12" for call 12, "REF3" for the third
// reference call) that draws whatever call has that number when it is painted. Paints a cached
// image. Main thread.

#include "calls/CallMeasurements.h"
#include "calls/CallSelection.h"
#include "calls/CallTableModel.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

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
    void highlightCallLayers(const CallSelection& selection);
    const QStringList& lastSelectedLayers() const { return m_lastSelectedLayers; }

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
    std::vector<QPointF> points(const CallMeasurements& call) const;
    void invalidate();
    const std::vector<CallMeasurements>& calls() const;

    std::shared_ptr<const std::vector<CallMeasurements>> m_calls
        = std::make_shared<const std::vector<CallMeasurements>>();
    QPointer<const CallTableModel> m_model;
    std::vector<CallMeasurements> m_referenceMeasures;
    QStringList m_callLayers;
    QStringList m_lastSelectedLayers;
    QStringList m_referenceLayers;
    QString m_referenceTitle;
    double m_kHzMax = 150.0;
    double m_msMax = 30.0;
    QImage m_cache;
};
