#pragma once
// QZSoundPlayer: the sheet that plays a sound document's selection in one of three modes, one tab
// each: time expansion (a 44.1 kHz file, ten times slower above 96 kHz), heterodyne (mixed down by a
// tunable oscillator) and real time (the stored file from the range start, with a play rate). It
// keeps its own copy of the range's samples, keeps mode, loop and heterodyne settings in the
// settings store and reports the play position with playerPositionChanged (queued to the main
// thread), which the document hands to its PlayerMarker.
//
// Wiring on the document side: setSelection(PlayerSound::from(...), PlayerSound::playRange(...)),
// open(), scheduleAutoPlay(); connect the document's callSelectionChanged and activeChannelChanged to
// updatePlayer; drop the sheet (deleteLater) on playerClosed. Main thread only; the engines render
// on the output threads and post back.

#include "audio/AudioOutput.h"
#include "audio/PlayerSound.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AutoCancellingTimer;
class BufferPlayer;
class HeterodyneEngine;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;
class SettingsStore;

class QZSoundPlayer : public QDialog {
    Q_OBJECT
public:
    enum Mode { TimeExpansionMode = 0, HeterodyneMode = 1, RealTimeMode = 2 };
    // Shows an alert with a message and an informative text (a window-modal box by default).
    using AlertHandler = std::function<void(const QString& message, const QString& informative)>;

    explicit QZSoundPlayer(SettingsStore& settings, QWidget* parent = nullptr,
                           AudioOutputFactory outputFactory = defaultAudioOutputFactory());
    ~QZSoundPlayer() override;

    void setAlertHandler(AlertHandler handler) { m_alert = std::move(handler); }

    // Takes the range [start, start + count) of the sound's active channel: stops playback and
    // copies the samples. A range outside the sound, empty or over 2^32 samples is not taken (false;
    // the previous range stays).
    bool setSelection(const PlayerSound& sound, int64_t start, int64_t count);
    // After open(): starts playback in the active mode 0.2 s later when "AudioPlayerAutoPlay" is on.
    void scheduleAutoPlay();

    int activeMode() const { return m_activeMode; }
    int osziFreq() const { return m_osziFreq; }
    int bandWidth() const { return m_bandWidth; }
    bool loop() const { return m_loop; }
    int64_t startsample() const { return m_startsample; }
    int64_t sampleCount() const { return m_sampleCount; }
    int sampleRate() const { return m_sampleRate; }
    const std::vector<float>* soundData() const { return m_soundData.get(); }
    QString playButtonTitle() const;
    QString temporaryFilePath() const { return m_delayPath; }
    bool isPlaying() const;
    // The mode players, for the document's tests and the clock of tests.
    BufferPlayer* delayPlayer() const { return m_delayPlayer.get(); }
    BufferPlayer* rtPlayer() const { return m_rtPlayer.get(); }
    HeterodyneEngine* heterodyne() const { return m_het.get(); }
    QSlider* volumeControl() const { return m_volumeControl; }
    QSlider* hetVolumeControl() const { return m_hetVolumeControl; }
    QSlider* hetFreqSlider() const { return m_hetFreqSlider; }
    QSlider* hetBandwithSlider() const { return m_hetBandwithSlider; }
    QTabWidget* playerTabView() const { return m_playerTabView; }
    QButtonGroup* rtRateControl() const { return m_rtRateControl; }
    QCheckBox* loopButton() const { return m_loopButton; }
    QWidget* helpView() const { return m_helpView; }
    QWidget* heterodyneSettingsPopover() const { return m_settingsPopover; }

    static constexpr int kMinOsziFreq = 10000;
    static constexpr int kMaxOsziFreq = 100000;

public slots:
    void updatePlayer();
    void setActiveMode(int mode);
    // Starts or pauses the active mode; when the mode's player cannot be made, an alert says why.
    void play();
    void stopPlayback();
    void toggleDelayPlayback();
    void toggleHeterodynePlayback();
    void toggleRealTimePlayback();
    void changeVolume(QSlider* sender);
    void setOsziFreq(int hz);
    void setBandWidth(int hz);
    void toggleLoop();
    void adjustRTRate();
    void showSettings(QAbstractButton* sender);
    void showKeyHelp();
    void closePlayer();
    // Timer callbacks, public so that a test's clock can drive them.
    void delayMeteringTick();
    void realTimeMeteringTick();

signals:
    // Played position in samples from the start of the range.
    void playerPositionChanged(int64_t position);
    // The sheet has ended; the document drops the player and its marker.
    void playerClosed();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void buildInterface();
    void windowDidLoad();
    bool keyDown(QKeyEvent* event);
    void setPlayButtonTitle(const QString& title);
    void applyLoopSetting();
    void endPlayerSheet();
    void alert(const QString& message, const QString& informative);
    // Starts or pauses the active mode's playback; a mode that cannot play says why when `explain`.
    void startPlayback(bool explain);
    // In words for the user: why the active mode has no player.
    QString whyPlaybackCannotStart() const;

    bool setupHeterodyneGraph();
    bool writeTimeExpansionFile(int64_t count);
    bool setupDelayPlayer();
    void setupRealTimePlayer();
    void stopDelayPlayer();
    void stopRealTimePlayer();
    void stopHeterodyne();
    void playerFinished(BufferPlayer* player);
    // A time-expansion or real-time player on its own output; null when no output opens.
    std::unique_ptr<BufferPlayer> makeFilePlayer(std::vector<float> samples, std::unique_ptr<AudioOutputPort>& output);
    void toggleFilePlayback(BufferPlayer* player, std::unique_ptr<AutoCancellingTimer>& timer, double tickSeconds,
                            void (QZSoundPlayer::*tick)(), bool fromRangeStart);

    SettingsStore& m_settings;
    AudioOutputFactory m_outputFactory;
    AlertHandler m_alert;
    QPointer<QMessageBox> m_alertBox; // the alert shown now, if any

    // Controls.
    QTabWidget* m_playerTabView = nullptr;
    QCheckBox* m_loopButton = nullptr;
    QPushButton* m_playButton = nullptr;
    QSlider* m_volumeControl = nullptr;
    QProgressBar* m_delayMeter = nullptr;
    QSlider* m_rtVolumeControl = nullptr;
    QButtonGroup* m_rtRateControl = nullptr;
    QSlider* m_hetBandwithSlider = nullptr;
    QSlider* m_hetFreqSlider = nullptr;
    QLabel* m_hetFreqLabel = nullptr;
    QSlider* m_hetVolumeControl = nullptr;
    QWidget* m_settingsPopover = nullptr;
    QWidget* m_helpView = nullptr;
    std::vector<QWidget*> m_keyPictures;

    // State.
    int m_activeMode = 0;
    int m_sampleRate = 44100;
    std::shared_ptr<const std::vector<float>> m_soundData;
    int64_t m_startsample = 0;
    int64_t m_sampleCount = 0;
    QString m_filePath;
    int m_activeChannel = 0;
    int m_osziFreq = 20000;
    int m_bandWidth = 3000;
    bool m_loop = false;
    bool m_loaded = false;
    bool m_closing = false;
    bool m_setupAlerted = false; // the last preparation of the mode showed its alert
    QString m_setupError; // why the last player set-up failed, when the failing part could tell

    // Heterodyne mode: the engine and its output, kept for the player's life once built.
    std::unique_ptr<HeterodyneEngine> m_het;
    std::unique_ptr<AudioOutputPort> m_hetOutput;
    // Time expansion.
    std::unique_ptr<BufferPlayer> m_delayPlayer;
    std::unique_ptr<AudioOutputPort> m_delayOutput;
    QString m_delayPath;
    std::unique_ptr<AutoCancellingTimer> m_delayMeteringTimer;
    // Real time.
    std::unique_ptr<BufferPlayer> m_rtPlayer;
    std::unique_ptr<AudioOutputPort> m_rtOutput;
    std::unique_ptr<AutoCancellingTimer> m_rtMeteringTimer;
};
