/*
 * The recorder window: it lists the inputs and their rates, drives AudioManager and collects a
 * recording. Choosing a device fills the rate popup, and startRecorder() hands both to the manager
 * and hooks up the block and sonagram callbacks. While listening, bufferAction() appends blocks to
 * the recording under m_recordLock and posts durationUpdate() to the window's thread, which shows
 * the length and ends the recording at the limit. saveRecording() is a toggle: its first call
 * begins a recording, its second stops the audio and emits the samples with their rate.
 */
#include "audio/QZAudioRecorder.h"
#include "framework/ApplicationMenus.h"

#include "audio/AudioManager.h"
#include "audio/HeterodynePlayer.h"
#include "audio/SonagramLiveView.h"
#include "sound/Checked.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// A popup title read as a number; 0 when it is none.
double titleRate(const QComboBox* popup)
{
    if (!popup || popup->currentIndex() < 0)
        return 0;
    bool ok = false;
    const double rate = popup->currentText().toDouble(&ok);
    // Text such as "inf" parses as a number too, so it is ruled out here. Callers take 0 as no
    // usable rate, and setupAudio() then refuses to start.
    return ok && std::isfinite(rate) && rate > 0 ? rate : 0;
}
} // namespace

QZAudioRecorder::QZAudioRecorder(
    AudioManager& audioManager, const AudioDeviceEnumerator& devices, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_audioManager(audioManager)
    , m_devices(devices)
{
    setWindowTitle(tr("Recorder"));
    // A window without a menu bar: Ctrl+W and Ctrl+Q would not reach it otherwise.
    applicationmenus::installWindowKeys(*this);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_devicePopUp = new QComboBox(this);
    m_devicePopUp->setMinimumContentsLength(20);
    m_sampleratePopUp = new QComboBox(this);
    m_startAudioButton = new QPushButton(tr("Listen"), this);
    top->addWidget(new QLabel(tr("Input"), this));
    top->addWidget(m_devicePopUp, 1);
    top->addWidget(new QLabel(tr("Rate (Hz)"), this));
    top->addWidget(m_sampleratePopUp);
    top->addWidget(m_startAudioButton);
    layout->addLayout(top);

    // The view's callback can outlive the manager; it then gets a rate of 0.
    QPointer<AudioManager> manager(&m_audioManager);
    m_liveSonagramView = new SonagramLiveView(
        [manager] { return manager ? manager->currentSamplerate() : 0.0; }, this);
    m_liveSonagramView->setMinimumSize(512, 200);
    layout->addWidget(m_liveSonagramView, 1);

    auto* bottom = new QHBoxLayout;
    m_recordButton = new QPushButton(tr("Record"), this);
    m_recordingDurationField = new QLabel(this);
    m_recordingDurationField->setMinimumWidth(60);
    m_maxDurationField = new QLabel(tr("max. 20 s"), this);
    m_heterodyneButton = new QPushButton(tr("Heterodyne"), this);
    m_heterodyneButton->setCheckable(true);
    m_heterodyneSlider = new QSlider(Qt::Horizontal, this);
    m_heterodyneSlider->setRange(1000, 192000);
    m_kHzField = new QLabel(this);
    m_kHzField->setMinimumWidth(70);
    bottom->addWidget(m_recordButton);
    bottom->addWidget(m_recordingDurationField);
    bottom->addWidget(m_maxDurationField);
    bottom->addStretch(1);
    bottom->addWidget(m_heterodyneButton);
    bottom->addWidget(m_heterodyneSlider, 1);
    bottom->addWidget(m_kHzField);
    layout->addLayout(bottom);
    m_helpField = new QLabel(tr("Choose an input and a sample rate, then press Listen."), this);
    layout->addWidget(m_helpField);

    // These belong to listening. setListeningControls() brings back the record button and the
    // duration, while the others wait for a recording, a high enough rate or the monitor.
    for (QWidget* w : std::initializer_list<QWidget*> {m_recordButton, m_recordingDurationField,
             m_maxDurationField, m_heterodyneButton, m_heterodyneSlider, m_kHzField})
        w->hide();

    // activated comes only from the user's choice, not from setCurrentIndex(), so refreshDevices()
    // has to call updateInputDevice() itself.
    connect(m_devicePopUp, &QComboBox::activated, this, &QZAudioRecorder::updateInputDevice);
    connect(m_sampleratePopUp, &QComboBox::activated, this, &QZAudioRecorder::updateSamplerate);
    connect(m_startAudioButton, &QPushButton::clicked, this, [this] {
        if (m_audioRunning)
            stopAudio();
        else
            startRecorder();
    });
    connect(m_recordButton, &QPushButton::clicked, this, &QZAudioRecorder::saveRecording);
    connect(m_heterodyneButton, &QPushButton::clicked, this, &QZAudioRecorder::toggleHeterodyne);
    connect(m_heterodyneSlider, &QSlider::valueChanged, this, &QZAudioRecorder::setHeterodyneFreq);
    connect(&m_audioManager, &AudioManager::inputFailed, this, &QZAudioRecorder::inputFailed);

    // Comes after the widgets and connections are made, because it fills both popups and sets the
    // help text and the Listen button.
    refreshDevices();
    // Devices plugged in or removed while the window is open show up in the list.
    QPointer<QZAudioRecorder> self(this);
    m_devices.watchDevices(this, [self] {
        if (self)
            self->refreshDevices();
    });
}

void QZAudioRecorder::refreshDevices()
{
    // The devices, sorted by name; the one chosen before stays chosen while it is there, otherwise
    // the system's default input is.
    const std::optional<uint32_t> chosen = m_devicePopUp->currentIndex() >= 0
        ? std::optional<uint32_t>(m_devicePopUp->currentData().value<uint32_t>())
        : std::nullopt;
    m_deviceList.clear();
    const AudioDevices scan(m_devices);
    for (const DeviceID& device : scan.inputDevices())
        m_deviceList.push_back(device);
    // Devices of the same name keep the order of the scan, so they do not swap places at a
    // refresh.
    std::stable_sort(m_deviceList.begin(), m_deviceList.end(),
        [](const DeviceID& a, const DeviceID& b) { return a.name < b.name; });
    const uint32_t defaultID = m_devices.defaultInputDevice();
    int defaultIndex = -1;
    int chosenIndex = -1;
    {
        const QSignalBlocker block(m_devicePopUp);
        m_devicePopUp->clear();
        for (const DeviceID& device : m_deviceList) {
            m_devicePopUp->addItem(device.name, QVariant::fromValue(device.deviceID));
            if (device.deviceID == defaultID)
                defaultIndex = m_devicePopUp->count() - 1;
            if (chosen && device.deviceID == *chosen)
                chosenIndex = m_devicePopUp->count() - 1;
        }
        // With neither the chosen nor the default device in the list, both indexes are -1 and the
        // first entry is taken.
        m_devicePopUp->setCurrentIndex(chosenIndex >= 0 ? chosenIndex : std::max(defaultIndex, 0));
    }
    if (m_deviceList.empty()) {
        m_sampleratePopUp->clear();
        m_availableSamplerates.clear();
        m_helpField->setText(tr("No audio input device was found. Connect a microphone or an audio "
                                "interface; it shows up here."));
        m_helpField->show();
    } else {
        // A device that stays chosen keeps the rate the user picked.
        const QString rate = m_sampleratePopUp->currentText();
        // Loading the device again would put the rate back to the preferred one, so that happens
        // only when the device changed or no rates are listed.
        if (chosenIndex < 0 || m_sampleratePopUp->count() == 0)
            updateInputDevice();
        else if (const int i = m_sampleratePopUp->findText(rate); i >= 0)
            m_sampleratePopUp->setCurrentIndex(i);
        if (!m_audioRunning)
            m_helpField->setText(tr("Choose an input and a sample rate, then press Listen."));
    }
    // While listening this is the Stop button, so it stays enabled even when the last device has
    // gone.
    m_startAudioButton->setEnabled(m_audioRunning || m_sampleratePopUp->count() > 0);
}

QZAudioRecorder::~QZAudioRecorder()
{
    // The engine outlives the window: it must not call back into it (closing the window stops
    // nothing; only its destruction at the end of the program does).
    if (m_audioRunning)
        m_audioManager.stop();
    // Both callbacks capture this window. They are cleared even when nothing runs, because a start
    // that failed leaves them set.
    m_audioManager.tapAction = nullptr;
    m_audioManager.sonaAction = nullptr;
}

void QZAudioRecorder::updateInputDevice()
{
    if (m_devicePopUp->currentIndex() < 0)
        return;
    const uint32_t id = m_devicePopUp->currentData().value<uint32_t>();
    m_availableSamplerates = AudioManager::availableSampleRates(m_devices, id);
    m_preferredSamplerate = AudioDevices::preferredSampleRate(m_devices, id);
    // The manager learns of the device before fillSampleratePopup() passes it a rate from that
    // device's list.
    m_audioManager.inputDeviceID = id;
    fillSampleratePopup();
}

void QZAudioRecorder::fillSampleratePopup()
{
    // The titles are whole numbers of Hz. The preferred rate goes through the same conversion
    // below, so it can be found by its text.
    m_sampleratePopUp->clear();
    for (const double rate : m_availableSamplerates)
        if (rate >= 1.0)
            m_sampleratePopUp->addItem(QString::number(sonvexa::checkedInt<int64_t>(rate)));
    // The device's own rate, so that nothing is resampled; else the last, the highest a device
    // lists.
    const int preferred = m_preferredSamplerate >= 1.0 ? m_sampleratePopUp->findText(
                              QString::number(sonvexa::checkedInt<int64_t>(m_preferredSamplerate)))
                                                       : -1;
    // An empty popup gives count() - 1 = -1: nothing is selected, titleRate() returns 0 and Listen
    // is disabled.
    m_sampleratePopUp->setCurrentIndex(preferred >= 0 ? preferred : m_sampleratePopUp->count() - 1);
    m_audioManager.setCurrentSamplerate(titleRate(m_sampleratePopUp));
    m_startAudioButton->setEnabled(m_sampleratePopUp->count() > 0);
}

void QZAudioRecorder::updateSamplerate()
{
    m_audioManager.setCurrentSamplerate(titleRate(m_sampleratePopUp));
}

void QZAudioRecorder::startRecorder()
{
    if (!setupAudio()) {
        // Nothing is listening: the controls stay idle and say so.
        m_helpField->setText(tr("Error starting sound"));
        m_helpField->show();
        return;
    }
    m_helpField->hide();
    setListeningControls(true);
    m_recordingDurationField->clear();
    // Read back from the manager and not from the popup, since the input may deliver another rate
    // than the one chosen.
    const double rate = m_audioManager.currentSamplerate();
    if (rate >= 96000) {
        const QSignalBlocker block(
            m_heterodyneSlider); // the monitor keeps its frequency until moved
        // The highest frequency a sampled signal can hold is half its rate: 96000 Hz gives a
        // slider up to 48000, 192000 Hz one up to 96000.
        m_heterodyneSlider->setMaximum(sonvexa::checkedInt<int>(rate / 2));
        m_heterodyneSlider->setValue(5000);
        m_heterodyneButton->show();
    }
}

bool QZAudioRecorder::setupAudio()
{
    const double rate = titleRate(m_sampleratePopUp);
    if (m_devicePopUp->currentIndex() < 0 || rate <= 0) {
        qInfo("Error starting sound");
        return false;
    }
    m_audioManager.setCurrentSamplerate(rate);
    // The callbacks, the width and the device are set before the engine starts, so the first block
    // already finds them in place.
    m_audioManager.tapAction
        = [this](const std::shared_ptr<const std::vector<float>>& block) { bufferAction(block); };
    m_audioManager.sonaAction = [this](const QImage& image) {
        m_liveSonagramView->update(image, m_audioManager.heterodyneFreq());
    };
    m_audioManager.sonaWidth = m_liveSonagramView->width();
    m_audioManager.inputDeviceID = m_devicePopUp->currentData().value<uint32_t>();
    if (!m_audioManager.setupEngine() || !m_audioManager.start()) {
        qInfo("Error starting sound");
        return false;
    }
    // Set only after both steps succeeded; stopAudio() and the destructor rely on it to know
    // whether there is something to stop.
    m_audioRunning = true;
    return true;
}

void QZAudioRecorder::setListeningControls(bool listening)
{
    m_startAudioButton->setText(listening ? tr("Stop") : tr("Listen"));
    m_recordButton->setVisible(listening);
    m_recordingDurationField->setVisible(listening);
    // Only hidden here: whether it may show depends on the rate, which startRecorder() checks. The
    // slider and its label are hidden by toggleHeterodyne().
    if (!listening)
        m_heterodyneButton->hide();
    // A rate chosen while listening would relabel what the device still delivers.
    m_devicePopUp->setEnabled(!listening);
    m_sampleratePopUp->setEnabled(!listening);
}

// Runs wherever the manager delivers its blocks, so it touches the recording only under the lock
// and leaves the widgets to a queued call.
void QZAudioRecorder::bufferAction(const std::shared_ptr<const std::vector<float>>& block)
{
    if (!block)
        return;
    {
        std::lock_guard lock(m_recordLock);
        if (!m_isRecording || !m_recordData)
            return;
        const int64_t room = std::max<int64_t>(0, m_recordCap - int64_t(m_recordData->size()));
        // The last block is cut to fit: with a cap of 100000 and 95000 samples held, 5000 of 8192
        // are taken. At the cap, take is 0.
        const int64_t take = std::min<int64_t>(room, int64_t(block->size()));
        m_recordData->insert(m_recordData->end(), block->begin(), block->begin() + take);
    }
    QPointer<QZAudioRecorder> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->durationUpdate();
        },
        Qt::QueuedConnection);
}

void QZAudioRecorder::durationUpdate()
{
    int64_t count = 0;
    bool recording = false;
    {
        // The values are copied out and the lock is released before saveRecording() is called,
        // because that method takes the same lock.
        std::lock_guard lock(m_recordLock);
        count = m_recordData ? int64_t(m_recordData->size()) : 0;
        recording = m_isRecording;
    }
    const double duration = sonvexa::safeDivide(double(count), m_audioManager.currentSamplerate());
    m_recordingDurationField->setText(QString::number(duration, 'f', 2));
    // Updates still queued when a recording ends arrive here later. Without the recording check, a
    // long one would call saveRecording() again and begin a new recording.
    if (recording && duration >= kMaxDurationSeconds)
        saveRecording();
}

void QZAudioRecorder::stopAudio()
{
    // The monitor is switched off while the engine still runs, and this also resets its button,
    // slider and label.
    if (m_isListening)
        toggleHeterodyne();
    m_audioManager.stop();
    m_audioRunning = false;
    setListeningControls(false);
}

void QZAudioRecorder::saveRecording()
{
    std::unique_lock lock(m_recordLock);
    if (!m_isRecording) {
        m_isRecording = true;
        // The recording begins with a copy of what the sound queue holds, not empty, and later
        // blocks are appended to that copy.
        m_recordData = m_audioManager.soundQueue().copy();
        // One block more than the limit, because the end comes through a queued update and another
        // block may arrive before it. At 44100 Hz, 8192 frames are about 0.19 s.
        m_recordCap
            = sonvexa::checkedInt<int64_t>(kMaxDurationSeconds * m_audioManager.currentSamplerate())
            + LiveInputBackend::kBlockFrames;
        lock.unlock();
        m_recordButton->setText(tr("Stop recording"));
        m_maxDurationField->show();
        return;
    }
    // Cleared under the lock, so no block can be added once the samples are copied. m_recordData
    // is kept, and recordedSamples() still gives the length until the next recording replaces it.
    m_isRecording = false;
    std::vector<float> samples = m_recordData ? *m_recordData : std::vector<float> {};
    lock.unlock();
    // The rate the input delivered: the engine took it over when it started.
    const double rate = m_audioManager.currentSamplerate();
    stopAudio();
    m_recordButton->setText(tr("Record"));
    m_maxDurationField->hide();
    // Sent last, when the audio has stopped and the controls are idle again, so a receiver finds
    // the recorder ready for a new start.
    emit recordingReady(samples, rate);
}

void QZAudioRecorder::inputFailed()
{
    // What was recorded up to the failure becomes the document, as with the record button.
    if (isRecording())
        saveRecording();
    else if (m_audioRunning)
        stopAudio();
    m_helpField->setText(tr("Error starting sound"));
    m_helpField->show();
}

// Serves the button as well as stopAudio(), which calls it only to switch a running monitor off.
void QZAudioRecorder::toggleHeterodyne()
{
    if (!m_isListening) {
        m_isListening = true;
        m_audioManager.toggleHeterodyne();
        {
            // The slider only shows the manager's frequency here; with its signal let through,
            // setHeterodyneFreq() would write the value back, perhaps clamped to the slider's
            // range.
            const QSignalBlocker block(m_heterodyneSlider);
            m_heterodyneSlider->setValue(sonvexa::checkedInt<int>(m_audioManager.heterodyneFreq()));
        }
        // The label takes the slider's value, so both agree after clamping: 45200 reads "45.2
        // kHz".
        m_kHzField->setText(
            QStringLiteral("%1 kHz").arg(m_heterodyneSlider->value() / 1000.0, 0, 'f', 1));
        m_heterodyneSlider->show();
        m_kHzField->show();
    } else {
        m_isListening = false;
        if (HeterodynePlayer* monitor = m_audioManager.heterodyne())
            monitor->togglePlayback();
        m_heterodyneSlider->hide();
        m_kHzField->hide();
    }
    // A click has already flipped the checkable button, but a call from stopAudio() has not;
    // setting it from m_isListening is right for both.
    m_heterodyneButton->setChecked(m_isListening);
}

void QZAudioRecorder::setHeterodyneFreq()
{
    const double v = m_heterodyneSlider->value();
    m_audioManager.setHeterodyneFreq(v); // an atomic: the input thread takes it with its next block
    m_kHzField->setText(QStringLiteral("%1 kHz").arg(v / 1000.0, 0, 'f', 1));
}

bool QZAudioRecorder::isRecording() const
{
    // bufferAction() reads this flag under the same lock, possibly on another thread.
    std::lock_guard lock(m_recordLock);
    return m_isRecording;
}

int64_t QZAudioRecorder::recordedSamples() const
{
    std::lock_guard lock(m_recordLock);
    return m_recordData ? int64_t(m_recordData->size()) : 0;
}
