/*
 * Paints one recording of the grid from the roles of its model index, holding no state of its own.
 * The preview fills the top of the item and three text lines follow below it, each placed by
 * moving the same rectangle down. Reading the preview role can also start its rendering, so
 * painting is what makes previews appear.
 */
#include "browser/BrowserItem.h"

#include "browser/BrowserListModel.h"
#include "browser/CollectionSonaView.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>

namespace {
constexpr int kLabelHeight = 16;
// 5 × 16 = 80 pixels, which leaves 48 of the item's 128 for three text lines of 16.
constexpr int kPreviewHeight = kLabelHeight * 5;
} // namespace

QRect BrowserItem::previewRect(const QRect& itemRect)
{
    return QRect(itemRect.left(), itemRect.top(), itemRect.width(), kPreviewHeight);
}

QSize BrowserItem::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {kWidth, kHeight};
}

void BrowserItem::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view uses one painter for many items, so pen, font and render hints are put back at the
    // end.
    painter->save();
    const QRect r = option.rect;
    painter->fillRect(r, option.palette.base());
    const QImage preview = index.data(BrowserListModel::PreviewRole).value<QImage>();
    // Previews arrive with the lowest frequency in the first row; shown with it at the bottom.
    CollectionSonaView::paintPreview(
        *painter, previewRect(r), preview.isNull() ? preview : preview.mirrored(false, true));

    QRect line(r.left() + 4, r.top() + kPreviewHeight + 1, r.width() - 8, kLabelHeight);
    QFont bold = option.font;
    bold.setBold(true);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(bold);
    const QFontMetrics boldMetrics(bold);
    // Elided in the middle, so the start of a long name and its extension stay readable.
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
        boldMetrics.elidedText(index.data(BrowserListModel::FileNameRole).toString(), Qt::ElideMiddle,
            line.width()));
    painter->setFont(option.font);
    const QFontMetrics metrics(option.font);
    line.translate(0, kLabelHeight);
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(index.data(BrowserListModel::SpeciesRole).toString(), Qt::ElideRight,
            line.width()));
    line.translate(0, kLabelHeight);
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
        QLocale().toString(index.data(BrowserListModel::DateRole).toDateTime(), QLocale::ShortFormat));

    if (option.state & QStyle::State_Selected) {
        painter->setPen(QPen(Qt::red, 2));
        painter->setBrush(Qt::NoBrush);
        // A 2-pixel pen reaches 1 pixel to either side of its path, so the inset of 1 keeps the
        // border inside the item.
        painter->drawRect(QRectF(r).adjusted(1, 1, -1, -1));
    }
    painter->restore();
}
