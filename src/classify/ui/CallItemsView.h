#pragma once
// CallItemsView: the call items of the file overview, two to a row (515 × 192, insets 10 and 20,
// spacing 20), of which only the rows in view exist as widgets: a few CoreMLItem widgets lie over
// the viewport and are handed the positions that scroll into view, so that thousands of calls cost
// a screenful of widgets and a scroll moves and refills a few of them. The owner fills an item for
// its position; the selection is a position, never a widget. Main thread.

#include <QAbstractScrollArea>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class CoreMLItem;

class CallItemsView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int columns = 2;
    static constexpr int itemWidth = 515;
    static constexpr int itemHeight = 192;
    static constexpr int insetTop = 10, insetLeft = 20, insetBottom = 10, insetRight = 20;
    static constexpr int spacing = 20;

    // `fill` gives an item the content of its position whenever the item is handed one.
    explicit CallItemsView(std::function<void(CoreMLItem&)> fill, QWidget* parent = nullptr);

    // Lists `count` items, every one filled anew; the selection goes.
    void setCount(int count);
    int count() const { return m_count; }
    // The items on show, by position.
    std::vector<CoreMLItem*> shownItems() const;
    // The item showing `position`; null when that position is not in view.
    CoreMLItem* itemAt(int position) const;
    // The positions [first, last) whose rows lie in view or within `margin` pixels of it.
    std::pair<int, int> positionsNear(int margin) const;

    std::optional<int> selected() const { return m_selected; }
    void setSelected(std::optional<int> position);
    // The size the items take with their insets.
    QSize contentSize() const;

signals:
    void itemClicked(int position);
    void deleteRequested(int position);
    // Other positions came into view.
    void shownChanged();

protected:
    // Home and End (with Ctrl or without) go to the first and the last call; the other keys
    // scroll as in any scroll area.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollBars();
    // Hands the positions in view to the items, moving the items that keep theirs.
    void placeItems();
    CoreMLItem* makeItem();

    std::function<void(CoreMLItem&)> m_fill;
    int m_count = 0;
    std::optional<int> m_selected;
    // The items on show by position, and those waiting for one.
    std::map<int, CoreMLItem*> m_shown;
    std::vector<CoreMLItem*> m_spare;
};
