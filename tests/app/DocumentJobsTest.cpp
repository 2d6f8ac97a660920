// Background work of a document reads a snapshot, and stale or cancelled results never arrive.
#include "AppTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "framework/core/DocumentJobs.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>

namespace {
// A job that sums its snapshot slowly, block by block, so the main thread can act meanwhile.
std::function<double(const DocumentJobs::CancelFlag&)> slowSum(
    SoundContainer::SamplesPtr samples, std::atomic<bool>* started)
{
    // The lambda holds the samples pointer by value, so the samples live as long as the job does.
    // The started flag is only a raw pointer, so the flag must outlive the job.
    return [samples, started](const DocumentJobs::CancelFlag& cancelled) {
        started->store(true);
        double sum = 0;
        // Whole blocks only: 100000 samples give 50 blocks of 2000, while a size that 50 does not
        // divide would lose its remainder from the sum. The sleeps alone make a full run last at
        // least 100 ms.
        const size_t block = samples->size() / 50;
        // The flag is read once per block, so a cancelled job returns soon, with a partial sum.
        for (size_t b = 0; b < 50 && !cancelled.load(); ++b) {
            sum += std::accumulate(samples->begin() + ptrdiff_t(b * block),
                samples->begin() + ptrdiff_t((b + 1) * block), 0.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return sum;
    };
}

void waitFor(const std::atomic<bool>& flag)
{
    // This spins without processing events, so no queued result can be delivered to the calling
    // thread during the wait.
    while (!flag.load())
        std::this_thread::yield();
}
} // namespace

TEST(DocumentJobs, AnEditDoesNotChangeWhatARunningJobReads)
{
    SoundDocController controller;
    SoundDocument* doc = controller.newDocument();
    SoundContainer ones(std::vector<float>(100000, 1.0f), 500000);
    doc->replaceSound(ones);

    // Both variables are declared before the slot and so are destroyed after it; the result
    // callback writes into one of them by reference.
    std::atomic<bool> started {false};
    std::optional<double> result;
    DocumentJobs::Slot slot(doc->jobs());
    slot.start<double>(slowSum(doc->soundSnapshot()->soundData(), &started),
        [&result](double sum) { result = sum; });
    // Without this wait the edit could come before the job had read anything, and the overlap
    // would go untested.
    waitFor(started);
    // Edit while the job runs: the document gets new samples, the job keeps its snapshot.
    doc->replaceSound(SoundContainer(std::vector<float>(100000, 0.0f), 500000));
    // The wait runs the event loop, which the result needs to reach this thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000)) << "the job's result";
    // The sum of 100000 ones. Any block read from the new zeros would make it smaller.
    EXPECT_DOUBLE_EQ(*result, 100000.0);
    EXPECT_EQ(doc->mySoundContainer()->soundData()->front(), 0.0f);
}

TEST(DocumentJobs, ANewerJobOvertakesAnOlderOne)
{
    DocumentJobs jobs;
    std::atomic<bool> started {false};
    auto samples = std::make_shared<const SoundContainer::Samples>(50000, 1.0f);
    std::vector<int> delivered;
    DocumentJobs::Slot slot(jobs);
    slot.start<double>(slowSum(samples, &started), [&delivered](double) { delivered.push_back(1); });
    waitFor(started);
    // Starting again on the same slot is what makes the first job stale.
    slot.start<int>([](const DocumentJobs::CancelFlag&) { return 2; },
        [&delivered](int v) { delivered.push_back(v); });
    jobs.waitForAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !delivered.empty(); }, 10000));
    apptest::wait(20); // the dropped result, queued before the newer one, does not follow it
    EXPECT_EQ(delivered, std::vector<int> {2});
    // The generation rises by one with each start, and this slot was started twice.
    EXPECT_EQ(slot.generation(), 2u);
}

TEST(DocumentJobs, ClosingADocumentCancelsItsJobsSafely)
{
    SoundDocController controller;
    // The pointer turns null when the document is destroyed, which shows that closing has
    // finished.
    QPointer<SoundDocument> doc = controller.newDocument();
    SoundContainer ones(std::vector<float>(2000000, 1.0f), 500000);
    doc->replaceSound(ones);
    doc->setEdited(false);

    std::atomic<bool> started {false};
    std::atomic<bool> sawCancel {false};
    bool delivered = false;
    // The job keeps its own reference, so it can still ask for the size while the document is
    // going away.
    auto samples = doc->soundSnapshot()->soundData();
    DocumentJobs::Slot slot(doc->jobs());
    slot.start<int>(
        [samples, &started, &sawCancel](const DocumentJobs::CancelFlag& cancelled) {
            started.store(true);
            // Only cancellation ends this loop, so the job cannot finish by itself before the
            // document closes.
            while (!cancelled.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawCancel.store(true);
            return int(samples->size());
        },
        [&delivered](int) { delivered = true; });
    waitFor(started);
    doc->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.isNull(); }, 10000));
    // There is no further wait here: once the document is gone, its job must already have seen the
    // flag and ended.
    EXPECT_TRUE(sawCancel.load());
    EXPECT_FALSE(delivered);
}

TEST(DocumentJobs, SlotsAreIndependentAndADestroyedSlotDropsItsResult)
{
    DocumentJobs jobs;
    std::atomic<bool> started {false};
    auto samples = std::make_shared<const SoundContainer::Samples>(50000, 1.0f);
    std::vector<int> delivered;
    DocumentJobs::Slot kept(jobs);
    // Held by pointer so that it can be destroyed in mid-test while its job runs.
    auto dropped = std::make_unique<DocumentJobs::Slot>(jobs);
    dropped->start<double>(slowSum(samples, &started), [&delivered](double) { delivered.push_back(1); });
    waitFor(started);
    // A job on another slot does not overtake it; destroying the slot does.
    kept.start<int>([](const DocumentJobs::CancelFlag&) { return 2; },
        [&delivered](int v) { delivered.push_back(v); });
    // No events have been processed since the starts, so even the job that returns at once still
    // counts as running: its result is not delivered yet.
    EXPECT_TRUE(dropped->isRunning());
    EXPECT_TRUE(kept.isRunning());
    dropped.reset();
    jobs.waitForAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !kept.isRunning(); }, 10000));
    // One more round of events gives a result that was wrongly kept the chance to show up before
    // the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, std::vector<int> {2});

    // A slot that outlives its jobs starts nothing.
    auto orphan = std::make_unique<DocumentJobs>();
    DocumentJobs::Slot late(*orphan);
    // The slot was made from jobs that no longer exist, so its start has to notice this by itself.
    orphan.reset();
    bool ran = false;
    late.start<int>([&ran](const DocumentJobs::CancelFlag&) { ran = true; return 0; }, [](int) {});
    EXPECT_FALSE(late.isRunning());
    EXPECT_FALSE(ran);
}

TEST(DocumentJobs, PartsArriveInOrderBeforeTheResultAndStopWithTheJob)
{
    DocumentJobs jobs;
    DocumentJobs::Slot slot(jobs);
    std::vector<int> seen;
    auto record = [&seen](int v) { seen.push_back(v); };
    using Post = std::function<void(int)>;
    slot.startWithParts<int, int>(
        [](const DocumentJobs::CancelFlag&, const Post& post) {
            for (int i = 1; i <= 3; ++i)
                post(i);
            return 10;
        },
        record, record);
    // The slot stops running only once the final result has been handed over, so the list can be
    // compared right after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !slot.isRunning(); }, 10000));
    // Parts and result go to the same recorder, so one list shows the order across both callbacks.
    EXPECT_EQ(seen, (std::vector<int> {1, 2, 3, 10}));

    // A job overtaken while it still posts: none of its parts arrives.
    seen.clear();
    std::atomic<bool> started {false};
    slot.startWithParts<int, int>(
        [&started](const DocumentJobs::CancelFlag& cancelled, const Post& post) {
            started.store(true);
            while (!cancelled.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Posting after the cancellation, and returning the same number, tests that late parts
            // and the late result are both dropped.
            post(99);
            return 99;
        },
        record, record);
    waitFor(started);
    // This start cancels the looping job; without that, the wait below would not return.
    slot.start<int>([](const DocumentJobs::CancelFlag&) { return 7; }, record);
    jobs.waitForAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !slot.isRunning(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<int> {7});
}
