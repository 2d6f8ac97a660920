#pragma once
// QZProtoView: the common base of the views in which the user marks a time range with the mouse.
// It keeps a weak link to the controller that owns the selection (QZProtoViewDelegate), the
// selection's rectangle in view points and the layer that shows it, a cursor-line layer, and three
// flags that say where the mouse stands relative to the selection; it keeps the flags and the mouse
// cursor current, passes Tab and Shift-Tab to the window, and hides and restores the selection
// around a resize. It turns presses and drags into a selection for the strips that select (through
// the hooks overviewDocument, selectionDragged and hideReadout); subclasses create the layers.
//
// The view is the viewport of an OverviewScrollArea and draws a virtual width (`frameWidth`) of
// which the area shows a part. View points have their origin at the bottom left, y upwards.
// Owned by its scroll area; main thread.

#include "framework/OverviewLayer.h"
#include "framework/QZProtoViewDelegate.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class OverviewScrollArea;
class QKeyEvent;
class OverviewCursorGroup;
class OverviewDocument;

class QZProtoView : public QWidget {
    Q_OBJECT
public:
    explicit QZProtoView(QWidget* parent = nullptr);
    ~QZProtoView() override;

    // The controller that owns the selection; held weakly. `controller` must implement
    // QZProtoViewDelegate.
    QZProtoViewDelegate* viewDelegate() const;
    void setViewDelegate(QObject* controller);

    // Width of the whole strip in view points (the sound's length at the current zoom).
    double frameWidth() const { return m_frameWidth; }
    void setFrameWidth(double width);
    // Height of the whole strip in view points: the widget's height unless a virtual height was
    // set (a view that scrolls vertically in its area).
    double frameHeight() const { return m_frameHeight ? *m_frameHeight : height(); }
    void setFrameHeight(std::optional<double> height);
    // The view's own layer, framed to (0, 0, frameWidth, frameHeight).
    const std::shared_ptr<OverviewLayer>& rootLayer() const { return m_rootLayer; }
    // The part of the strip on screen, in view points.
    QRectF visibleRect() const;
    // Widget pixel position → view point, and a view point's x → widget pixel x.
    QPointF viewPoint(const QPointF& widgetPos) const;
    double widgetX(double viewX) const;
    // Repaints only the widget pixels under a rectangle in view points (small moving layers).
    void updateViewRect(const QRectF& viewRect);
    OverviewScrollArea* scrollArea() const;

    // The selection in view points; absent when nothing is selected. Every assignment runs
    // updateSelectionLayer.
    const std::optional<QRectF>& selectionRect() const { return m_selectionRect; }
    void setSelectionRect(const std::optional<QRectF>& rect);
    const std::shared_ptr<OverviewLayer>& selectionLayer() const { return m_selectionLayer; }
    const std::shared_ptr<OverviewLayer>& cursorLine() const { return m_cursorLine; }
    // Where the current press or drag step started; absent without a selection.
    const std::optional<QPointF>& selectionOrigin() const { return m_selectionOrigin; }
    // Selection rectangle from the controller's samples.
    void updateSelectionRect();

    bool isInsideSel() const { return m_isInsideSel; }
    bool isLeft() const { return m_isLeft; }
    bool isRight() const { return m_isRight; }
    void setIsInsideSel(bool inside);
    void setIsLeft(bool left);
    void setIsRight(bool right);

    // The cursor line: a red line 1 point wide over the strip's height, made once at x; moved to x
    // keeping its y; removed.
    virtual void addCursorLine(double x);
    void moveCursorLine(double x);
    void removeCursorLine();
    // The strips whose cursor lines move together (held weakly).
    void setCursorGroup(OverviewCursorGroup* group);
    OverviewCursorGroup* cursorGroup() const;

    // Follows the horizontal scrolling of `partner` (held weakly).
    void setSynchronizedScrollView(OverviewScrollArea* partner);
    OverviewScrollArea* synchronizedScrollView() const;

    // Called by OverviewScrollArea::setView.
    void attachScrollArea(OverviewScrollArea* area);
    // While the mouse rests over the strip and the visible range changes (zoom, scrolling from
    // the keyboard), the strip's hover handling runs again for the mouse's place, so that the
    // read-out and the cursor line tell the truth about the point under the mouse.
    void renewHover();

    // Tab or Shift-Tab: emits windowKeyPressed and answers true; other keys are left alone.
    // The scroll area, which holds the focus for its strip, hands its keys here first.
    bool takeWindowKey(QKeyEvent* key);

    // Mouse-moved handling of the base: keeps the flags and the cursor current. Public so that the
    // time strip and tests can drive it with a view point.
    void updateFlagsForPoint(const QPointF& p);

signals:
    // Tab or Shift-Tab (Qt::Key_Backtab) pressed over the strip: for the window's controller.
    void windowKeyPressed(int key, Qt::KeyboardModifiers modifiers);

protected:
    // The subclass frames, creates or removes its selection layer.
    virtual void updateSelectionLayer() { }
    // After the partner scrolled; the base scrolls this strip to the same visible x.
    virtual void synchronizedViewBoundsChanged();
    virtual void viewWillStartLiveResize();
    virtual void viewDidEndLiveResize();
    // The frame's width or height changed (a new virtual size or a resize of the widget).
    virtual void frameChanged() { }
    virtual void mouseMoved(QMouseEvent* event);
    virtual void mouseExited();
    virtual void mouseEntered(const QPointF&) { }

    void setSelectionLayer(std::shared_ptr<OverviewLayer> layer);
    // The usual updateSelectionLayer of a selecting strip: without a selection the layer goes and
    // the controller's selection is cleared; otherwise the layer is framed, and made first with the
    // given border colour (its contents flipped when they are cut from a bottom-up image) at the
    // stacking position `z` among the strip's layers.
    void showSelectionLayer(const QColor& border, bool contentsFlipped, double z = 2);

    // Hooks of the strips that select. The document behind the controller; the controller that
    // takes a dragged rectangle (view points); the read-out box hidden while a selection is
    // grabbed.
    virtual OverviewDocument* overviewDocument() const { return nullptr; }
    virtual void selectionDragged(double, double) { }
    virtual void hideReadout() { }
    // 2 after a double click, 1 after a single press.
    int clickCount() const { return m_clickCount; }
    // True once, for the release that ends a left press this view took: a release whose press
    // went elsewhere (to a dialog's button over the view) must not move the insert mark.
    bool takePress();
    // A release that leaves a selection under 3 points wide: the selection goes, the document's
    // selection and selected call are cleared and the insert mark is put at x.
    void dropTinySelection(OverviewDocument* doc, const QPointF& p);
    // Repaint after a layer changed.
    void layersChanged() { update(); }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    bool event(QEvent* event) override;

    // A left press starts a new selection outside the selection and its edges, or grabs it. The
    // double click arrives here too (QWidget's default), counted as the second click.
    void mousePressEvent(QMouseEvent* event) override;
    // Pressed-button drags go here instead of mouseMoved; a left drag moves the selection.
    virtual void mouseDragged(QMouseEvent* event);
    // One drag step at view point `mouse`: moves the selection (inside), one of its edges, or
    // spans a new one from `origin`, and reports the rectangle's x and width. An edge that touches
    // the strip's edge stays until the selection is moved away from it.
    void dragSelection(const QPointF& mouse, std::optional<QPointF>& origin,
        const std::function<void(double, double)>& report);

private:
    void updateRootFrame();

    QPointer<QObject> m_viewDelegateObject;
    QZProtoViewDelegate* m_viewDelegate = nullptr;
    std::shared_ptr<OverviewLayer> m_rootLayer;
    std::shared_ptr<OverviewLayer> m_selectionLayer;
    std::optional<QRectF> m_selectionRect;
    std::shared_ptr<OverviewLayer> m_cursorLine;
    std::optional<QPointF> m_selectionOrigin;
    int m_clickCount = 1;
    bool m_pressTaken = false;
    bool m_isInsideSel = false;
    bool m_isLeft = false;
    bool m_isRight = false;
    double m_frameWidth = 0;
    std::optional<double> m_frameHeight;
    QPointer<OverviewScrollArea> m_scrollArea;
    QPointer<OverviewScrollArea> m_synchronizedScrollView;
    QMetaObject::Connection m_syncConnection;
    QPointer<OverviewCursorGroup> m_cursorGroup;
    QTimer m_liveResizeTimer;
    bool m_inLiveResize = false;
    // Set while this strip follows its partner, so that the partner's answer cannot bounce back.
    // One per view: a shared flag would swallow the update of a third strip that follows too.
    bool m_following = false;
    // Where the mouse rests over the strip (widget pixels); none while it is elsewhere.
    std::optional<QPointF> m_hoverPos;
};

// The strips that show one cursor line together (wave, sonagram, time, in that order).
class OverviewCursorGroup : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void addView(QZProtoView* view);
    // For each strip: make its cursor line at x when it has none, then move it to x.
    void moveCursorLines(double x);
    void removeCursorLines();

private:
    std::vector<QPointer<QZProtoView>> m_views;
};
