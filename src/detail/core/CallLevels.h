#pragma once
// CallLevels: the levels of a document's calls (each call's `callDist`: peak level in dB re full
// scale and frequency in kHz) that the distance plot and the distance bars draw. One per document
// handle, a child of it, so that every display of the document shares it.
//
// measure() measures once; while a display follows, the levels are measured again whenever the
// calls are replaced by calls without levels (a search, a revert, calls read from a file) or the
// sound changes (an edit, a revert, the channel or the time expansion), so that a display never
// stays empty or shows the levels of a sound that has gone. Measuring waits until no work on the
// sound runs or waits, and takes the calls and the sound of that moment.
//
// Main thread.

#include "app/core/SoundDocumentModels.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <vector>

class CallLevels : public QObject {
    Q_OBJECT
public:
    // The handle's levels, made when it has none yet.
    static CallLevels& of(SoundDocumentModels& models);

    // Measures every call once the sound is free; a call that cannot be measured gets none.
    void measure();
    // Keeps the levels up to date while `display` lives.
    void follow(QObject* display);
    bool isFollowed() const;

private:
    explicit CallLevels(SoundDocumentModels& models);
    void callsChanged();
    void soundChanged();
    void measureNow();

    QPointer<SoundDocumentModels> m_models;
    std::vector<QPointer<QObject>> m_displays;
    // A measurement waits for the sound to be free.
    bool m_pending = false;
    // The levels are being handed to the document: the calls it announces are these.
    bool m_writing = false;
    // The version of the sound the levels were last measured on.
    std::optional<uint64_t> m_measuredVersion;
};
