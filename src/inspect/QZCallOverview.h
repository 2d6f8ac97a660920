#pragma once
// QZCallOverview: the call inspector's strip of all calls. Every call's curve is drawn as red dots
// in one frame of frequency over time, all aligned at their ends; the selected call is lifted with
// a shadow. Tab and Shift-Tab step the selection, the Delete keys delete the document's selected
// call.
//
// Painting blits four cached pictures: the frequency grid, every call's dots, the time grid, and
// the lifted call; a step redraws only the lifted call. The dots of every call are drawn off the
// window's thread from the calls as they were when asked for (the picture before stays until they
// arrive; a picture of calls changed since is dropped). Reads the calls from its source; main
// thread.

#include "framework/core/DocumentJobs.h"
#include "inspect/core/CallStripLayout.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "app/core/SoundDocumentModels.h"

class QZCallOverview : public QWidget {
    Q_OBJECT
public:
    explicit QZCallOverview(QWidget* parent = nullptr);
    ~QZCallOverview() override;

    // The document's calls; setting it builds the strip.
    void setSource(SoundDocumentModels* source);
    // kHz between frequency labels ("OverviewSonaFreqAxis"; 15 for values below 1).
    void setFrequencyStep(int step);

    double kHzMax() const { return callstrip::kHzMax; }
    double msMax() const { return m_msMax; }
    int selectedCall() const { return m_selectedCall; }
    void setSelectedCall(int index) { m_selectedCall = index; }
    // The index of the lifted call, -1 when none is lifted.
    int liftedCall() const { return m_lifted; }
    // The frequency label values and their heights in points from the bottom.
    std::vector<std::pair<int, double>> frequencyLabels() const;
    // The time labels and their x positions in points.
    std::vector<std::pair<QString, double>> timeLabels() const;
    // How often the picture of all calls was drawn (tests check that a step does not redraw it).
    int baseRenderCount() const { return m_baseRenders; }
    // True while the dots of the calls as they are now are being drawn.
    bool isDrawingCalls() const { return m_dotsJob.isRunning(); }

    // Rebuilds from the source's calls: the time scale and the picture of all calls; lifts nothing.
    // Without a call list nothing changes. A selection beyond the list moves to its last call.
    void rebuildCallLayers();
    // Lifts the selected call (by its position in the list).
    void highlightSelectedCall();
    // Draws the strip as it shows, with the dots of the calls as they are now (picture export).
    void render(QPainter& painter);

    QSize sizeHint() const override { return {600, 200}; }

signals:
    // The user stepped the selection to `index`.
    void selectedCallChosen(int index);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void step(int delta);
    void renderBase();
    // Asks for the dots of every call (off the window's thread).
    void drawCalls();
    // What the dots are drawn from: the calls' values, the scale and the picture's size.
    struct DotsRequest {
        std::vector<CallMeasurements::Values> calls;
        double msMax = 0;
        QSize size;
        qreal dpr = 1;
    };
    DotsRequest dotsRequest() const;
    static QImage paintCallDots(const DotsRequest& request, const DocumentJobs::CancelFlag* cancel);
    void paintPictures(QPainter& painter, const QImage& dots);
    void renderTimeAxis();
    void renderLifted();
    QImage newPicture() const;
    QPointF toPoint(const QPointF& msKHz) const;
    const std::vector<CallMeasurements>* calls() const;

    QPointer<SoundDocumentModels> m_source;
    int m_step = 15;
    double m_msMax = callstrip::kDefaultMsMax;
    int m_selectedCall = -1;
    int m_lifted = -1;
    bool m_hasCallLayers = false;
    QImage m_base;
    QImage m_dots;
    QImage m_timeAxis;
    QImage m_liftedPicture;
    int m_baseRenders = 0;
    DocumentJobs* m_jobs;
    DocumentJobs::Slot m_dotsJob {*m_jobs};
};
