/*
 * Lays out numbered items in a two-column grid and keeps widgets only for the rows in view. A new
 * count, a resize and a scroll all end in placeItems, which takes the visible range from
 * positionsNear and moves widgets between m_shown and m_spare. Each widget is in exactly one of
 * the two between passes. Scroll bar ranges come from contentSize and must be updated before items
 * are placed, since placement reads the bar values.
 */
#include "classify/ui/CallItemsView.h"

#include "classify/ui/CoreMLItem.h"

#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr int kRowPitch = CallItemsView::itemHeight + CallItemsView::spacing;
constexpr int kColumnPitch = CallItemsView::itemWidth + CallItemsView::spacing;

} // namespace

CallItemsView::CallItemsView(std::function<void(CoreMLItem&)> fill, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_fill(std::move(fill))
{
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
}

QSize CallItemsView::contentSize() const
{
    // Rounds up so that an odd last call gets a row: 5 calls give 3 rows, and a height of 10 + 3 *
    // 212 - 20 + 10 = 636.
    const int rows = (m_count + columns - 1) / columns;
    const int width = insetLeft + columns * itemWidth + (columns - 1) * spacing + insetRight;
    if (rows == 0)
        return {width, 0};
    return {width, insetTop + rows * kRowPitch - spacing + insetBottom};
}

void CallItemsView::setCount(int count)
{
    m_count = std::max(count, 0);
    m_selected.reset();
    // Every item is filled again: what a position shows may have changed.
    for (const auto& [position, item] : m_shown)
        m_spare.push_back(item);
    m_shown.clear();
    // Narrowing a range can move a bar's value and so reach placeItems through scrollContentsBy;
    // the count and both lists must already be updated here.
    updateScrollBars();
    placeItems();
}

std::vector<CoreMLItem*> CallItemsView::shownItems() const
{
    std::vector<CoreMLItem*> items;
    items.reserve(m_shown.size());
    for (const auto& [position, item] : m_shown)
        items.push_back(item);
    return items;
}

CoreMLItem* CallItemsView::itemAt(int position) const
{
    const auto it = m_shown.find(position);
    return it == m_shown.end() ? nullptr : it->second;
}

std::pair<int, int> CallItemsView::positionsNear(int margin) const
{
    const int rows = (m_count + columns - 1) / columns;
    const int top = verticalScrollBar()->value() - insetTop - margin;
    const int bottom = verticalScrollBar()->value() + viewport()->height() - insetTop + margin;
    if (rows == 0 || bottom <= 0)
        return {0, 0};
    // A row counts with the gap below it. Scrolled to 300 in a 400 pixel high viewport with 20
    // calls, top is 290 and bottom 690, giving rows 1 to 3 and positions 2 up to 8.
    const int firstRow = std::clamp(top / kRowPitch, 0, rows);
    const int endRow = std::clamp((bottom + kRowPitch - 1) / kRowPitch, firstRow, rows);
    return {firstRow * columns, std::min(endRow * columns, m_count)};
}

void CallItemsView::setSelected(std::optional<int> position)
{
    // A position out of view is kept too; placeItems marks its item when it scrolls in.
    m_selected = position;
    for (const auto& [shown, item] : m_shown)
        item->setSelected(shown == position);
}

void CallItemsView::keyPressEvent(QKeyEvent* event)
{
    const bool home = event->key() == Qt::Key_Home;
    if ((!home && event->key() != Qt::Key_End)
        || (event->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier))) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    verticalScrollBar()->triggerAction(
        home ? QAbstractSlider::SliderToMinimum : QAbstractSlider::SliderToMaximum);
    // The column of that call comes into view too when the window is narrower than a row.
    const int column = home || m_count == 0 ? 0 : (m_count - 1) % columns;
    const int left = insetLeft + column * kColumnPitch;
    QScrollBar* across = horizontalScrollBar();
    if (column == 0)
        across->setValue(across->minimum());
    else if (left < across->value())
        across->setValue(left);
    else if (left + itemWidth > across->value() + viewport()->width())
        across->setValue(left + itemWidth - viewport()->width());
    event->accept();
}

void CallItemsView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    // A larger viewport can uncover rows without changing a bar value, so no scroll would place
    // them.
    placeItems();
}

void CallItemsView::scrollContentsBy(int, int)
{
    // The deltas are not needed, as positions are computed afresh from the bar values.
    placeItems();
}

void CallItemsView::updateScrollBars()
{
    const QSize content = contentSize();
    const QSize view = viewport()->size();
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setRange(0, std::max(0, content.height() - view.height()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - view.width()));
}

void CallItemsView::placeItems()
{
    const auto [first, last] = positionsNear(0);
    // Items that left the view are released first, so the loop below can reuse them before making
    // new ones.
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (it->first < first || it->first >= last) {
            m_spare.push_back(it->second);
            it = m_shown.erase(it);
        } else {
            ++it;
        }
    }
    bool handedOut = false;
    const QPoint scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (int position = first; position < last; ++position) {
        CoreMLItem*& item = m_shown[position];
        if (!item) {
            if (m_spare.empty()) {
                item = makeItem();
            } else {
                item = m_spare.back();
                m_spare.pop_back();
            }
            // The fill function receives only the item, so the position must be set before it is
            // called.
            item->setPosition(position);
            item->setSelected(m_selected == position);
            m_fill(*item);
            handedOut = true;
        }
        const QPoint at(insetLeft + position % columns * kColumnPitch,
            insetTop + position / columns * kRowPitch);
        item->move(at - scrolled);
        if (item->isHidden())
            item->show();
    }
    // Hidden only now, so a widget reused in this pass stays visible throughout.
    for (CoreMLItem* item : m_spare)
        item->hide();
    if (handedOut)
        emit shownChanged();
}

CoreMLItem* CallItemsView::makeItem()
{
    auto* item = new CoreMLItem(0, viewport());
    // The position comes from the signal because a widget shows different positions over time.
    connect(item, &CoreMLItem::clicked, this, [this](int position) {
        setSelected(position);
        emit itemClicked(position);
    });
    connect(item, &CoreMLItem::deleteRequested, this, &CallItemsView::deleteRequested);
    return item;
}
