// The program's own background work runs below the window's thread: on a machine of two cores a
// read or a free of tens of thousands of calls must not take the core the window draws on. The
// niceness of each thread is the one the system reports for it.
#include "calls/CallsDisposal.h"
#include "framework/core/DocumentJobs.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// The calling thread's niceness as /proc reports it (the 19th field of its stat line).
int niceness()
{
    QFile stat(QStringLiteral("/proc/thread-self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -100;
    const QByteArray line = stat.readAll();
    // After the name, which may hold blanks, in parentheses: the state is the third field.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 16 ? fields[16].toInt() : -100;
}

// Records the niceness of the thread it is destroyed on.
struct NicenessAtTheEnd {
    std::shared_ptr<std::atomic<int>> seen;
    ~NicenessAtTheEnd()
    {
        if (seen)
            seen->store(niceness());
    }
    explicit NicenessAtTheEnd(std::shared_ptr<std::atomic<int>> s)
        : seen(std::move(s))
    {
    }
    NicenessAtTheEnd(NicenessAtTheEnd&&) = default;
};

constexpr int kNotSeen = -100;

} // namespace

TEST(WorkRunsBelowTheWindow, EveryPoolOfTheProgramsJobs)
{
    const int window = niceness();
    ASSERT_NE(window, kNotSeen);
    const struct {
        const char* name;
        std::function<int()> nicenessThere;
    } cases[] = {
        {"a document's job",
            [] {
                DocumentJobs jobs;
                DocumentJobs::Slot slot(jobs);
                int seen = kNotSeen;
                slot.start<int>([](const DocumentJobs::CancelFlag&) { return niceness(); },
                    [&seen](int n) { seen = n; });
                EXPECT_TRUE(QTest::qWaitFor([&seen] { return seen != kNotSeen; }, 20000));
                return seen;
            }},
        {"a job of a pool of its own",
            [] {
                DocumentJobs jobs(nullptr, 2);
                DocumentJobs::Slot slot(jobs);
                int seen = kNotSeen;
                slot.start<int>([](const DocumentJobs::CancelFlag&) { return niceness(); },
                    [&seen](int n) { seen = n; });
                EXPECT_TRUE(QTest::qWaitFor([&seen] { return seen != kNotSeen; }, 20000));
                return seen;
            }},
        {"work started on the documents' shared pool directly",
            [] {
                std::atomic<int> seen {kNotSeen};
                DocumentJobs::sharedPool().start([&seen] { seen.store(niceness()); });
                EXPECT_TRUE(DocumentJobs::sharedPool().waitForDone(20000));
                return seen.load();
            }},
        {"a free of calls",
            [] {
                auto seen = std::make_shared<std::atomic<int>>(kNotSeen);
                CallsDisposal::shared().dispose(NicenessAtTheEnd(seen));
                CallsDisposal::shared().waitForDone();
                return seen->load();
            }},
    };
    for (const auto& c : cases) {
        const int there = c.nicenessThere();
        ASSERT_NE(there, kNotSeen) << c.name;
        EXPECT_GT(there, window) << c.name;
    }
    EXPECT_EQ(niceness(), window) << "the window's thread was lowered";
}
