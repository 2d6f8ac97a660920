#pragma once
// BrowserItem: how the browser grid draws one recording: its preview (flipped on white with a
// 1-pixel border), file name, species text and modification date; a selected item gets a red
// border 2 pixels wide. Items are 336 × 128. Main thread.

#include <QStyledItemDelegate>

class BrowserItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kWidth = 336;
    static constexpr int kHeight = 128;
    // The preview area inside an item.
    static QRect previewRect(const QRect& itemRect);

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
