#pragma once
// FloatingControlBar: a translucent row of controls that floats over the bottom edge of another
// widget (the detail sonagram's picture), as wide as that widget (wider when its controls need
// it, never wider than its own parent). It follows the widget's geometry by itself; showing it is
// left to its owner, and it hides itself once the pointer has left both it and that widget. Main
// thread.

#include <QFrame>
#include <QPointer>

class QHBoxLayout;

class FloatingControlBar : public QFrame {
    Q_OBJECT
public:
    // The bar is a child of `parent`, which must contain `over`.
    FloatingControlBar(QWidget* over, QWidget* parent);

    QHBoxLayout* row() const { return m_row; }
    // Highest the bar gets (points): the pointer zone that keeps it shown.
    static constexpr int maximumBarHeight = 42;

    // Puts the bar over the bottom edge of the widget it floats over.
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Hides the bar unless the pointer is on it or on the widget it floats over; looked at once
    // the pointer's move has reached every widget (a move from the picture onto the bar leaves
    // the one before it enters the other).
    void hideUnlessPointed();

    QPointer<QWidget> m_over;
    QHBoxLayout* m_row = nullptr;
};
