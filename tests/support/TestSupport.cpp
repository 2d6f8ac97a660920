/*
 * Keeps shared state from leaking between tests and builds the data they run on. The temporary
 * folder and the scope object sit in function-local statics, so each comes into being on first
 * use. Clearing the settings starts from the keys in the store's file, read with the same byte
 * reader the fixtures use. The signal generators keep no state between calls, so equal arguments
 * give equal samples.
 */
#include "support/TestSupport.h"

#include "sound/PlistCodec.h"
#include "sound/SettingsStore.h"

#include <QCoreApplication>
#include <QFile>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

namespace testsupport {

QString sessionTempDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

void clearStandardSettings()
{
    SettingsStore& store = SettingsStore::standard();
    store.sync();
    // Every change is written through at once, so the file names every key the store holds.
    const auto root = plistcodec::decode(readBytes(store.filePath()));
    if (!root)
        return;
    // The keys are a copy decoded from the file, so removing entries from the store cannot disturb
    // this loop.
    const QVariantMap keys = root->toMap();
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        store.remove(it.key());
}

namespace {
std::unique_ptr<QObject>& scopeSlot()
{
    static std::unique_ptr<QObject> scope;
    return scope;
}
} // namespace

QObject* testScope()
{
    if (!scopeSlot())
        scopeSlot() = std::make_unique<QObject>();
    return scopeSlot().get();
}

void endTestScope()
{
    scopeSlot().reset();
}

void processQueued()
{
    // A deletion at the end of one pass may queue more work, which the next pass picks up.
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Objects closed outside a running event loop are deleted here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QString writeBytes(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    writeBytes(path, bytes);
    return path;
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<float> sine(double frequencyHz, double samplerate, int64_t count, float amplitude)
{
    std::vector<float> out(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        out[size_t(i)] =
            amplitude * float(std::sin(2.0 * std::numbers::pi * frequencyHz * double(i) / samplerate));
    return out;
}

std::vector<float> noise(int64_t count, float rms, uint32_t seed)
{
    std::mt19937 rng(seed);
    // With a mean of zero the standard deviation is the RMS; it must be above zero.
    std::normal_distribution<float> dist(0.0f, rms);
    std::vector<float> out(static_cast<size_t>(count));
    for (auto& v : out)
        v = dist(rng);
    return out;
}

void addSweep(std::vector<float>& samples, double samplerate, double onsetSeconds,
              double durationSeconds, double f0, double f1, float amplitude)
{
    const auto start = int64_t(std::llround(onsetSeconds * samplerate));
    const auto length = int64_t(std::llround(durationSeconds * samplerate));
    const double k = (f1 - f0) / durationSeconds;
    for (int64_t i = 0; i < length && start + i < int64_t(samples.size()); ++i) {
        const double t = double(i) / samplerate;
        // The phase is the integral of f0 + k·t, hence the factor 0.5. From 60 to 40 kHz in 0.01
        // s, k is -2,000,000 Hz/s and the sweep ends at 40 kHz; without the factor it would end at
        // 20 kHz.
        const double phase = 2.0 * std::numbers::pi * (f0 * t + 0.5 * k * t * t);
        samples[size_t(start + i)] += amplitude * float(std::sin(phase));
    }
}

} // namespace testsupport
