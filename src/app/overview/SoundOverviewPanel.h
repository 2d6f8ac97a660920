#pragma once
// SoundOverviewPanel: the overview strips of a sound window stacked over one time range: the
// sonagram strip over the waveform strip, with a slot below for the time-axis strip. It builds the
// strips' scroll areas, views and controllers, keeps their scrolling together, moves one cursor
// line across them, asks for a sharp render of the visible part when scrolling comes to rest, and
// shows a busy indicator while the overview is being made.
//
// Owned by the sound window; the document is held weakly. Main thread.

#include "app/overview/OverviewSettings.h"
#include "app/overview/VisiblePartRender.h"
#include "framework/OverviewDocument.h"

#include <QPointer>
#include <QWidget>

class OverviewCursorGroup;
class OverviewScrollArea;
class QProgressBar;
class QVBoxLayout;
class QZSonaOverview;
class QZSonaOverviewController;
class QZWaveOverview;
class QZWaveOverviewController;

class SoundOverviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit SoundOverviewPanel(QWidget* parent = nullptr);
    ~SoundOverviewPanel() override;

    void setDocument(OverviewDocument* document);

    QZSonaOverviewController* sonaOverviewController() const { return m_sonaController; }
    QZWaveOverviewController* waveOverviewController() const { return m_waveController; }
    QZSonaOverview* sonaOverview() const { return m_sonaView; }
    QZWaveOverview* waveOverview() const { return m_waveView; }
    OverviewScrollArea* sonaScrollArea() const { return m_sonaArea; }
    OverviewScrollArea* waveScrollArea() const { return m_waveArea; }
    OverviewCursorGroup* cursorGroup() const { return m_cursorGroup; }
    // Where the time-axis strip goes (below the waveform); its view should join cursorGroup().
    QVBoxLayout* timeAxisSlot() const { return m_timeAxisSlot; }

    // Width of the frame that encloses the waveform strip: the strips' width at zoom factor 1.
    double baseWidth() const;
    // The strips' width in points: the whole sound at the current zoom.
    void setStripWidth(double width);
    double stripWidth() const;
    // Height of the sonagram strip in points (the overview image's height). In a window too low
    // for it the strip is lower and shows the image squeezed to its height.
    void setSonaHeight(int height);
    int sonaHeight() const;

    // New settings for both strips; they are drawn again.
    void applySettings(const OverviewSettings& settings);
    // Shows the busy indicator while the whole-file overview is being made.
    void setOverviewBusy(bool busy);
    // ... and while the document computes the waveform envelope.
    void setEnvelopeBusy(bool busy);
    bool isBusyIndicatorVisible() const;

    // The cursor lines of all strips go away (a selection drag has started).
    void removeCursorLines();
    // Scrolls the strips so that the selection is in view.
    void scrollToSelection();

signals:
    // Tab or Shift-Tab over a strip; the window controller selects the next or previous call.
    void windowKeyPressed(int key, Qt::KeyboardModifiers modifiers);
    // The visible width of the strips (the frame of the waveform strip) changed, in points.
    void visibleWidthChanged(double width);
    // Scrolling has come to rest, the strips were resized or magnified: the document may render
    // the visible part (plan it with visiblepart::plan, hand the image to showDetailImage).
    void renderVisiblePartRequested(const VisiblePartRequest& request);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateBusyIndicator();

    OverviewScrollArea* m_sonaArea = nullptr;
    OverviewScrollArea* m_waveArea = nullptr;
    QZSonaOverview* m_sonaView = nullptr;
    QZWaveOverview* m_waveView = nullptr;
    QZSonaOverviewController* m_sonaController = nullptr;
    QZWaveOverviewController* m_waveController = nullptr;
    OverviewCursorGroup* m_cursorGroup = nullptr;
    QVBoxLayout* m_timeAxisSlot = nullptr;
    QProgressBar* m_busy = nullptr;
    int m_sonaHeight = 0;
    bool m_overviewBusy = false;
    bool m_envelopeBusy = false;
};
