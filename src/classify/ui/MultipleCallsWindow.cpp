/*
 * Lists the classified calls and keeps their pictures only around the visible part. A reload sets
 * the number of items, and the view then has each item filled through fillItem from the owner's
 * containers and the picture cache. Scrolling, reloading and opening the window all start one
 * timer, whose handler drops distant pictures and has a job make the missing ones. Finished
 * pictures go into the cache and onto the item if it is still on show. Positions are valid only
 * until the next reload, so the selection is remembered as a copy of the call instead.
 */
#include "classify/ui/MultipleCallsWindow.h"

#include "classify/ui/CallItemsView.h"
#include "classify/ui/CoreMLItem.h"
#include "classify/ui/NeuronalSpeciesID.h"
#include "framework/ApplicationMenus.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

MultipleCallsWindow::MultipleCallsWindow(NeuronalSpeciesID& owner)
    : QWidget(&owner, Qt::Window)
    , m_owner(owner)
{
    setWindowTitle(
        owner.documentDisplayName() + tr(" - file overview", "file overview window title"));
    // A window of its own without a menu bar: Ctrl+W and Ctrl+Q would not reach it otherwise.
    applicationmenus::installWindowKeys(*this);
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* form = new QFormLayout;
    m_popup = new QComboBox(this);
    m_popup->addItems({tr("Sonagram classification"), tr("Measurement classification")});
    // The activated signal comes only from a choice by the user, so setting the index in code does
    // not recount the results.
    connect(m_popup, &QComboBox::activated, &owner, &NeuronalSpeciesID::combineResults);
    form->addRow(tr("File results:"), m_popup);
    const QString titles[4]
        = {tr("Group:"), tr("Second group:"), tr("Species:"), tr("Second species:")};
    for (int i = 0; i < 4; ++i) {
        m_fields[i] = new QLineEdit(this);
        m_fields[i]->setReadOnly(true);
        m_fields[i]->setMinimumWidth(320);
        form->addRow(titles[i], m_fields[i]);
    }
    head->addLayout(form);
    head->addStretch(1);
    m_reportButton = new QPushButton(tr("Create Report…"), this);
    connect(m_reportButton, &QPushButton::clicked, &owner, &NeuronalSpeciesID::generatePDF);
    head->addWidget(m_reportButton, 0, Qt::AlignBottom);
    // A click on the pop-up or the button leaves the keyboard with the calls; Tab reaches them.
    m_popup->setFocusPolicy(Qt::TabFocus);
    m_reportButton->setFocusPolicy(Qt::TabFocus);
    layout->addLayout(head);

    m_view = new CallItemsView([this](CoreMLItem& item) { fillItem(item); }, this);
    // Both slots run in the order they are connected: the border and the remembered call are set
    // before the owner selects the call in the document.
    connect(m_view, &CallItemsView::itemClicked, this, &MultipleCallsWindow::markSelected);
    connect(m_view, &CallItemsView::itemClicked, &owner, &NeuronalSpeciesID::selectItem);
    // Queued: the item is handed another position by the reload that follows the deletion.
    connect(m_view, &CallItemsView::deleteRequested, &owner, &NeuronalSpeciesID::deleteItem,
        Qt::QueuedConnection);
    layout->addWidget(m_view, 1);
    // Wide enough for two items side by side, with the view's insets, the gap between them and 30
    // pixels to spare.
    resize(CallItemsView::insetLeft + 2 * CallItemsView::itemWidth + CallItemsView::spacing
            + CallItemsView::insetRight + 30,
        700);

    m_pictureTimer.setSingleShot(true);
    // With an interval of zero the handler runs once control is back in the event loop, so several
    // changes in a row lead to one pass over the pictures.
    m_pictureTimer.setInterval(0);
    connect(&m_pictureTimer, &QTimer::timeout, this, &MultipleCallsWindow::showPicturesNearView);
    connect(m_view, &CallItemsView::shownChanged, &m_pictureTimer, qOverload<>(&QTimer::start));
}

void MultipleCallsWindow::reload()
{
    // The pictures were of the positions before.
    m_pictures.cancel();
    m_pictureCache.clear();
    // The smaller count wins, so that every listed position has a container: 12 items with 9
    // containers list 9. This has to come before the selection is looked up, because the search is
    // bounded by the view's count.
    m_view->setCount(std::min(m_owner.itemCount(), int(m_owner.perCallData().size())));
    // A delete or a new run moves the calls: the selection follows its call, not its place.
    m_view->setSelected(positionOfSelectedCall());
    // The cache is empty now, so the pictures are needed again even if the same rows stay in view.
    m_pictureTimer.start();
}

// Searches the listed containers from the front and returns the first match. A remembered call
// with a nonzero identity is matched by that alone; one with identity 0 is compared as a whole, so
// an edit to it ends the match.
std::optional<int> MultipleCallsWindow::positionOfSelectedCall() const
{
    if (!m_selectedCall)
        return std::nullopt;
    const auto& containers = m_owner.perCallData();
    const int count = std::min(m_view->count(), int(containers.size()));
    for (int position = 0; position < count; ++position) {
        const CallMeasurements& call = containers[size_t(position)].call;
        // The document's identity follows a call through edits that move or renumber it.
        if (m_selectedCall->identity != 0 ? call.identity == m_selectedCall->identity
                                          : call == *m_selectedCall)
            return position;
    }
    return std::nullopt;
}

int MultipleCallsWindow::itemCount() const
{
    return m_view->count();
}

std::vector<CoreMLItem*> MultipleCallsWindow::items() const
{
    return m_view->shownItems();
}

CoreMLItem* MultipleCallsWindow::item(int position) const
{
    return m_view->itemAt(position);
}

// Called by the view when an item needs its contents. A picture not yet in the cache is shown as
// an empty box, which also removes the picture of the item's previous position; the job fills it
// in later.
void MultipleCallsWindow::fillItem(CoreMLItem& item) const
{
    const auto& containers = m_owner.perCallData();
    const int position = item.position();
    if (position < int(containers.size()))
        item.showResults(containers[size_t(position)]);
    const auto picture = m_pictureCache.find(position);
    item.showImage(picture == m_pictureCache.end() ? QImage() : picture->second);
}

void MultipleCallsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Opened, the overview's keys scroll its calls (Home, End, the arrows and the page keys).
    if (!event->spontaneous())
        m_view->setFocus();
    // Passes requested while the window was hidden returned without doing anything, so one is
    // started now.
    m_pictureTimer.start();
}

void MultipleCallsWindow::closeEvent(QCloseEvent* event)
{
    // Sent before the base class handles the event, so that the owner can end a report standing on
    // this window first.
    emit closing();
    QWidget::closeEvent(event);
}

void MultipleCallsWindow::showPicturesNearView()
{
    if (!isVisible())
        return;
    // Both ranges are half-open: first is included and last is not.
    const auto near = m_view->positionsNear(m_view->viewport()->height());
    const int first = near.first, last = near.second;
    std::erase_if(m_pictureCache,
        [first, last](const auto& entry) { return entry.first < first || entry.first >= last; });
    const auto& containers = m_owner.perCallData();
    std::vector<std::pair<int, CoreMLPerCallContainer>> wanted;
    const auto want = [&](int position) {
        // Skips positions without a container, those already in the cache and those whose
        // container has no image to make.
        if (position < int(containers.size()) && !m_pictureCache.count(position)
            && containers[size_t(position)].hasSonaImage())
            wanted.emplace_back(position, containers[size_t(position)]);
    };
    // The items in view first, then those a screen above and below.
    const auto inView = m_view->positionsNear(0);
    // With 10 to 14 in view and 4 to 20 near it, the order is 10 to 13, then 4 to 9 and 14 to 19.
    for (int position = inView.first; position < inView.second; ++position)
        want(position);
    for (int position = first; position < last; ++position)
        if (position < inView.first || position >= inView.second)
            want(position);
    if (wanted.empty()) {
        // Whatever a job still makes lies farther off now.
        m_pictures.cancel();
        return;
    }
    using Picture = std::pair<int, QImage>;
    // The job works on its own copies of the containers and of the image source, so a reload can
    // change the owner's list meanwhile. Cancelling is checked before each picture, so at most the
    // one in progress is still finished. Each picture is handed over as soon as it is made, which
    // leaves nothing for the final callback to do.
    m_pictures.startWithParts<Picture, bool>(
        [wanted = std::move(wanted), source = m_owner.perCallRun().imageSource()](
            const DocumentJobs::CancelFlag& cancel, const std::function<void(Picture)>& post) {
            for (const auto& [position, container] : wanted) {
                if (cancel)
                    return false;
                post({position, CoreMLItem::picture(source(container))});
            }
            return true;
        },
        [this](Picture picture) {
            // Stored even if no item shows the position now: fillItem finds it when one scrolls
            // into view.
            m_pictureCache[picture.first] = picture.second;
            if (CoreMLItem* shown = m_view->itemAt(picture.first))
                shown->showImage(picture.second);
        },
        [](bool) {});
}

void MultipleCallsWindow::setFields(const std::array<QString, 4>& texts)
{
    for (int i = 0; i < 4; ++i)
        m_fields[i]->setText(texts[size_t(i)]);
}

void MultipleCallsWindow::markSelected(int position)
{
    const auto& containers = m_owner.perCallData();
    // A position outside the containers leaves the remembered call as it was.
    if (position >= 0 && position < int(containers.size()))
        m_selectedCall = containers[size_t(position)].call;
    m_view->setSelected(position);
}
