#pragma once
// CallListItem: draws one row of the call list from its call: start, duration, start and end
// frequency, mean frequency, the chosen last column, knee and myotis frequency, species and call
// type; the type colour when colouring is on; the highlight when selected; and, when the row is
// enlarged, a supplement line of further values. A click on the row's disclosure mark enlarges or
// shrinks it. Main thread.

#include <QStyledItemDelegate>

class CallListItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;
    static constexpr int kSupplementHeight = 24;
    static constexpr int kDisclosureWidth = 16;

    // What a row shows, worked out from the model and the selection.
    struct Row {
        QColor background;     // invalid: the list's own background
        QColor textColor;
        QStringList fields;    // in column order
        QString typeText;
        bool expanded = false;
        QStringList supplement;
        QColor supplementColor;
    };
    static Row rowFor(const QModelIndex& index, bool selected, const QPalette& palette);
    // The column titles and their left edges in a row.
    static QStringList columnTitles();
    static std::vector<int> columnStarts();

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
};
