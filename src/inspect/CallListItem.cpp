/*
 * Turns a call of the list model into a painted row and takes clicks on its disclosure mark.
 * rowFor reads the model's roles and the call itself into a Row of finished texts and colours, and
 * paint only places them, so what a row shows is decided without a painter. The enlarged state
 * lives in the model: editorEvent flips it there, and rowFor and sizeHint read it back through
 * ExpandedRole. Titles, left edges and fields are parallel lists matched by position.
 */
#include "inspect/CallListItem.h"

#include "inspect/CallListModel.h"
#include "inspect/core/CallListStats.h"
#include "inspect/core/ShownNumber.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Used for the selected row in place of the palette's highlight colour; only the text colour comes
// from the palette.
const QColor kSelectedBlue(0, 122, 255);

QString number(double v, int digits = 1)
{
    return inspectnumbers::shownNumber(v, digits);
}

} // namespace

QStringList CallListItem::columnTitles()
{
    return {tr("Start"), tr("Dur"), tr("SFreq"), tr("EFreq"), tr("MF"), tr("Last"), tr("Knee"), tr("Myo"),
        tr("Species"), tr("Type")};
}

std::vector<int> CallListItem::columnStarts()
{
    // Pixels from the row's left edge, one per title. A column ends where the next one starts, so
    // moving an edge resizes two columns; the first starts where the disclosure strip ends.
    return {kDisclosureWidth, 70, 112, 154, 196, 238, 280, 322, 364, 440};
}

CallListItem::Row CallListItem::rowFor(const QModelIndex& index, bool selected, const QPalette& palette)
{
    Row row;
    const auto* model = qobject_cast<const CallListModel*>(index.model());
    const CallMeasurements* call = model ? model->call(index.row()) : nullptr;
    // Another kind of model or a row out of range gives a Row without fields, which paint draws as
    // a collapsed mark and the bottom line only.
    if (!call)
        return row;
    const QVariant typeBackground = index.data(CallListModel::TypeBackgroundRole);
    // The role gives nothing while colouring is off or the type has no style; the background then
    // stays invalid and paint fills nothing.
    row.background = typeBackground.isValid() ? typeBackground.value<QColor>() : QColor();
    row.typeText = index.data(CallListModel::TypeTextRole).toString();
    row.textColor = palette.color(QPalette::Text);
    // Comes after the type colour so that the selection wins over it; the type's text stays.
    if (selected) {
        row.background = kSelectedBlue;
        row.textColor = palette.color(QPalette::HighlightedText);
    }
    // A value the call lacks is shown as 0.
    const auto opt = [](const std::optional<float>& v) { return v ? double(*v) : 0.0; };
    const int lastColumn = index.data(CallListModel::LastColumnRole).toInt();
    // The order must match columnTitles, and the eight numbers must come first, because paint
    // aligns by position. Start and duration have two decimals, the frequencies one.
    row.fields = {number(call->value(CallValue::Start), 2), number(call->value(CallValue::Size), 2),
        number(call->value(CallValue::SFreq)), number(call->value(CallValue::EFreq)),
        number(call->meanFrequency),
        number(calllist::lastColumnValue(*call, lastColumn).value_or(0.0)),
        number(opt(call->kneeFreq)), number(opt(call->myoFreq)), call->species, row.typeText};
    row.expanded = index.data(CallListModel::ExpandedRole).toBool();
    if (row.expanded) {
        // Calls without ident data, or without this key in it, show 0.
        const auto ident = [&](const char* key) {
            return call->identData ? double(call->identData->value(QLatin1String(key), 0.0f)) : 0.0;
        };
        row.supplement = {tr("Call %1").arg(call->callNumber), tr("Fmed %1").arg(number(opt(call->medianFreq))),
            tr("Fmidf %1").arg(number(opt(call->middleFreq))), tr("FRmin %1").arg(number(ident("FRmin"))),
            tr("Flastms %1").arg(number(ident("Flastms"))),
            tr("Prob %1").arg(number(double(call->speciesProb), 2))};
        row.supplementColor = row.textColor;
    }
    return row;
}

void CallListItem::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const Row row = rowFor(index, selected, option.palette);
    painter->save();
    const QRect r = option.rect;
    if (row.background.isValid())
        painter->fillRect(r, row.background);
    painter->setPen(row.textColor);
    QFont font = option.font;
    // In pixels like the column edges and row heights, so the text keeps its proportion to them
    // whatever the view's font size.
    font.setPixelSize(11);
    painter->setFont(font);
    // Disclosure mark: right-pointing when collapsed, down when enlarged.
    const QPointF c(r.left() + 8, r.top() + kRowHeight / 2.0);
    // The mark's centre lies 8 px in, the middle of the 16 px strip that editorEvent takes clicks
    // in, and at half of kRowHeight rather than of the rectangle, so it stays on the first line
    // when the row is enlarged.
    QPolygonF mark;
    if (row.expanded)
        mark << c + QPointF(-4, -2) << c + QPointF(4, -2) << c + QPointF(0, 3);
    else
        mark << c + QPointF(-2, -4) << c + QPointF(-2, 4) << c + QPointF(3, 0);
    painter->setBrush(row.textColor);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->drawPolygon(mark);
    const std::vector<int> starts = columnStarts();
    for (int i = 0; i < row.fields.size() && size_t(i) < starts.size(); ++i) {
        // The first column runs from 16 to 70 and gives its text 70 - 16 - 4 = 50 px; the last
        // one, having no next edge, runs to the row's width.
        const int right = size_t(i + 1) < starts.size() ? starts[size_t(i + 1)] : r.width();
        const QRect cell(r.left() + starts[size_t(i)], r.top(), right - starts[size_t(i)] - 4, kRowHeight);
        painter->drawText(cell, (i < 8 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, row.fields[i]);
    }
    if (row.expanded) {
        painter->setPen(row.supplementColor);
        const QRect line(r.left() + kDisclosureWidth, r.top() + kRowHeight, r.width() - kDisclosureWidth,
            kSupplementHeight);
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, row.supplement.join(QStringLiteral("   ")));
    }
    painter->setPen(option.palette.color(QPalette::Midlight));
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}

QSize CallListItem::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const bool expanded = index.data(CallListModel::ExpandedRole).toBool();
    // 30 px collapsed, 30 + 24 = 54 px enlarged; paint puts the supplement in those lower 24 px.
    return {500, kRowHeight + (expanded ? kSupplementHeight : 0)};
}

bool CallListItem::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
    const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only the horizontal distance counts, so the strip beside the supplement line shrinks the
        // row too. Returning true keeps the release from the base class.
        if (mouse->position().x() - option.rect.left() < kDisclosureWidth) {
            if (auto* list = qobject_cast<CallListModel*>(model))
                list->toggleHeight(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
