/*
 * Binds one player session to one document. of() looks for the player among the document's direct
 * children and otherwise creates it there, so the document owns it and no separate table is
 * needed. The constructor gives the session the output factory set at that moment and connects the
 * document's selection and channel signals. playSound() and activeChannelChanged() each hand the
 * session a fresh PlayerSound, and do nothing while the document has no sound.
 */
#include "audio/DocumentSoundPlayer.h"

#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "audio/PlayerMarker.h"
#include "audio/PlayerSound.h"
#include "audio/QZSoundPlayer.h"
#include "audio/SoundPlayerSession.h"
#include "sound/SettingsStore.h"

namespace {

AudioOutputFactory& outputFactorySlot()
{
    // Built on the first call, so the default factory does not depend on the order of static
    // initialisation.
    static AudioOutputFactory factory = defaultAudioOutputFactory();
    return factory;
}

} // namespace

DocumentSoundPlayer::DocumentSoundPlayer(SoundDocument& document)
    : QObject(&document)
    , m_document(document)
{
    m_session = new SoundPlayerSession(SettingsStore::standard(), document.viewState(), this, outputFactorySlot());
    connect(&document, &SoundDocument::callSelectionChanged, m_session, &SoundPlayerSession::selectionChanged);
    connect(&document, &SoundDocument::activeChannelChanged, this, &DocumentSoundPlayer::activeChannelChanged);
}

DocumentSoundPlayer& DocumentSoundPlayer::of(SoundDocument& document)
{
    if (auto* existing = document.findChild<DocumentSoundPlayer*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new DocumentSoundPlayer(document);
}

void DocumentSoundPlayer::setOutputFactory(AudioOutputFactory factory)
{
    outputFactorySlot() = std::move(factory);
}

AudioOutputFactory DocumentSoundPlayer::outputFactory()
{
    return outputFactorySlot();
}

void DocumentSoundPlayer::playSound()
{
    const SoundContainer* sound = m_document.mySoundContainer();
    if (!sound)
        return;
    QPointer<SoundWindowController> window = m_document.windowController();
    // The window is held weakly and checked at each call: a marker offered after the window has
    // gone is not placed.
    const auto placeMarker = [window](QWidget* marker) {
        if (window)
            window->addStripLayer(SoundWindowController::Strip::Waveform, marker);
    };
    m_session->playSound(PlayerSound::from(*sound, m_document.filePath()), m_document.selectionStart(),
                         m_document.selectionSize(), m_document.window(), placeMarker);
}

void DocumentSoundPlayer::activeChannelChanged()
{
    const SoundContainer* sound = m_document.mySoundContainer();
    if (sound)
        m_session->activeChannelChanged(PlayerSound::from(*sound, m_document.filePath()));
}
