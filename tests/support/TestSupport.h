#pragma once
// Helpers shared by the test suites: temporary folders and synthetic signals.

#include <QByteArray>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

namespace testsupport {

// A folder that lives as long as the test process.
QString sessionTempDir();

// Removes every key from the program's settings store (SettingsStore::standard()), so that the next
// test starts from an empty store. The test entry runs it before every test.
void clearStandardSettings();

// An object that lives until the running test ends: helpers whose work outlasts their call (a
// timer waiting for a message box) hang on it, so that nothing one test left acts in the next.
QObject* testScope();
// Deletes the test's scope object and what hangs on it; the test entry runs it after every test.
void endTestScope();

// Delivers what is queued now (posted events and redraws, queued calls, due timers) and what that
// queues in turn, without waiting for anything later.
void processQueued();

// Whole-file helpers for fixtures: a failed write leaves no file, a failed read gives no bytes.
void writeBytes(const QString& path, const QByteArray& bytes);
// Writes `name` in `dir` and returns its path.
QString writeBytes(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);
QByteArray readBytes(const QString& path);

// A sine of `frequencyHz` at `samplerate`, `count` samples, amplitude `amplitude`.
std::vector<float> sine(double frequencyHz, double samplerate, int64_t count, float amplitude = 0.5f);

// Gaussian white noise of the given RMS with a fixed seed.
std::vector<float> noise(int64_t count, float rms, uint32_t seed = 1);

// A linear FM sweep from f0 to f1 (Hz) of `durationSeconds`, added into `samples` at `onsetSeconds`.
void addSweep(std::vector<float>& samples, double samplerate, double onsetSeconds,
              double durationSeconds, double f0, double f1, float amplitude);

// Makes `locale` the default QLocale (the user's locale to the program) while it lives.
class ScopedDefaultLocale {
public:
    explicit ScopedDefaultLocale(const QLocale& locale)
        : m_saved(QLocale())
    {
        QLocale::setDefault(locale);
    }
    ~ScopedDefaultLocale() { QLocale::setDefault(m_saved); }
    ScopedDefaultLocale(const ScopedDefaultLocale&) = delete;
    ScopedDefaultLocale& operator=(const ScopedDefaultLocale&) = delete;

private:
    QLocale m_saved;
};

} // namespace testsupport
