#pragma once
// FloatingControlBar: a translucent row of controls that floats over the bottom edge of another
// widget (the detail sonagram's picture), as wide as that widget (wider when its controls need
// it, never wider than its own parent). It follows the widget's geometry by itself; showing and
// hiding it is left to its owner. Main thread.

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

private:
    QPointer<QWidget> m_over;
    QHBoxLayout* m_row = nullptr;
};
