/*
 * Builds the main window of a sound document and carries events both ways between its widgets and
 * that document. The constructor creates the strips, time axis, controls and menu;
 * followDocument() then connects the document's models and signals to them, so it relies on those
 * widgets. Clicks and keys go to the document as commands, and its signals come back to refresh
 * the controls, the time axis and the call panel. The document is held through a QPointer, so
 * handlers test it before use. Work that must wait for the current signal or layout to finish is
 * posted with a zero timer.
 */
#include "app/SoundWindowController.h"

#include "app/CallInfoView.h"
#include "app/MainMenu.h"
#include "app/QZTimeAxisViewController.h"
#include "app/QZTimeOverview.h"
#include "app/ChildWindowIds.h"
#include "app/SoundDocument.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverview.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "app/overview/SoundStripsBinding.h"
#include "framework/OverviewScrollArea.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// The rates the sample-rate popup offers (Hz); a sound's own rate is added when missing.
constexpr int kOfferedRates[] = {500000, 300000, 250000, 200000, 192000, 96000, 48000, 44100};
} // namespace

SoundWindowController::SoundWindowController(SoundDocument& document)
    : m_document(&document)
{
    // Closing must not make Qt delete the window: the document owns it and deletes it itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(1000, 520);
    setMinimumSize(480, 260);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(6);

    m_panel = new SoundOverviewPanel(central);
    m_panel->setObjectName(QStringLiteral("overviewPanel"));
    // Stretch 1 gives the strips the spare height; the controls row is added without stretch.
    layout->addWidget(m_panel, 1);

    // The time strip under the waveform follows the waveform strip's scrolling.
    m_timeArea = new OverviewScrollArea(m_panel);
    m_timeView = new QZTimeOverview;
    m_timeArea->setView(m_timeView);
    m_timeArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_timeArea->setFixedHeight(40);
    m_panel->timeAxisSlot()->addWidget(m_timeArea);
    m_timeController = new QZTimeAxisViewController(m_timeView, this);
    m_timeController->setDocument(&document);
    m_panel->cursorGroup()->addView(m_timeView);
    m_timeView->setSynchronizedScrollView(m_panel->waveScrollArea());
    // Keys pressed over the time axis leave through the panel's signal, so they reach the same
    // handler below as those from the other strips.
    connect(
        m_timeView, &QZProtoView::windowKeyPressed, m_panel, &SoundOverviewPanel::windowKeyPressed);
    layout->addWidget(makeControls());
    setCentralWidget(central);

    m_menu = new MainMenu(this, &document);
    // The waveform strip holds the keyboard focus; Tab must reach the document before it moves the
    // focus.
    QWidget* focus = m_panel->waveOverview();
    focus->setFocusPolicy(Qt::StrongFocus);
    // Focus given to the window goes to the waveform, so the keys work without a click on a strip
    // first.
    setFocusProxy(focus);
    connect(m_panel, &SoundOverviewPanel::windowKeyPressed, this,
        [this](int key, Qt::KeyboardModifiers modifiers) {
            // The signal carries just a key and modifiers, so an event is rebuilt on the stack to
            // reuse the rules of handleDocumentKey(). Its result is dropped, as a signal cannot
            // hand an unused key back.
            QKeyEvent event(QEvent::KeyPress, key, modifiers);
            handleDocumentKey(&event);
        });
}

// A second call would add another binding and double the connections, so each handler below would
// then run twice per signal.
void SoundWindowController::followDocument()
{
    SoundDocument* doc = m_document;
    if (!doc)
        return;
    new SoundStripsBinding(*doc, m_panel, true);
    connect(m_panel, &SoundOverviewPanel::visibleWidthChanged, this,
        &SoundWindowController::fitStripsToWindow);
    SoundViewState& state = doc->viewState();
    SoundCallsModel& calls = doc->callsModel();
    connect(&state, &SoundViewState::stripWidthChanged, this, [this](double width) {
        // NaN and infinity become 0, and so does a negative width. The call labels were laid out
        // for the old width, hence the clearing before the redraw.
        m_timeView->setFrameWidth(std::isfinite(width) ? std::max(width, 0.0) : 0.0);
        m_timeController->clearCallLabels();
        m_timeController->redraw();
    });
    connect(&state, &SoundViewState::selectionSizeChanged, this,
        [this]() { m_timeController->setMouseOnCall(std::nullopt); });
    connect(&calls, &SoundCallsModel::callsChanged, this, [this]() {
        QPointer<SoundWindowController> self(this);
        // Waits for the next turn of the event loop, so the labels are rebuilt after the code that
        // changed the calls has returned. Naming `this` as context drops the timer's call if the
        // window goes first.
        QTimer::singleShot(0, this, [self]() {
            if (!self)
                return;
            self->m_timeController->clearCallLabels();
            self->m_timeController->redraw();
        });
    });
    // Selecting a call marks it on the time axis at once, while losing the selection removes the
    // information panel 100 ms later. The panel is not opened here; callInfoPanelRequested does
    // that.
    connect(&calls, &SoundCallsModel::selectedCallChanged, this, [this](std::optional<int> index) {
        if (!index) {
            QPointer<SoundWindowController> self(this);
            QTimer::singleShot(100, this, [self]() {
                if (self)
                    self->destroyCallInfoView();
            });
        } else {
            m_timeController->setMouseOnCall(*index);
        }
        m_timeController->redraw();
    });
    connect(doc, &SoundDocument::callInfoPanelRequested, this, [this](int index, bool hide) {
        if (hide) {
            destroyCallInfoView();
            return;
        }
        CallInfoView* info = makeCallInfoView();
        // A new panel was already placed and shown by makeCallInfoView(), so this serves one that
        // exists but is not visible. A visible panel keeps its place.
        if (!info->isVisible())
            placeCallInfoView();
        // Without call measures the fields are emptied. With measures but an index that names no
        // call, they keep what they showed.
        const CallMeasurements* call = m_document ? m_document->callsModel().call(index) : nullptr;
        if (!m_document || !m_document->callMeasures())
            info->clearFields();
        else if (call)
            info->showCall(*call);
    });
    connect(doc, &SoundDocument::normalizationModeShown, this,
        &SoundWindowController::selectNormalization);
    connect(doc, &SoundDocument::soundLoaded, this, [this]() {
        if (m_document && m_document->mySoundContainer())
            fillControls(*m_document->mySoundContainer());
    });
    connect(doc, &SoundDocument::commandStateChanged, this, [this]() {
        if (!m_document)
            return;
        // One signal refreshes both the buttons and the menu, so the two agree on which commands
        // are available.
        updateChildButtons();
        m_menu->validate();
    });
}

SoundWindowController::~SoundWindowController()
{
    qInfo("Deinit SoundWindowController");
}

// Makes the row under the strips. The handlers look up m_document when they run, not when they are
// connected, so a document that has gone turns the controls into no-ops.
QWidget* SoundWindowController::makeControls()
{
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(10, 0, 10, 0);

    m_normalizePopup = new QComboBox(row);
    // The position of an item is the mode number handed to updateNormalization(): 0 for none, 1
    // for the visible part, 2 for the whole file. Reordering the texts would change what they do.
    m_normalizePopup->addItems(
        {tr("No normalisation"), tr("Normalise visible part"), tr("Normalise whole file")});
    // `activated` comes from a user's choice and not from setCurrentIndex(), so
    // selectNormalization() does not loop back into the document.
    connect(m_normalizePopup, &QComboBox::activated, this, [this](int index) {
        if (m_document)
            m_document->updateNormalization(index);
    });

    m_delayControl = new QCheckBox(tr("Time expansion"), row);
    // A click switches the factor between 10 and 1; the box keeps the state it was clicked to.
    connect(m_delayControl, &QCheckBox::clicked, this, [this]() {
        if (m_document)
            m_document->toggleTimeExpansion();
    });

    m_filetypeField = new QLabel(row);
    m_filetypeField->setObjectName(QStringLiteral("filetypeField"));

    m_samplerateSelector = new QComboBox(row);
    // The rate is also stored as item data, which fillControls() searches by value and the handler
    // below reads back.
    for (int rate : kOfferedRates)
        m_samplerateSelector->addItem(QString::number(rate), rate);
    // A rate picked here is proposed in the sample-rate sheet; until a change is made there the
    // popup shows the sound's rate.
    connect(m_samplerateSelector, &QComboBox::activated, this, [this](int index) {
        if (!m_document || !m_document->mySoundContainer())
            return;
        // With a sound at 250000 and a pick of 192000, the popup goes back to 250000 and the
        // document receives 192000 as the proposal.
        const int proposed = m_samplerateSelector->itemData(index).toInt();
        fillControls(*m_document->mySoundContainer());
        m_document->changeSamplerateSettings(proposed);
    });

    m_channelSelector = new QWidget(row);
    auto* ch = new QHBoxLayout(m_channelSelector);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->setSpacing(0);
    m_channelGroup = new QButtonGroup(m_channelSelector);
    m_channelGroup->setExclusive(true);
    const QString titles[] = {tr("Left"), tr("Right")};
    for (int c = 0; c < 2; ++c) {
        auto* b = new QPushButton(titles[c], m_channelSelector);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        // The button id is the channel index, 0 or 1. setSelectedChannel(), channelButton() and
        // fillControls() all rely on that.
        m_channelGroup->addButton(b, c);
        ch->addWidget(b);
    }
    // `idClicked` follows clicks, so the setChecked() in fillControls() does not send the channel
    // back to the document.
    connect(m_channelGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_document)
            m_document->setSelectedChannel(id);
    });

    m_sonagramButton = new QPushButton(tr("Sonagram"), row);
    m_spectrumButton = new QPushButton(tr("Spectrum"), row);
    m_settingsButton = new QPushButton(tr("Display…"), row);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    connect(m_settingsButton, &QPushButton::clicked, this, [this]() {
        if (m_document)
            m_document->showSettingsPopover();
    });
    connect(m_sonagramButton, &QPushButton::clicked, this, [this]() {
        if (m_document)
            m_document->showChildWindow(childwindows::Sonagram);
    });
    connect(m_spectrumButton, &QPushButton::clicked, this, [this]() {
        if (m_document)
            m_document->showChildWindow(childwindows::Spectrum);
    });

    // A control that took the focus on a click would swallow Tab, "+" and the delete keys. The
    // channel buttons got the same policy in the loop above.
    for (QWidget* w : std::initializer_list<QWidget*> {m_normalizePopup, m_delayControl,
             m_samplerateSelector, m_sonagramButton, m_spectrumButton, m_settingsButton})
        w->setFocusPolicy(Qt::NoFocus);

    h->addWidget(m_normalizePopup);
    h->addWidget(m_delayControl);
    h->addSpacing(12);
    h->addWidget(m_filetypeField);
    h->addWidget(m_samplerateSelector);
    h->addWidget(m_channelSelector);
    h->addStretch(1);
    h->addWidget(m_sonagramButton);
    h->addWidget(m_spectrumButton);
    h->addWidget(m_settingsButton);
    // Must come after both buttons are made, since it dereferences them.
    updateChildButtons();
    return row;
}

// Gives null for a number other than 0 or 1, as the group has no button with that id.
QPushButton* SoundWindowController::channelButton(int channel) const
{
    return qobject_cast<QPushButton*>(m_channelGroup->button(channel));
}

double SoundWindowController::visibleStripWidth() const
{
    return m_panel->baseWidth();
}

double SoundWindowController::visibleStripOrigin() const
{
    return m_panel->waveScrollArea()->scrollX();
}

// The panel and the time axis get the same cleaned width; with different widths, one scroll
// position would mean different times in them. For example, -5 and NaN both give 0, and 1200 stays
// 1200.
void SoundWindowController::setStripWidth(double width)
{
    const double w = std::isfinite(width) ? std::max(width, 0.0) : 0.0;
    m_panel->setStripWidth(w);
    m_timeView->setFrameWidth(w);
    m_timeController->clearCallLabels();
    m_timeController->redraw();
}

double SoundWindowController::stripWidth() const
{
    return m_panel->stripWidth();
}

// The delay lets width and layout changes from the current turn take effect before the scroll
// position is worked out.
void SoundWindowController::scrollToSelectionLater()
{
    QPointer<SoundWindowController> self(this);
    QTimer::singleShot(0, this, [self]() {
        if (self)
            self->m_panel->scrollToSelection();
    });
}

// Null until makeCallInfoView() has run, and again from destroyCallInfoView() on.
CallInfoView* SoundWindowController::callInfoView() const
{
    return m_callInfo;
}

// Returns the existing panel or makes one. Without a document the panel is still made, but follows
// no calls.
CallInfoView* SoundWindowController::makeCallInfoView()
{
    if (!m_callInfo) {
        m_callInfo = new CallInfoView(centralWidget());
        if (m_document)
            m_callInfo->followCalls(&m_document->callsModel());
        placeCallInfoView();
    }
    return m_callInfo;
}

void SoundWindowController::placeCallInfoView()
{
    if (!m_callInfo)
        return;
    QWidget* content = centralWidget();
    // The size has to be settled first because the width enters the position: in content 1000
    // wide, a panel of 240 goes to x = 1000 - 255 = 745, which leaves 15 free at the right.
    m_callInfo->adjustSize();
    m_callInfo->move(content->width() - (m_callInfo->width() + 15), 15);
    // The panel is a sibling of the strips inside the central widget, so it has to be raised to
    // lie over them.
    m_callInfo->raise();
    m_callInfo->show();
}

void SoundWindowController::destroyCallInfoView()
{
    if (!m_callInfo)
        return;
    m_callInfo->clearFields();
    m_callInfo->hide();
    // Deletion waits for the event loop, as this can run inside a signal handler. The pointer is
    // cleared at once, so a makeCallInfoView() before then builds a new panel instead of returning
    // the dying one.
    m_callInfo->deleteLater();
    m_callInfo = nullptr;
}

void SoundWindowController::selectNormalization(int index)
{
    m_normalizePopup->setCurrentIndex(index);
}

int SoundWindowController::selectedNormalization() const
{
    return m_normalizePopup->currentIndex();
}

void SoundWindowController::fillControls(const SoundContainer& sound)
{
    const audioHeader& header = sound.header();
    m_filetypeField->setText(fileTypeRawValue(header.fileType));

    // A rate that is not listed is appended: 22050 as the first such rate gets index 8, after the
    // eight offered ones. It stays in the list afterwards.
    int index = m_samplerateSelector->findData(header.samplerate);
    if (index < 0) {
        m_samplerateSelector->addItem(QString::number(header.samplerate), header.samplerate);
        index = m_samplerateSelector->count() - 1;
    }
    m_samplerateSelector->setCurrentIndex(index);
    // A sound with two or more channels shows its rate but does not let it be changed here.
    m_samplerateSelector->setEnabled(header.channelCount < 2);

    // A factor of 10 gives a checked, enabled box; a factor of 1 gives an unchecked, disabled one.
    m_delayControl->setChecked(header.timeExpansion != 1);
    m_delayControl->setEnabled(header.timeExpansion != 1);

    m_channelSelector->setVisible(header.channelCount != 1);
    // An active channel that has no button leaves the checked button as it was.
    if (QAbstractButton* b = m_channelGroup->button(sound.activeChannel()))
        b->setChecked(true);
}

// Without a document both buttons are disabled; the null test comes first and guards the call.
void SoundWindowController::updateChildButtons()
{
    namespace K = childwindows;
    m_sonagramButton->setEnabled(m_document && m_document->canShowChildWindow(K::Sonagram));
    m_spectrumButton->setEnabled(m_document && m_document->canShowChildWindow(K::Spectrum));
}

// True means the key is used up, and callers then stop its normal handling. event(),
// eventFilter(), keyPressEvent() and the panel's key signal all end here.
bool SoundWindowController::handleDocumentKey(QKeyEvent* event)
{
    if (!m_document)
        return false;
    // Tab arrives as a key with no text under some platforms; take the key code for it.
    if (event->key() == Qt::Key_Backtab) {
        m_document->selectPreviousCall();
        return true;
    }
    // Qt usually reports Shift-Tab as Backtab. A plain Tab code with Shift held is left unhandled,
    // so it does not step forward.
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier)) {
        m_document->selectNextCall();
        return true;
    }
    // Zoom goes by the typed text, so "+" works from the keypad and on layouts that put it on
    // another key.
    const QString text = event->text();
    if (text == QLatin1String("+")) {
        m_document->zoomIn();
        return true;
    }
    if (text == QLatin1String("-")) {
        m_document->zoomOut();
        return true;
    }
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        m_document->deleteSelectedCall();
        return true;
    }
    return false;
}

bool SoundWindowController::event(QEvent* event)
{
    // Tab would move the keyboard focus before keyPressEvent sees it; here it steps through calls.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && handleDocumentKey(key))
            return true;
    }
    // Other keys go on to the base class, which delivers them to keyPressEvent().
    return QMainWindow::event(event);
}

// Applies the Tab rule to objects that have this window installed as their event filter; returning
// true keeps the key from them.
bool SoundWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && handleDocumentKey(key))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void SoundWindowController::keyPressEvent(QKeyEvent* event)
{
    if (handleDocumentKey(event))
        return;
    QMainWindow::keyPressEvent(event);
}

// A closing document is tested before shouldClose(), so a close event sent during the document's
// own close() is accepted without asking the user again or starting a second close.
void SoundWindowController::closeEvent(QCloseEvent* event)
{
    if (!m_document || m_document->isClosing()) {
        event->accept();
        return;
    }
    if (!m_document->shouldClose()) {
        event->ignore();
        return;
    }
    event->ignore(); // the document hides and deletes its window itself
    m_document->close();
}

void SoundWindowController::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The flag is set before the call is posted, so hiding and showing the window again does not
    // run windowDidLoad() twice.
    if (!m_loaded && m_document) {
        m_loaded = true;
        // The window has its size now: lay the strips out for it.
        QPointer<SoundWindowController> self(this);
        QTimer::singleShot(0, this, [self]() {
            if (self && self->m_document)
                self->m_document->windowDidLoad();
        });
    }
}

void SoundWindowController::fitStripsToWindow()
{
    if (!m_document)
        return;
    // The time at the left edge of the visible part stays there.
    const double before = m_panel->stripWidth();
    // The width and origin must be read before the fit changes them. With width 2000 and origin
    // 500, a new width of 3000 gives 500 * 3000 / 2000 = 750, a quarter of the way along in both
    // cases. A previous width of 0 is skipped, as it would divide by zero.
    const double origin = m_panel->waveScrollArea()->scrollX();
    m_document->fitStripsToVisibleWidth();
    const double after = m_panel->stripWidth();
    if (before > 0 && after != before)
        m_panel->waveScrollArea()->scrollToPoint(QPointF(origin * after / before, 0));
    // Asked for after the scroll, so that the part rendered is the one now in view.
    m_panel->sonaOverviewController()->requestVisiblePartRender();
}
