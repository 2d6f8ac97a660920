/*
 * Builds the window's widgets and menus once in the constructor, then hands user actions on to the
 * document: menu items call it directly, and clicks on the display switch leave as
 * displaySwitched(). The event filter sits on two widgets, to keep the call view centred when the
 * drawing area is resized and to hold Copy back from the table. Closing is decided by the
 * document, so closeEvent() may refuse the event and start the document's own close instead.
 */
#include "calls/ui/CallsDocumentWindow.h"
#include "framework/ApplicationMenus.h"
#include "framework/QZSubWindowController.h"

#include "calls/ui/CallsOverlayDisplay.h"
#include "calls/ui/QZCallsCallViewController.h"
#include "calls/ui/QZCallsDocument.h"
#include "calls/ui/ReferenceMenuButton.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

CallsDocumentWindow::CallsDocumentWindow(QZCallsDocument& document) : m_document(document)
{
    // The document owns the window, so a close must not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* splitter = new QSplitter(Qt::Horizontal, this);

    m_callTable = new QTableView(splitter);
    m_callTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_callTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_callTable->setSortingEnabled(false); // sorting goes through the header click below
    m_callTable->verticalHeader()->hide();
    m_callTable->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder); // unsorted until clicked
    m_callTable->horizontalHeader()->setSortIndicatorShown(true);
    m_callTable->horizontalHeader()->setSectionsClickable(true);
    m_callTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_callTable->installEventFilter(this);

    auto* right = new QWidget(splitter);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(6, 6, 6, 6);
    auto* bar = new QHBoxLayout;
    m_displaySwitch = new QButtonGroup(this);
    m_displaySwitch->setExclusive(true);
    const QString titles[] = {tr("Overlay"), tr("Calls")};
    for (int i = 0; i < 2; ++i) {
        auto* b = new QToolButton(right);
        b->setText(titles[i]);
        b->setCheckable(true);
        // The button's id is its index, which makes checkedId() the segment number: 0 for Overlay,
        // 1 for Calls.
        m_displaySwitch->addButton(b, i);
        bar->addWidget(b);
    }
    m_displaySwitch->button(0)->setChecked(true);
    connect(m_displaySwitch, &QButtonGroup::idClicked, this, &CallsDocumentWindow::displaySwitched);
    bar->addSpacing(12);
    m_referencePopup = new ReferenceMenuButton(right);
    bar->addWidget(m_referencePopup);
    bar->addStretch(1);
    m_deleteButton = new QPushButton(tr("Delete"), right);
    m_deleteButton->setEnabled(false);
    bar->addWidget(m_deleteButton);
    column->addLayout(bar);

    m_overlayView = new CallsOverlayDisplay(right);
    // Leaves ten points on each side of the call view, so that it fits inside the drawing area at
    // its smallest.
    m_overlayView->setMinimumSize(QZCallsCallViewController::kWidth + 20, QZCallsCallViewController::kHeight + 20);
    m_overlayView->installEventFilter(this);
    column->addWidget(m_overlayView, 1);
    // A child of the drawing area: it is moved in that widget's coordinates and clipped to it.
    m_callView = new QZCallsCallViewController(m_overlayView);
    m_callView->hide();

    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({620, 480});
    setCentralWidget(splitter);
    buildMenus();
    resize(1180, 600);
}

void CallsDocumentWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Save"), QKeySequence::Save, &m_document, [this] { m_document.saveDocument(); });
    // The keys of the sound window's commands, where the platform names none of its own.
    file->addAction(tr("Save &As…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &m_document,
        [this] { m_document.saveDocumentAs(); });
    file->addAction(tr("Export &Image…"), &m_document, [this] { m_document.saveImage(); });
    file->addSeparator();
    file->addAction(tr("&Close"), this, &QWidget::close)
        ->setShortcuts(QZSubWindowController::closeKeys());

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    m_copyAction = edit->addAction(tr("&Copy"), QKeySequence::Copy, &m_document, [this] { m_document.copy(); });
    m_pasteAction = edit->addAction(tr("&Paste"), QKeySequence::Paste, &m_document, [this] { m_document.paste(); });
    m_deleteAction = edit->addAction(tr("&Delete"), &m_document, [this] { m_document.deleteSelectedCalls(); });
    m_deleteAction->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
    edit->addSeparator();
    edit->addAction(tr("Clear Call Starts"), &m_document, [this] { m_document.deleteCallStarts(); });
    // States are computed anew when the menu opens; a disabled action also ignores its shortcut,
    // so they matter to the keys as well.
    connect(edit, &QMenu::aboutToShow, this, &CallsDocumentWindow::validateEditActions);
    validateEditActions();

    QMenu* calls = menuBar()->addMenu(tr("&Calls"));
    calls->addAction(tr("Show Call Details"), &m_document, [this] { m_document.showCallDetails(); });
    calls->addAction(tr("Save Measurement Table"), &m_document, [this] { m_document.saveardilon(); });
    applicationmenus::install(*this);
}

void CallsDocumentWindow::validateEditActions()
{
    using Action = QZCallsDocument::Action;
    m_copyAction->setEnabled(m_document.validateUserInterfaceItem(Action::Copy));
    m_pasteAction->setEnabled(m_document.validateUserInterfaceItem(Action::Paste));
    m_deleteAction->setEnabled(m_document.validateUserInterfaceItem(Action::Delete));
}

int CallsDocumentWindow::selectedSegment() const
{
    return m_displaySwitch->checkedId();
}

void CallsDocumentWindow::setSelectedSegment(int segment)
{
    // An unknown segment has no button and changes nothing. setChecked() does not raise idClicked,
    // so displaySwitched() follows a click but not this call.
    if (QAbstractButton* b = m_displaySwitch->button(segment))
        b->setChecked(true);
}

QAbstractButton* CallsDocumentWindow::segmentButton(int segment) const
{
    return m_displaySwitch->button(segment);
}

void CallsDocumentWindow::setCallViewShown(bool shown)
{
    if (shown) {
        // Placed before it is shown, so that it does not appear at an old position first.
        placeCallView();
        m_callView->show();
        m_callView->raise();
    } else {
        m_callView->hide();
    }
}

bool CallsDocumentWindow::isCallViewShown() const
{
    // isVisible() would be false while the window itself is not on screen; isHidden() tells of the
    // call view's own state.
    return !m_callView->isHidden();
}

void CallsDocumentWindow::placeCallView()
{
    // 389 by 300 points over the centre of the drawing area.
    const QSize area = m_overlayView->size();
    // Half of the space left over on each axis, rounded towards zero: a 600 by 500 area puts a 389
    // by 300 view at (105, 100).
    m_callView->move((area.width() - m_callView->width()) / 2, (area.height() - m_callView->height()) / 2);
}

bool CallsDocumentWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The event is not consumed: the view still has to handle its own resize, where it drops its
    // cached images.
    if (watched == m_overlayView && event->type() == QEvent::Resize)
        placeCallView();
    // The table would copy its current cell's text when Copy is off (no call selected): Copy
    // always means the selected calls here.
    if (watched == m_callTable && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        event->accept();
        // True stops the event before the table's own key handling sees it.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CallsDocumentWindow::closeEvent(QCloseEvent* event)
{
    // A close the document has already begun goes through without asking again.
    if (m_document.isClosing()) {
        event->accept();
        return;
    }
    // Refused first: the window stays open when shouldClose() says no, and otherwise it is the
    // document that closes.
    event->ignore();
    if (m_document.shouldClose())
        m_document.close();
}
