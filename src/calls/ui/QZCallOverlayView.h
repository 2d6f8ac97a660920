#pragma once
// The drawing area of calls drawn over each other (the calls document's overlay display, the call
// overlay window). It takes the keyboard focus and the first click and hands every key event,
// unchanged, to its delegate; without a delegate keys do nothing. Subclasses paint. Main thread.

#include <QPointer>
#include <QWidget>

class CallOverlayProtocol;

class QZCallOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit QZCallOverlayView(QWidget* parent = nullptr);

    // Not owned; the owner outlives the view or clears the delegate first.
    CallOverlayProtocol* delegate() const { return m_delegate; }
    void setDelegate(CallOverlayProtocol* delegate) { m_delegate = delegate; }
    // The call overlay window that shows this view, if any (the calls document leaves it unset).
    QObject* controller() const { return m_controller; }
    void setController(QObject* controller) { m_controller = controller; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Tab and Shift-Tab reach keyPressEvent instead of moving the focus.
    bool focusNextPrevChild(bool) override { return false; }

private:
    CallOverlayProtocol* m_delegate = nullptr;
    QPointer<QObject> m_controller;
};
