/*
 * Builds the controls of the player sheet and decides which playback engine exists and runs.
 * Nearly everything turns on m_activeMode: a tab change sets it, updatePlayer stops the other
 * modes and prepares the new one, and startPlayback makes a player that is still lacking before it
 * toggles it. setSelection supplies the samples and has to succeed before there is anything to
 * play. The stored mode, frequency and loop flag are read on the first show, not in the
 * constructor. Sliders and keys end in the same setters, which store the value and pass it to the
 * engine if there is one. Closing takes two steps, a stop and a delayed teardown.
 */
#include "audio/QZSoundPlayer.h"

#include "audio/core/BufferPlayer.h"
#include "audio/core/HeterodyneEngine.h"
#include "framework/WindowPlacement.h"
#include "sound/AutoCancellingTimer.h"
#include "sound/SettingsStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "audio/core/TimeExpansion.h"

namespace {

QSlider* makeSlider(int minimum, int maximum, int value, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    // The range has to come first: a new slider ends at 99, so a value such as 20000 set before it
    // would be cut to 99 and then moved to the minimum.
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    return slider;
}

// Volumes of the file players are 0 … 1 on a slider of 0 … 100.
constexpr double kVolumeScale = 100.0;

} // namespace

// Leaves the sheet without a mode set up: that waits for the first showEvent, so setSelection can
// deliver the samples before a player is prepared. The default alert installed here can be
// replaced with setAlertHandler.
QZSoundPlayer::QZSoundPlayer(SettingsStore& settings, QWidget* parent, AudioOutputFactory outputFactory)
    : QDialog(parent)
    , m_settings(settings)
    , m_outputFactory(std::move(outputFactory))
    , m_delayPath(timeexpansion::makeTemporaryPath())
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Play Sound"));
    m_alert = [this](const QString& message, const QString& informative) {
        // One alert at a time: a second Play while it shows says the same thing in the same box.
        QMessageBox* box = m_alertBox;
        if (!box) {
            box = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::Ok, this);
            // The box deletes itself when closed, and m_alertBox, a QPointer, then turns null, so
            // the next alert makes a new box instead of using a dead one.
            box->setAttribute(Qt::WA_DeleteOnClose);
            m_alertBox = box;
        }
        box->setWindowTitle(message);
        box->setText(message);
        box->setInformativeText(informative);
        box->open();
        // The keys go to the alert, not to the sheet's Play button behind it.
        box->activateWindow();
    };
    buildInterface();
}

QZSoundPlayer::~QZSoundPlayer()
{
    // Outputs stop before the engines they read go away.
    m_hetOutput.reset();
    m_delayOutput.reset();
    m_rtOutput.reset();
    // endPlayerSheet removes the file too; this covers a sheet destroyed without being closed.
    // Removing a file that is not there just returns false.
    QFile::remove(m_delayPath);
    qInfo(" QZSoundPlayer controller deinitialized");
}

// Creates all controls with their starting values and connects them last, so filling them in does
// not call any slot.
void QZSoundPlayer::buildInterface()
{
    auto* layout = new QVBoxLayout(this);

    m_helpView = new QWidget; // not in a window until showKeyHelp adds it
    auto* helpLayout = new QHBoxLayout(m_helpView);
    helpLayout->addWidget(new QLabel(tr("Keys: p close"), m_helpView));
    for (const QString& key : {QStringLiteral("↑ +500 Hz"), QStringLiteral("↓ −500 Hz"),
                               QStringLiteral("PgUp +2 kHz"), QStringLiteral("PgDn −2 kHz")}) {
        auto* picture = new QLabel(key, m_helpView);
        helpLayout->addWidget(picture);
        // Only the four frequency keys are collected here, because showKeyHelp hides them in time
        // expansion; the close and volume labels stay visible in each mode.
        m_keyPictures.push_back(picture);
    }
    helpLayout->addWidget(new QLabel(tr("← → volume"), m_helpView));
    m_helpView->hide();

    m_playerTabView = new QTabWidget(this);
    // Time expansion.
    auto* delayTab = new QWidget;
    auto* delayLayout = new QVBoxLayout(delayTab);
    delayLayout->addWidget(new QLabel(tr("Plays the selection ten times slower (above 96 kHz)."), delayTab));
    m_delayMeter = new QProgressBar(delayTab);
    m_delayMeter->setRange(-16, 0); // the average power in dB ÷ 10
    m_delayMeter->setValue(-16); // silent until playing: a fresh bar's value (-1) would read almost full
    m_delayMeter->setTextVisible(false);
    delayLayout->addWidget(m_delayMeter);
    // The order of the three addTab calls must match the Mode enum, because the tab index is
    // passed unchanged to setActiveMode: 0 time expansion, 1 heterodyne, 2 real time.
    m_playerTabView->addTab(delayTab, tr("Time expansion"));
    // Heterodyne.
    auto* hetTab = new QWidget;
    auto* hetLayout = new QVBoxLayout(hetTab);
    auto* freqRow = new QHBoxLayout;
    m_hetFreqSlider = makeSlider(kMinOsziFreq, kMaxOsziFreq, kMinOsziFreq, hetTab);
    m_hetFreqLabel = new QLabel(hetTab);
    m_hetFreqLabel->setMinimumWidth(70);
    freqRow->addWidget(new QLabel(tr("Frequency"), hetTab));
    freqRow->addWidget(m_hetFreqSlider, 1);
    freqRow->addWidget(m_hetFreqLabel);
    auto* settingsButton = new QPushButton(tr("Settings…"), hetTab);
    freqRow->addWidget(settingsButton);
    hetLayout->addLayout(freqRow);
    m_playerTabView->addTab(hetTab, tr("Heterodyne"));
    // Real time.
    auto* rtTab = new QWidget;
    auto* rtLayout = new QHBoxLayout(rtTab);
    m_rtRateControl = new QButtonGroup(rtTab);
    m_rtRateControl->setExclusive(true);
    rtLayout->addWidget(new QLabel(tr("Rate"), rtTab));
    const QStringList rates {QStringLiteral("¼×"), QStringLiteral("½×"), QStringLiteral("1×"), QStringLiteral("2×"),
                             QStringLiteral("4×")};
    for (int i = 0; i < rates.size(); ++i) {
        auto* segment = new QToolButton(rtTab);
        segment->setText(rates[i]);
        segment->setCheckable(true);
        // The button id is the index in rates, so id 0 is ¼× and id 4 is 4×. Reordering the list
        // changes what an id means, including the preset one below.
        m_rtRateControl->addButton(segment, i);
        rtLayout->addWidget(segment);
    }
    m_rtRateControl->button(2)->setChecked(true);
    m_rtVolumeControl = makeSlider(0, 100, 50, rtTab);
    rtLayout->addWidget(m_rtVolumeControl);
    m_rtVolumeControl->hide(); // the shared volume slider below serves both file players
    m_playerTabView->addTab(rtTab, tr("Real time"));
    layout->addWidget(m_playerTabView);

    auto* controls = new QHBoxLayout;
    m_playButton = new QPushButton(tr("Play"), this);
    m_playButton->setDefault(true);
    m_loopButton = new QCheckBox(tr("Loop"), this);
    m_volumeControl = makeSlider(0, 100, 50, this);
    auto* helpButton = new QPushButton(QStringLiteral("?"), this);
    auto* closeButton = new QPushButton(tr("Close"), this);
    controls->addWidget(m_playButton);
    controls->addWidget(m_loopButton);
    controls->addWidget(new QLabel(tr("Volume"), this));
    controls->addWidget(m_volumeControl, 1);
    controls->addWidget(helpButton);
    controls->addWidget(closeButton);
    layout->addLayout(controls);

    // Heterodyne settings popover.
    m_settingsPopover = new QFrame(this, Qt::Popup);
    auto* popLayout = new QVBoxLayout(m_settingsPopover);
    m_hetBandwithSlider = makeSlider(500, 10000, m_bandWidth, m_settingsPopover);
    m_hetVolumeControl = makeSlider(-20, 40, 24, m_settingsPopover);
    popLayout->addWidget(new QLabel(tr("Band width (Hz)"), m_settingsPopover));
    popLayout->addWidget(m_hetBandwithSlider);
    popLayout->addWidget(new QLabel(tr("Volume (dB)"), m_settingsPopover));
    popLayout->addWidget(m_hetVolumeControl);

    // Has to follow the addTab calls: the first tab added to an empty QTabWidget emits
    // currentChanged, which would run updatePlayer and write mode 0 over the stored mode before
    // windowDidLoad has read it.
    connect(m_playerTabView, &QTabWidget::currentChanged, this, &QZSoundPlayer::setActiveMode);
    connect(m_playButton, &QPushButton::clicked, this, &QZSoundPlayer::play);
    // setChecked does not emit clicked, so restoring the stored flag in windowDidLoad does not run
    // toggleLoop; that method applies the flag itself.
    connect(m_loopButton, &QCheckBox::clicked, this, &QZSoundPlayer::toggleLoop);
    connect(m_volumeControl, &QSlider::valueChanged, this, [this] { changeVolume(m_volumeControl); });
    connect(m_hetVolumeControl, &QSlider::valueChanged, this, [this] { changeVolume(m_hetVolumeControl); });
    connect(m_hetFreqSlider, &QSlider::valueChanged, this, &QZSoundPlayer::setOsziFreq);
    connect(m_hetBandwithSlider, &QSlider::valueChanged, this, &QZSoundPlayer::setBandWidth);
    connect(m_rtRateControl, &QButtonGroup::idClicked, this, &QZSoundPlayer::adjustRTRate);
    connect(settingsButton, &QPushButton::clicked, this, [this, settingsButton] { showSettings(settingsButton); });
    connect(helpButton, &QPushButton::clicked, this, &QZSoundPlayer::showKeyHelp);
    connect(closeButton, &QPushButton::clicked, this, &QZSoundPlayer::closePlayer);

    // The sheet's keys work whichever control has the focus.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    // The help view has no parent at this point, so findChildren on the sheet did not reach its
    // labels.
    for (QWidget* child : m_helpView->findChildren<QWidget*>())
        child->installEventFilter(this);
}

// Checks everything before changing any member, so a refused range leaves the previous one playing
// and intact.
bool QZSoundPlayer::setSelection(const PlayerSound& sound, int64_t start, int64_t count)
{
    constexpr int64_t kMaxRange = int64_t(1) << 32;
    // Compares start with sampleCount - count instead of adding start and count, which could
    // overflow. With 1000 samples and a count of 300, start 700 is the last one accepted and 701
    // is refused.
    if (!sound.samples || start < 0 || count <= 0 || count > kMaxRange || start > sound.sampleCount - count)
        return false;
    // A channel number outside the sound falls back to channel 0 instead of failing.
    const int channel = sound.activeChannel >= 0 && sound.activeChannel < sound.channelCount ? sound.activeChannel : 0;
    // The channels lie one after the other in samples, not interleaved: with 1000 samples per
    // channel, channel 1 and start 200 give offset 1200.
    const int64_t offset = int64_t(channel) * sound.sampleCount + start;
    // sampleCount and the channel number only describe the sound; this checks the vector really
    // holds that many samples before iterators are formed from the offset.
    if (offset + count > int64_t(sound.samples->size()))
        return false;
    m_sampleRate = sound.sampleRate;
    stopPlayback();
    // Makes a new vector instead of overwriting the old one, so whoever still holds the previous
    // shared pointer keeps reading unchanged samples.
    m_soundData = std::make_shared<const std::vector<float>>(sound.samples->begin() + offset,
                                                             sound.samples->begin() + offset + count);
    m_startsample = start;
    m_sampleCount = count;
    m_filePath = sound.filePath;
    m_activeChannel = channel;
    // The heterodyne engine outlives a change of range, so it must be handed the new samples and
    // their count here.
    if (m_het) {
        m_het->setSamples(m_soundData);
        m_het->setSampleCount(count);
    }
    return true;
}

void QZSoundPlayer::scheduleAutoPlay()
{
    if (!m_settings.boolSetting(DefaultsKey::AudioPlayerAutoPlay))
        return;
    // The timer is bound to this sheet and does not fire once the sheet is destroyed.
    // m_setupAlerted and m_closing are read when it fires, not when it is scheduled, so a set-up
    // or a close in between counts.
    QTimer::singleShot(200, this, [this] {
        // A mode whose set-up has just shown its alert is not explained a second time.
        if (!m_closing)
            startPlayback(!m_setupAlerted);
    });
}

void QZSoundPlayer::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again; the stored settings must be loaded
    // only once or they would reset the user's mode.
    if (!m_loaded) {
        m_loaded = true;
        windowDidLoad();
    }
}

// Restores mode, frequency and loop flag in that order: updatePlayer may build an engine, and the
// two later steps then reach it.
void QZSoundPlayer::windowDidLoad()
{
    // Numbers further out are pulled to -1 or 3. Neither has a tab, so the tab widget stays as it
    // is and updatePlayer prepares no player.
    const int mode = int(std::clamp<int64_t>(
        m_settings.intSetting(DefaultsKey::FileBrowserDefaultSoundPlayer), -1, 3));
    {
        // Without the blocker, setCurrentIndex would call setActiveMode, and updatePlayer would
        // run twice, possibly with two alerts.
        const QSignalBlocker block(m_playerTabView);
        if (mode >= 0 && mode < m_playerTabView->count())
            m_playerTabView->setCurrentIndex(mode);
    }
    m_activeMode = mode;
    updatePlayer();

    const int64_t stored = m_settings.intSetting(DefaultsKey::HeterodyneFreq);
    // Limits the 64-bit setting before the cast, which would otherwise wrap: 2^32 + 20000 would
    // come out as 20000. The audible range is applied afterwards by setOsziFreq.
    const int freq = int(std::clamp<int64_t>(stored, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    {
        const QSignalBlocker block(m_hetFreqSlider);
        m_hetFreqSlider->setValue(freq);
    }
    // Called directly because the slider's signal was blocked; it clamps the value, sets the label
    // and tunes the engine. A stored 0 becomes 10000 and shows as 10.0 kHz.
    setOsziFreq(freq);

    // The setting is optional: when nothing is stored, the button and m_loop keep their initial
    // state.
    if (const auto loop = m_settings.defaultsBool(DefaultsKey::LoopAudioPlayer)) {
        m_loopButton->setChecked(*loop);
        m_loop = *loop;
        applyLoopSetting();
    }
}

// Makes the active mode ready without starting it. It stops the other two modes by name, since
// stopPlayback looks only at the active one, and m_activeMode has already changed when a tab
// switch gets here.
void QZSoundPlayer::updatePlayer()
{
    m_settings.setValue(keyString(DefaultsKey::FileBrowserDefaultSoundPlayer), m_activeMode);
    setPlayButtonTitle(tr("Play"));
    m_setupAlerted = false;
    switch (m_activeMode) {
    case RealTimeMode:
        stopDelayPlayer();
        stopHeterodyne();
        // No result is looked at here; startPlayback checks m_rtPlayer, tries once more and
        // explains a player that still does not exist.
        setupRealTimePlayer();
        break;
    case HeterodyneMode:
        stopDelayPlayer();
        stopRealTimePlayer();
        // An existing output is kept and no set-up runs; setSelection has already given the engine
        // its new samples.
        if (!m_hetOutput && !setupHeterodyneGraph()) {
            m_setupAlerted = true;
            alert(tr("Error initializing audio player"),
                  m_sampleCount < HeterodyneEngine::kMinimumSamples
                      ? tr("Too few samples for heterodyne player. Select a larger piece of sound and try again.")
                      : tr("An error occured when initializing the audio player. Please try again."));
        }
        break;
    case TimeExpansionMode:
        stopHeterodyne();
        stopRealTimePlayer();
        // Time expansion is rebuilt on each call, even when the mode has not changed. The timer
        // goes first so that no tick finds the player gone, then the output that reads the player,
        // then the player itself.
        m_delayMeteringTimer.reset();
        m_delayOutput.reset();
        m_delayPlayer.reset();
        if (!setupDelayPlayer()) {
            m_setupAlerted = true;
            alert(tr("Error initializing audio player"),
                  tr("An error occured when initializing the audio player. Please try again."));
        }
        break;
    default:
        break;
    }
}

void QZSoundPlayer::setActiveMode(int mode)
{
    m_activeMode = mode;
    updatePlayer();
}

void QZSoundPlayer::play()
{
    startPlayback(true);
}

void QZSoundPlayer::startPlayback(bool explain)
{
    // A mode without its player tries to make it again (an output device may have come since) and
    // otherwise says why nothing plays.
    bool ready = false;
    // Drops the reason left by an earlier attempt, so whyPlaybackCannotStart does not report a
    // failure that no longer applies.
    m_setupError.clear();
    switch (m_activeMode) {
    case TimeExpansionMode:
        ready = m_delayPlayer || setupDelayPlayer();
        if (ready)
            toggleDelayPlayback();
        break;
    case HeterodyneMode:
        ready = m_hetOutput || setupHeterodyneGraph();
        if (ready)
            toggleHeterodynePlayback();
        break;
    case RealTimeMode:
        if (!m_rtPlayer)
            setupRealTimePlayer();
        ready = m_rtPlayer != nullptr;
        if (ready)
            toggleRealTimePlayback();
        break;
    default:
        return;
    }
    if (!ready && explain)
        alert(tr("Error initializing audio player"), whyPlaybackCannotStart());
}

// Returns the first reason that fits, from the specific to the general. A real-time player needs a
// file path, so an unsaved sound gets its own text, and the recorded set-up error comes only after
// the causes the user can remedy.
QString QZSoundPlayer::whyPlaybackCannotStart() const
{
    if (m_activeMode == HeterodyneMode && m_sampleCount < HeterodyneEngine::kMinimumSamples)
        return tr("Too few samples for heterodyne player. Select a larger piece of sound and try again.");
    if (!m_soundData || m_sampleCount <= 0)
        return tr("There is no sound to play. Select a piece of sound and try again.");
    if (m_activeMode == RealTimeMode && m_filePath.isEmpty())
        return tr("Real-time playback plays the sound's file, and this sound has not been saved to a file "
                  "yet. Save it, or play it with time expansion or heterodyne.");
    if (!m_setupError.isEmpty())
        return m_setupError;
    return tr("An error occured when initializing the audio player. Please try again.");
}

// Acts on the active mode only, and resets the button title only if that mode had a player to
// stop.
void QZSoundPlayer::stopPlayback()
{
    bool stopped = false;
    if (m_activeMode == TimeExpansionMode && m_delayPlayer) {
        stopDelayPlayer();
        stopped = true;
    } else if (m_activeMode == HeterodyneMode && m_het) {
        stopHeterodyne();
        stopped = true;
    } else if (m_activeMode == RealTimeMode && m_rtPlayer) {
        stopRealTimePlayer();
        stopped = true;
    }
    if (stopped)
        setPlayButtonTitle(tr("Play"));
}

// Ignores a slider that does not belong to the active mode: heterodyne listens to its own dB
// slider, the file players to the shared one, where 50 becomes a volume of 0.5.
void QZSoundPlayer::changeVolume(QSlider* sender)
{
    if (!sender)
        return;
    if (m_activeMode == HeterodyneMode) {
        if (m_het && sender == m_hetVolumeControl)
            m_het->setPreGain(sender->value());
    } else if (sender == m_volumeControl) {
        const float volume = float(sender->value() / kVolumeScale);
        if (m_activeMode == TimeExpansionMode && m_delayPlayer)
            m_delayPlayer->setVolume(volume);
        if (m_activeMode == RealTimeMode && m_rtPlayer)
            m_rtPlayer->setVolume(volume);
    }
}

void QZSoundPlayer::setOsziFreq(int hz)
{
    m_osziFreq = std::clamp(hz, kMinOsziFreq, kMaxOsziFreq);
    m_settings.setValue(keyString(DefaultsKey::HeterodyneFreq), m_osziFreq);
    m_hetFreqLabel->setText(QStringLiteral("%1 kHz").arg(m_osziFreq / 1000.0, 0, 'f', 1));
    // The keys tune the oscillator too: the handle shows where it stands.
    if (m_hetFreqSlider->value() != m_osziFreq) {
        // Otherwise valueChanged would call this method again from within itself and store the
        // same value twice.
        const QSignalBlocker block(m_hetFreqSlider);
        m_hetFreqSlider->setValue(m_osziFreq);
    }
    if (m_het)
        m_het->setOsziFreq(m_osziFreq);
}

void QZSoundPlayer::setBandWidth(int hz)
{
    m_bandWidth = hz;
    m_settings.setValue(keyString(DefaultsKey::HeterodyneBandwidth), hz);
    if (m_het)
        m_het->setBandWidth(hz);
}

void QZSoundPlayer::toggleLoop()
{
    m_loop = m_loopButton->isChecked();
    applyLoopSetting();
}

// Stores the flag and passes it to the players that exist now, so a change takes effect without
// rebuilding them.
void QZSoundPlayer::applyLoopSetting()
{
    m_settings.setValue(keyString(DefaultsKey::LoopAudioPlayer), m_loop);
    if (m_delayPlayer)
        m_delayPlayer->setNumberOfLoops(m_loop ? -1 : 0);
    if (m_het)
        m_het->setLoop(m_loop);
}

void QZSoundPlayer::showSettings(QAbstractButton* sender)
{
    if (!sender)
        return;
    m_settingsPopover->adjustSize();
    windowplacement::showPopover(m_settingsPopover, sender, childplacement::PopoverEdge::Right);
}

void QZSoundPlayer::showKeyHelp()
{
    // The parent serves as the open/closed flag: insertWidget below gives the view the sheet as
    // its parent, and setParent(nullptr) takes it away again.
    if (m_helpView->parentWidget()) {
        layout()->removeWidget(m_helpView);
        m_helpView->setParent(nullptr);
        m_helpView->hide();
        return;
    }
    for (QWidget* picture : m_keyPictures)
        picture->setVisible(m_activeMode != TimeExpansionMode);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_helpView);
    m_helpView->show();
}

// Stops the sound at once and ends the sheet 0.1 s later. A repeated close stops playback again
// but starts no second timer, so playerClosed is not emitted twice; m_closing also keeps a pending
// auto-play from starting.
void QZSoundPlayer::closePlayer()
{
    setPlayButtonTitle(tr("Play"));
    stopPlayback();
    if (m_closing)
        return; // a second close within the 0.1 s
    m_closing = true;
    QTimer::singleShot(100, this, &QZSoundPlayer::endPlayerSheet);
}

// Takes timers, output and player down in the order of use, before the temporary file is removed.
void QZSoundPlayer::endPlayerSheet()
{
    m_delayMeteringTimer.reset();
    m_rtMeteringTimer.reset();
    m_delayOutput.reset();
    m_delayPlayer.reset();
    QFile::remove(m_delayPath);
    done(0);
    // Emitted last, because the receiver lets go of the sheet in response; no member may be
    // touched after it.
    emit playerClosed();
}

// Escape and the window's close button arrive here. The base method is not called, so the dialog
// stays up until endPlayerSheet calls done, which does not come back through reject.
void QZSoundPlayer::reject()
{
    closePlayer();
}

bool QZSoundPlayer::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the key from the focused control; otherwise an arrow key would also
    // move a focused slider by its own step.
    if (event->type() == QEvent::KeyPress && keyDown(static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void QZSoundPlayer::keyPressEvent(QKeyEvent* event)
{
    if (!keyDown(event))
        QDialog::keyPressEvent(event);
}

// Returns true for a key it has used. False lets the event travel on to the control or to QDialog,
// which handles keys such as Escape and Return.
bool QZSoundPlayer::keyDown(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    QSlider* volume = m_activeMode == HeterodyneMode ? m_hetVolumeControl : m_volumeControl;
    // The dB slider moves 5 dB a step, the volume 0.2 of full scale.
    const int volumeStep = m_activeMode == HeterodyneMode ? 5 : int(0.2 * kVolumeScale);
    switch (event->key()) {
    case Qt::Key_P:
        // With Ctrl, Alt or Meta held, P belongs to a shortcut and must not close the sheet.
        if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        closePlayer();
        return true;
    case Qt::Key_Up:
        setOsziFreq(m_osziFreq + 500);
        // Shift adds a second step on top of the first: from 20000, Up gives 20500 and Shift+Up
        // ends at 22500.
        if (shift)
            setOsziFreq(m_osziFreq + 2000);
        return true;
    case Qt::Key_Down:
        setOsziFreq(m_osziFreq - 500);
        if (shift)
            setOsziFreq(m_osziFreq - 2000);
        return true;
    case Qt::Key_PageUp:
        setOsziFreq(m_osziFreq + 2000);
        return true;
    case Qt::Key_PageDown:
        setOsziFreq(m_osziFreq - 2000);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Left: {
        // The slider's signal would call changeVolume as well; with it blocked, the explicit call
        // below is the only one. The slider clamps the sum, so 90 plus 20 gives 100, and in
        // heterodyne mode 24 dB becomes 29.
        const QSignalBlocker block(volume);
        volume->setValue(volume->value() + (event->key() == Qt::Key_Right ? volumeStep : -volumeStep));
        changeVolume(volume);
        return true;
    }
    default:
        return false;
    }
}

QString QZSoundPlayer::playButtonTitle() const
{
    return m_playButton->text();
}

// The text changes only when the event loop gets to the queued call, so playButtonTitle still
// returns the old title directly after this one. Titles queued in a row are applied in order and
// the last one stays.
void QZSoundPlayer::setPlayButtonTitle(const QString& title)
{
    QPointer<QPushButton> button = m_playButton;
    QMetaObject::invokeMethod(
        this,
        [button, title] {
            // The button may be gone by the time the queued call runs; the QPointer is then null.
            if (button)
                button->setText(title);
        },
        Qt::QueuedConnection);
}

void QZSoundPlayer::alert(const QString& message, const QString& informative)
{
    // setAlertHandler accepts an empty handler, and calling an empty std::function throws; with
    // none set, alerts are dropped.
    if (m_alert)
        m_alert(message, informative);
}
