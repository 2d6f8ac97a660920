#pragma once
// SoundPlayerSession: the sound document's side of the player sheet: the Play command opens the
// sheet on the document window with the selection (or the whole sound), puts the play-position
// marker on the waveform strip, starts playback 0.2 s later when "AudioPlayerAutoPlay" is on, and
// drops sheet and marker when the sheet ends. The document owns one session and tells it about
// selection and channel changes. Main thread.

#include "audio/AudioOutput.h"
#include "audio/PlayerSound.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>

class PlayerMarker;
class QZSoundPlayer;
class SettingsStore;

class SoundPlayerSession : public QObject {
    Q_OBJECT
public:
    // `selectionStart` gives the document's current selection start (for the marker's position).
    SoundPlayerSession(SettingsStore& settings, std::function<std::optional<int64_t>()> selectionStart,
                       QObject* parent = nullptr, AudioOutputFactory outputFactory = defaultAudioOutputFactory());
    ~SoundPlayerSession() override;

    // The Play command. `window` carries the sheet, `waveOverviewView` the marker.
    void playSound(const PlayerSound& sound, std::optional<int64_t> selectionStart,
                   std::optional<int64_t> selectionSize, QWidget* window, QWidget* waveOverviewView);

    QZSoundPlayer* soundPlayer() const { return m_player; }
    PlayerMarker* marker() const { return m_marker; }

public slots:
    // "CallSelectionChanged": the open sheet prepares its mode again.
    void selectionChanged();
    // "ActiveChannelChanged": the open sheet keeps its range, takes it from the channel now shown and
    // prepares its mode again, which ends playback; it never starts playback by itself.
    void activeChannelChanged(const PlayerSound& sound);

private:
    void movePlayerMarker(int64_t position);
    void playerClosed();

    SettingsStore& m_settings;
    std::function<std::optional<int64_t>()> m_selectionStart;
    AudioOutputFactory m_outputFactory;
    QPointer<QZSoundPlayer> m_player;
    QPointer<PlayerMarker> m_marker;
    int64_t m_sampleCount = 0;
};
