// The calls file of a long night (80 000 calls, as many as 30 minutes at a call every 23 ms hold,
// more than 256 MiB) as this program writes it opens again: in the sound window beside its
// recording, and on its own in a calls window, each time with every call, at a peak of memory
// under 8 times the file. Each takes minutes with the sanitizers, beyond what one test may take in
// the usual run: run them with --gtest_also_run_disabled_tests and SONVEXA_TEST_HANG_MS=600000.
#include "AppTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "calls/CallsFile.h"
#include "calls/ui/QZCallsDocument.h"
#include "support/HeapPeak.h"
#include "support/ProcessPeakMemory.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// The calls of a night of 30 minutes at a call every 23 ms, of 33 curve points each: a file of
// more than 256 MiB.
constexpr int kCalls = 80'000;
constexpr int kPoints = 33;
constexpr int kCallEveryMs = 23;
constexpr int kCallMs = 5;
// The recording is sampled slowly, so that the test does not spend its time on a sound of
// gigabytes: its calls lie one after another as in a night, each within the sound.
constexpr int kRate = 1000;
constexpr int kSoundSamples = (kCalls + 1) * kCallEveryMs * kRate / 1000;

// The calls written as this program writes them; their numbers in file order. They share one
// curve, which the writer and the readers treat as any other: the test spends its time on the
// file, not on making tens of thousands of different calls.
std::vector<int> writeNight(const QString& callsPath)
{
    CallMeasurements::Values shape {{QStringLiteral("Sizesample"), float(kCallMs * kRate / 1000)},
        {QStringLiteral("Size"), float(kCallMs)}, {QStringLiteral("SFreq"), 80.0f},
        {QStringLiteral("EFreq"), 40.0f}};
    for (int i = 1; i <= kPoints; ++i) {
        shape.insert(CallMeasurements::timeKey(i), 0.15f * float(i));
        shape.insert(CallMeasurements::freqKey(i), 80.0f - 1.2f * float(i));
    }
    std::vector<int> numbers;
    std::vector<CallMeasurements> calls;
    calls.reserve(kCalls);
    for (int k = 1; k <= kCalls; ++k) {
        numbers.push_back(k);
        CallMeasurements::Values values = shape;
        values.insert(QStringLiteral("Startsample"), float(k * kCallEveryMs * kRate / 1000));
        values.insert(QStringLiteral("Start"), float(k * kCallEveryMs));
        calls.emplace_back(std::move(values), k, QString(), 0.0f, 0.0f, std::nullopt);
    }
    QString error;
    QString detail;
    EXPECT_TRUE(callsfile::write(callsPath, calls, &error, &detail))
        << error.toStdString() << " " << detail.toStdString();
    return numbers;
}

std::vector<int> numbersOf(const std::vector<CallMeasurements>& calls)
{
    std::vector<int> out;
    out.reserve(calls.size());
    for (const CallMeasurements& c : calls)
        out.push_back(c.callNumber);
    return out;
}

// The most memory `work` holds at once: under the address sanitizer the heap's own count (its
// quarantine swells the resident size); elsewhere the rise of the process's resident peak, as the
// work needs the window's threads, which a forked child would not have.
int64_t peakOf(const std::function<void()>& work)
{
#ifdef SONVEXA_HEAP_HOOKS
    return heappeak::rise(work);
#else
    const testsupport::PeakMemory peak;
    work();
    return peak.rise();
#endif
}

// The night's calls file beside its recording in `dir`; its size.
struct Night {
    Night()
    {
        numbers = writeNight(callsPath);
        fileBytes = QFileInfo(callsPath).size();
        EXPECT_GT(fileBytes, qint64(256) * 1024 * 1024);
        apptest::writeWave(soundPath, kRate, 1, std::vector<float>(size_t(kSoundSamples), 0.0f));
    }
    // Opening by `open` gives every call, in order, without a message, at a peak of memory under
    // 8 times the file.
    void opensWhole(const std::function<std::vector<int>(QString*)>& open) const
    {
        const apptest::Answers answers({QMessageBox::Ok});
        QString error;
        std::vector<int> read;
        const int64_t peak = peakOf([&] { read = open(&error); });
        EXPECT_EQ(error.toStdString(), "");
        EXPECT_EQ(answers.asked.join(QLatin1Char('\n')).toStdString(), "");
        EXPECT_EQ(read.size(), numbers.size());
        EXPECT_TRUE(read == numbers);
        ASSERT_GE(peak, 0) << "the memory could not be measured";
        EXPECT_LT(peak, 8 * fileBytes) << peak / (1024 * 1024) << " MB at the peak for a file of "
                                       << fileBytes / (1024 * 1024) << " MB";
    }

    QTemporaryDir dir;
    QString soundPath = dir.filePath(QStringLiteral("night.wav"));
    QString callsPath = dir.filePath(QStringLiteral("night.qzCalls"));
    std::vector<int> numbers;
    qint64 fileBytes = 0;
};

} // namespace

TEST(NothingLostLongRecordingCalls, DISABLED_OpensInTheSoundWindowBesideItsRecording)
{
    const Night night;
    SoundDocController controller;
    night.opensWhole([&](QString* error) -> std::vector<int> {
        SoundDocument* doc = controller.openDocument(night.soundPath, error);
        if (!doc)
            return {};
        EXPECT_TRUE(QTest::qWaitFor(
            [doc] {
                return doc->callMeasures().has_value()
                    || doc->companionFiles().unreadableCallsFile().has_value();
            },
            170'000));
        if (const auto unreadable = doc->companionFiles().unreadableCallsFile())
            *error = *unreadable;
        return doc->callMeasures() ? numbersOf(*doc->callMeasures()) : std::vector<int> {};
    });
}

TEST(NothingLostLongRecordingCalls, DISABLED_OpensOnItsOwnInACallsWindow)
{
    const Night night;
    SoundDocController controller;
    night.opensWhole([&](QString* error) -> std::vector<int> {
        QZCallsDocument* doc = controller.openCallsDocument(night.callsPath, error);
        return doc ? numbersOf(doc->callMeasures()) : std::vector<int> {};
    });
}
