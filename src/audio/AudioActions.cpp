/*
 * Registers the Play command and the recorder opener, and keeps the one recorder window together
 * with its device list and services in a single static state. registerAudioActions fills in and
 * stores the services, showRecorder builds the window from them when there is none, and a finished
 * recording goes through openRecording to become a document.
 */
#include "audio/AudioActions.h"

#include "app/DocumentActions.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "audio/AudioManager.h"
#include "audio/DocumentSoundPlayer.h"
#include "audio/QZAudioRecorder.h"
#include "audio/QtAudioDevices.h"
#include "framework/WindowPlacement.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>

namespace audioactions {

namespace {

struct RecorderState {
    AudioServices services;
    std::unique_ptr<AudioDeviceEnumerator> devices;
    // Turns null by itself when the window is destroyed elsewhere; showRecorder then builds a new
    // one on the device list it still has.
    QPointer<QZAudioRecorder> recorder;
};

RecorderState& state()
{
    static RecorderState s;
    return s;
}

void openRecording(const std::vector<float>& samples, double sampleRate)
{
    // An empty recording gets no window and is not kept.
    if (samples.empty())
        return;
    // When no document can be made the recording is dropped without a message.
    if (auto document = SoundDocument::makeFromRecording(samples, sampleRate))
        SoundDocController::shared()->addDocument(std::move(document));
}

} // namespace

void registerAudioActions(AudioServices services)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("AudioActions", text); };
    if (!services.audioManager)
        services.audioManager = []() -> AudioManager& { return AudioManager::shared(); };
    if (!services.makeDeviceEnumerator)
        services.makeDeviceEnumerator = [] { return std::make_unique<QtAudioDeviceEnumerator>(); };
    // An empty factory leaves the player's current one in place.
    if (services.playerOutputs)
        DocumentSoundPlayer::setOutputFactory(services.playerOutputs);
    state().services = std::move(services);

    documentactions::add({ QStringLiteral("Play"), QStringLiteral("View"), tr("Play…"), {},
        [](SoundDocument& doc) { DocumentSoundPlayer::of(doc).playSound(); },
        // Not while an edit holds the samples.
        [](const SoundDocument& doc) { return doc.hasSamples(); }, true });
    documentactions::setAppHandler(documentactions::AppCommand::ShowRecorder, &showRecorder);
}

void showRecorder()
{
    RecorderState& s = state();
    if (!s.recorder) {
        // The fallbacks here and below serve a call made before registerAudioActions has stored
        // any services.
        if (!s.devices)
            s.devices = s.services.makeDeviceEnumerator ? s.services.makeDeviceEnumerator()
                                                        : std::make_unique<QtAudioDeviceEnumerator>();
        AudioManager& manager = s.services.audioManager ? s.services.audioManager() : AudioManager::shared();
        s.recorder = new QZAudioRecorder(manager, *s.devices);
        QObject::connect(s.recorder, &QZAudioRecorder::recordingReady, s.recorder, &openRecording);
    }
    windowplacement::showOnScreen(s.recorder, QApplication::activeWindow());
    s.recorder->activateWindow();
}

QZAudioRecorder* recorder()
{
    return state().recorder;
}

void releaseRecorder()
{
    RecorderState& s = state();
    // The window goes before the device list it was built with. Deleting a null recorder does
    // nothing, and the next showRecorder makes both anew.
    delete s.recorder;
    s.devices.reset();
}

} // namespace audioactions
