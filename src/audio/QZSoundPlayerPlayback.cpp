// The three players of the sheet: time-expansion file, real-time file and heterodyne engine.

#include "audio/QZSoundPlayer.h"

#include "audio/core/BufferPlayer.h"
#include "audio/core/HeterodyneEngine.h"
#include "audio/core/TimeExpansion.h"
#include "sound/AutoCancellingTimer.h"
#include "sound/SettingsStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QPointer>
#include <QProgressBar>
#include <QSlider>

#include <array>
#include <cmath>

namespace {
// The button id in m_rtRateControl is the index, so the order here must match the ids: id 0 plays
// at a quarter of the speed, id 2 at normal speed, id 4 four times as fast.
constexpr std::array<double, 5> kRates {0.25, 0.5, 1.0, 2.0, 4.0};
} // namespace

// Builds and starts everything in locals and moves it into m_het and m_hetOutput only at the end,
// so a failed setup leaves both members as they were.
bool QZSoundPlayer::setupHeterodyneGraph()
{
    if (m_sampleCount < HeterodyneEngine::kMinimumSamples || !m_soundData)
        return false;
    auto engine = std::make_unique<HeterodyneEngine>(HeterodyneEngine::Kind::Selection);
    engine->setSampleRate(m_sampleRate);
    engine->setSampleCount(m_sampleCount);
    engine->setSamples(m_soundData);
    engine->setOsziFreq(m_osziFreq);
    engine->setBandWidth(m_bandWidth);
    engine->setLoop(m_loop);
    engine->setPreGain(double(m_settings.intSetting(DefaultsKey::HeterodyneVolume)));
    {
        // Blocked so that showing the engine's gain does not count as a move of the slider.
        const QSignalBlocker block(m_hetVolumeControl);
        m_hetVolumeControl->setValue(int(engine->preGain()));
    }
    if (!engine->setup())
        return false;
    QPointer<QZSoundPlayer> self(this);
    // Queued, so the signal goes out from the sheet's event loop and not from within the engine's
    // own call.
    engine->positionReport = [self](int64_t position) {
        QMetaObject::invokeMethod(
            self, [self, position] { emit self->playerPositionChanged(position); }, Qt::QueuedConnection);
    };
    // The range ended without loop: the engine has stopped itself; the title follows here.
    engine->rangeEnded = [self] {
        QMetaObject::invokeMethod(
            self, [self] { self->setPlayButtonTitle(tr("Play")); }, Qt::QueuedConnection);
    };
    // The output is built on the engine object. Moving the unique_ptr into m_het below does not
    // move that object, so its address stays valid.
    auto output = m_outputFactory(*engine);
    if (!output || !output->start()) {
        qWarning("ERROR 12: no audio output");
        m_setupError = output ? output->errorString() : QString();
        return false;
    }
    m_het = std::move(engine);
    m_hetOutput = std::move(output);
    return true;
}

void QZSoundPlayer::toggleHeterodynePlayback()
{
    if (!m_het || !m_hetOutput)
        return;
    if (m_het->isRunning()) {
        m_het->stop();
        setPlayButtonTitle(tr("Play"));
    } else {
        // Read again at each start, so a loop switch changed since the setup takes effect here.
        m_het->setLoop(m_loop);
        m_het->start();
        setPlayButtonTitle(tr("Pause"));
    }
}

void QZSoundPlayer::stopHeterodyne()
{
    if (m_het)
        m_het->stop();
}

// Writes the first `count` samples of m_soundData to m_delayPath. The span does not check its
// length, so the range is checked first: with 1000 samples, 1001 is refused. A refusal leaves
// m_setupError alone; a failed write fills it.
bool QZSoundPlayer::writeTimeExpansionFile(int64_t count)
{
    if (!m_soundData || count <= 0 || count > int64_t(m_soundData->size()))
        return false;
    QString error;
    if (!timeexpansion::writeFile(std::span<const float>(m_soundData->data(), size_t(count)), m_sampleRate,
                                  m_delayPath, &error)) {
        qWarning("%s", qPrintable(error));
        m_setupError = error;
        return false;
    }
    return true;
}

// What plays is read back from the file just written, so the write has to succeed before the read.
bool QZSoundPlayer::setupDelayPlayer()
{
    if (!writeTimeExpansionFile(m_sampleCount))
        return false;
    std::vector<float> samples = timeexpansion::readFile(m_delayPath);
    if (samples.empty())
        return false;
    m_delayPlayer = makeFilePlayer(std::move(samples), m_delayOutput);
    return m_delayPlayer != nullptr;
}

void QZSoundPlayer::toggleDelayPlayback()
{
    // No jump to a range start: the file holds nothing but the range, so playback goes on from the
    // player's current time.
    toggleFilePlayback(m_delayPlayer.get(), m_delayMeteringTimer, 0.05, &QZSoundPlayer::delayMeteringTick, false);
}

// Rewinds too, because toggleDelayPlayback() would otherwise go on from the old place.
void QZSoundPlayer::stopDelayPlayer()
{
    if (!m_delayPlayer)
        return;
    m_delayPlayer->pause();
    m_delayPlayer->setCurrentTime(0);
    m_delayMeteringTimer.reset();
}

void QZSoundPlayer::delayMeteringTick()
{
    if (!m_delayPlayer)
        return;
    const int64_t perSecond = timeexpansion::samplesPerPlayedSecond(m_sampleRate);
    // The floor bounds the value before it becomes an int: -160 shows as -16, and -35 as -3, since
    // the cast cuts towards zero.
    m_delayMeter->setValue(int(std::max(-160.0f, m_delayPlayer->averagePower()) / 10.0f));
    // Played time turned back into samples of the recording: at 25000 samples per played second, 2
    // s give 50000.
    const auto position = int64_t(float(perSecond) * float(m_delayPlayer->currentTime()));
    emit playerPositionChanged(position);
}

void QZSoundPlayer::setupRealTimePlayer()
{
    if (m_filePath.isEmpty())
        return; // a document never saved has no file to play
    // The file is decoded only for the first player. Later calls keep that player and its rate,
    // stop it and set the loop count anew.
    if (m_rtPlayer) {
        stopRealTimePlayer();
        m_rtPlayer->setNumberOfLoops(m_loopButton->isChecked() ? -1 : 0);
        return;
    }
    QString error;
    auto decoded = timeexpansion::decodeForRealTime(m_filePath, m_activeChannel, &error);
    if (!decoded || decoded->empty()) {
        m_setupError = error;
        return;
    }
    m_rtPlayer = makeFilePlayer(std::move(*decoded), m_rtOutput); // without an output it stays silent
    if (m_rtPlayer)
        adjustRTRate();
}

void QZSoundPlayer::toggleRealTimePlayback()
{
    // Every play in real time starts again at the start of the range.
    toggleFilePlayback(m_rtPlayer.get(), m_rtMeteringTimer, 0.1, &QZSoundPlayer::realTimeMeteringTick, true);
}

// Shared by both file players. `timer` is the caller's member, so the pause branch here and
// playerFinished() drop the same object. The loop count is set before the branch and so follows
// m_loop on a pause as well.
void QZSoundPlayer::toggleFilePlayback(BufferPlayer* player, std::unique_ptr<AutoCancellingTimer>& timer,
                                       double tickSeconds, void (QZSoundPlayer::*tick)(), bool fromRangeStart)
{
    if (!player)
        return;
    player->setNumberOfLoops(m_loop ? -1 : 0);
    if (player->isPlaying()) {
        player->pause();
        setPlayButtonTitle(tr("Play"));
        timer.reset();
        return;
    }
    player->setVolume(float(m_volumeControl->value() / 100.0));
    // Seeks in seconds from the start of the file: sample 96000 at 48000 Hz is 2.0 s. The lower
    // bound of 1 keeps a rate of 0 out of the division.
    if (fromRangeStart)
        player->setCurrentTime(double(float(m_startsample) / float(std::max(1, m_sampleRate))));
    player->play();
    QPointer<QZSoundPlayer> self(this);
    timer = std::make_unique<AutoCancellingTimer>(tickSeconds, true, [self, tick] {
        if (self)
            (self.data()->*tick)();
    });
    setPlayButtonTitle(tr("Pause"));
}

// Returns a player whose output is already running, or null with `output` empty and m_setupError
// set from the output, if there is one.
std::unique_ptr<BufferPlayer> QZSoundPlayer::makeFilePlayer(std::vector<float> samples,
                                                            std::unique_ptr<AudioOutputPort>& output)
{
    auto player = std::make_unique<BufferPlayer>(std::make_shared<const std::vector<float>>(std::move(samples)));
    // Only the starting volume: toggleFilePlayback() sets the slider's value at each play.
    player->setVolume(m_settings.floatSetting(DefaultsKey::TimeExpansionVolume));
    player->setNumberOfLoops(m_loopButton->isChecked() ? -1 : 0);
    QPointer<QZSoundPlayer> self(this);
    BufferPlayer* raw = player.get();
    // `raw` only tells which player ended; playerFinished() compares it and does not dereference
    // it.
    player->finished = [self, raw] {
        QMetaObject::invokeMethod(
            self, [self, raw] { self->playerFinished(raw); }, Qt::QueuedConnection);
    };
    output = m_outputFactory(*player);
    if (!output || !output->start()) {
        m_setupError = output ? output->errorString() : QString();
        // Dropped before the return, because the output was made on *player, which is destroyed
        // there.
        output.reset();
        return nullptr;
    }
    return player;
}

// Does not rewind, as the next play seeks to the range start anyway.
void QZSoundPlayer::stopRealTimePlayer()
{
    if (!m_rtPlayer)
        return;
    m_rtPlayer->pause();
    m_rtMeteringTimer.reset();
}

// The player's time counts from the start of the file, the reported position from the start of the
// range: 2.5 s at 48000 Hz with start 96000 gives 24000. The range end is noticed only on a tick,
// so playback can run a little past it before it jumps back or pauses.
void QZSoundPlayer::realTimeMeteringTick()
{
    if (!m_rtPlayer)
        return;
    const int64_t position = int64_t(float(m_sampleRate) * float(m_rtPlayer->currentTime())) - m_startsample;
    emit playerPositionChanged(position);
    if (position > m_sampleCount) {
        if (m_loop) {
            m_rtPlayer->setCurrentTime(double(float(m_startsample) / float(std::max(1, m_sampleRate))));
        } else {
            m_rtPlayer->pause();
            setPlayButtonTitle(tr("Play"));
            m_rtMeteringTimer.reset();
        }
    }
}

void QZSoundPlayer::adjustRTRate()
{
    // checkedId() is -1 when no button is checked; the player then keeps its rate.
    const int segment = m_rtRateControl->checkedId();
    if (segment < 0 || segment >= int(kRates.size()) || !m_rtPlayer)
        return;
    m_rtPlayer->setRate(kRates[size_t(segment)]);
}

void QZSoundPlayer::playerFinished(BufferPlayer* player)
{
    if (player == m_delayPlayer.get()) {
        setPlayButtonTitle(tr("Play"));
        m_delayMeteringTimer.reset();
    } else if (player == m_rtPlayer.get()) {
        setPlayButtonTitle(tr("Play"));
        m_rtMeteringTimer.reset();
    }
}

// Asks only the player of the active mode; in other modes the answer is false.
bool QZSoundPlayer::isPlaying() const
{
    switch (m_activeMode) {
    case TimeExpansionMode:
        return m_delayPlayer && m_delayPlayer->isPlaying();
    case HeterodyneMode:
        return m_het && m_het->isRunning();
    case RealTimeMode:
        return m_rtPlayer && m_rtPlayer->isPlaying();
    default:
        return false;
    }
}
