#pragma once
// DocumentSoundPlayer: the playback side of one sound document. It owns the document's player
// session (the player sheet and its marker on the waveform strip), runs the Play command with the
// document's selection, and passes the document's selection and channel changes on to an open
// sheet. One per document, made on first use as a child of the document; main thread.

#include "audio/AudioOutput.h"

#include <QObject>

class SoundDocument;
class SoundPlayerSession;

class DocumentSoundPlayer : public QObject {
    Q_OBJECT
public:
    // The document's player, made on first use.
    static DocumentSoundPlayer& of(SoundDocument& document);
    // Where the sheets of documents made from now on play (tests hand a fake).
    static void setOutputFactory(AudioOutputFactory factory);
    static AudioOutputFactory outputFactory();

    // The Play command: the sheet on the document window with the selection (or the whole sound).
    void playSound();
    SoundPlayerSession& session() const { return *m_session; }

private:
    explicit DocumentSoundPlayer(SoundDocument& document);
    void activeChannelChanged();

    SoundDocument& m_document;
    SoundPlayerSession* m_session = nullptr;
};
