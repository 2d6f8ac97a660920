#pragma once
// QZAudioRecorder: the recorder window. The user picks an input device and a rate, listens (live
// sonagram, optional heterodyne monitor tuned with a slider) and records: a recording starts with
// the 2 s the live input already holds, grows with every input block, ends with the record button,
// at 20 s, or when the device fails, and is handed out with recordingReady, from which the program
// makes a new untitled sound document (SoundDocument::makeFromRecording).
//
// One window for the program's life; closing it stops nothing. Main thread, except the buffer
// action, which runs on the input thread and takes the recording's lock.

#include "audio/core/AudioDevices.h"

#include <QWidget>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class AudioManager;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class SonagramLiveView;

class QZAudioRecorder : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaxDurationSeconds = 20.0;

    QZAudioRecorder(AudioManager& audioManager, const AudioDeviceEnumerator& devices, QWidget* parent = nullptr);
    ~QZAudioRecorder() override;

    QComboBox* devicePopUp() const { return m_devicePopUp; }
    QComboBox* sampleratePopUp() const { return m_sampleratePopUp; }
    SonagramLiveView* liveSonagramView() const { return m_liveSonagramView; }
    QPushButton* startAudioButton() const { return m_startAudioButton; }
    QPushButton* recordButton() const { return m_recordButton; }
    QLabel* recordingDurationField() const { return m_recordingDurationField; }
    QPushButton* heterodyneButton() const { return m_heterodyneButton; }
    QSlider* heterodyneSlider() const { return m_heterodyneSlider; }
    QLabel* helpField() const { return m_helpField; }
    QLabel* kHzField() const { return m_kHzField; }
    bool isListening() const { return m_isListening; }
    bool isAudioRunning() const { return m_audioRunning; }
    bool isRecording() const;
    int64_t recordedSamples() const;

public slots:
    // Lists the input devices again (the machine's devices changed); with none, says so.
    void refreshDevices();
    void updateInputDevice();
    void updateSamplerate();
    void startRecorder();
    void stopAudio();
    void saveRecording();
    void toggleHeterodyne();
    void setHeterodyneFreq();

signals:
    // A finished recording: mono samples at the rate the input delivered.
    void recordingReady(const std::vector<float>& samples, double sampleRate);

private:
    void fillSampleratePopup();
    bool setupAudio();
    void bufferAction(const std::shared_ptr<const std::vector<float>>& block);
    void durationUpdate();
    void inputFailed();
    void setListeningControls(bool listening);

    AudioManager& m_audioManager;
    const AudioDeviceEnumerator& m_devices;

    QComboBox* m_devicePopUp = nullptr;
    QComboBox* m_sampleratePopUp = nullptr;
    SonagramLiveView* m_liveSonagramView = nullptr;
    QPushButton* m_startAudioButton = nullptr;
    QPushButton* m_recordButton = nullptr;
    QLabel* m_recordingDurationField = nullptr;
    QLabel* m_maxDurationField = nullptr;
    QPushButton* m_heterodyneButton = nullptr;
    QSlider* m_heterodyneSlider = nullptr;
    QLabel* m_helpField = nullptr;
    QLabel* m_kHzField = nullptr;

    std::vector<DeviceID> m_deviceList;
    std::vector<double> m_availableSamplerates;
    double m_preferredSamplerate = 0; // Hz, the chosen device's own rate; 0 when not known
    bool m_isListening = false; // the heterodyne monitor is on
    bool m_audioRunning = false;

    mutable std::mutex m_recordLock; // the recording: input thread and main thread
    std::optional<std::vector<float>> m_recordData;
    bool m_isRecording = false;
    int64_t m_recordCap = 0; // samples: 20 s at the rate plus one block
};
