#pragma once
// SoundPlayerSession: the sound document's side of the player sheet: the Play command opens the
// sheet on the document window with the selection (or the whole sound), puts the play-position
// marker on the waveform strip, starts playback 0.2 s later when "AudioPlayerAutoPlay" is on, and
// drops sheet and marker when the sheet ends. Where the player stands goes into the document's view
// state (the document's selection start plus the played offset), which the marker follows. The
// document owns one session and tells it about selection and channel changes. Main thread.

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
class SoundViewState;

class SoundPlayerSession : public QObject {
    Q_OBJECT
public:
    // `viewState` is the document's (held weakly): its selection start places the marker, and the
    // session keeps its play position.
    SoundPlayerSession(SettingsStore& settings, SoundViewState& viewState, QObject* parent = nullptr,
                       AudioOutputFactory outputFactory = defaultAudioOutputFactory());
    ~SoundPlayerSession() override;

    // Puts the marker over the waveform strip; a marker it leaves without a parent is dropped.
    using MarkerPlacement = std::function<void(QWidget* marker)>;
    // The Play command. `window` carries the sheet, `placeMarker` the marker.
    void playSound(const PlayerSound& sound, std::optional<int64_t> selectionStart,
                   std::optional<int64_t> selectionSize, QWidget* window, const MarkerPlacement& placeMarker);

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
    QPointer<SoundViewState> m_viewState;
    AudioOutputFactory m_outputFactory;
    QPointer<QZSoundPlayer> m_player;
    QPointer<PlayerMarker> m_marker;
};
