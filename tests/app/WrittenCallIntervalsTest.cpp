// The "IPI" a calls file holds is true of the calls as written: after a call was deleted or cut
// away, the call that followed it gets the interval from the call now before it (0 when it is the
// first), whichever way the file is written. Read back with the property-list reader, since the
// calls file's own reader does not read "IPI". A file read again still matches its calls.
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "calls/CallsFile.h"
#include "sound/PlistCodec.h"
#include "tools/SoundEditCommands.h"
#include "tools/ToolActions.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Four calls as a search leaves them on the recording (20 000 samples at 500 kHz): "Start" in ms,
// "IPI" from the call before.
std::vector<CallMeasurements> searchedCalls()
{
    const float starts[] = {2000, 5000, 11000, 16000};
    std::vector<CallMeasurements> calls;
    for (int i = 0; i < 4; ++i) {
        CallMeasurements call = apptest::makeCall(i + 1, starts[i]);
        call.set(CallValue::Start, starts[i] / 500.0f);
        call.set(CallValue::Size, 2.0f);
        call.set(CallValue::IPI, i == 0 ? 0.0f : (starts[i] - starts[i - 1]) / 500.0f);
        calls.push_back(call);
    }
    return calls;
}

struct Entry {
    double start = 0;
    std::optional<double> ipi;
};

// The calls file's entries as the property-list reader gives them.
std::vector<Entry> entriesOf(const QString& path)
{
    std::vector<Entry> entries;
    const std::optional<QVariant> root = plistcodec::decode(apptest::readBytes(path));
    EXPECT_TRUE(root && root->typeId() == QMetaType::QVariantList);
    if (!root)
        return entries;
    for (const QVariant& item : root->toList()) {
        const QVariantMap dict = item.toMap();
        Entry e;
        e.start = dict.value(QStringLiteral("Start")).toDouble();
        if (dict.contains(QStringLiteral("IPI")))
            e.ipi = dict.value(QStringLiteral("IPI")).toDouble();
        entries.push_back(e);
    }
    return entries;
}

} // namespace

TEST(WrittenCallIntervals, TheIntervalWrittenIsTheDistanceFromTheCallWrittenBefore)
{
    const struct {
        const char* name;
        std::function<void(apptest::NightRecording&)> change;
        std::vector<double> starts; // ms, of the calls written
    } cases[] = {
        {"Delete Call of the second call, then Save Calls",
            [](apptest::NightRecording& r) {
                r.doc->setSelectedCall(1);
                r.doc->deleteSelectedCall();
                r.trigger(MainMenu::Command::SaveCalls);
            },
            {4, 22, 32}},
        {"the first call deleted, then Save Calls",
            [](apptest::NightRecording& r) {
                r.doc->deleteCall(0);
                r.trigger(MainMenu::Command::SaveCalls);
            },
            {10, 22, 32}},
        {"the third call cut away with its samples, then Save",
            [](apptest::NightRecording& r) {
                r.doc->setSelectionStart(10500);
                r.doc->setSelectionSize(2000);
                QWidget* focus = apptest::keyboardFocus(*r.doc->window());
                ASSERT_NE(focus, nullptr);
                QTest::keyClick(focus, Qt::Key_X, Qt::ControlModifier);
                ASSERT_TRUE(QTest::qWaitFor([&r] { return !r.doc->isWorking(); }, 10000));
                QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
                ASSERT_TRUE(QTest::qWaitFor([&r] { return !r.doc->isEdited(); }, 10000));
            },
            {4, 10, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Edit ▸ Cut, in the menus of the window opened here.
        soundtools::registerToolActions();
        soundediting::registerEditActions();
        apptest::NightRecording r(500000, 0.01f, {});
        r.open();
        ASSERT_NE(r.doc, nullptr);
        r.doc->setCallMeasures(searchedCalls());
        r.trigger(MainMenu::Command::SaveCalls);
        ASSERT_TRUE(QTest::qWaitFor([&r] { return !r.doc->hasUnsavedCalls(); }, 10000));
        apptest::wait(300); // the watcher's notice of that write passes

        c.change(r);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(QTest::qWaitFor([&r] { return !r.doc->hasUnsavedCalls(); }, 10000));
        const std::vector<Entry> entries = entriesOf(r.callsPath);
        ASSERT_EQ(entries.size(), c.starts.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(entries[i].start, c.starts[i]);
            ASSERT_TRUE(entries[i].ipi);
            // As the search defines it, in the calls' own 32-bit floats: 0 for the first call.
            const float expected
                = i == 0 ? 0.0f : float(entries[i].start) - float(entries[i - 1].start);
            EXPECT_EQ(*entries[i].ipi, double(expected));
        }

        // The file read again is what the document holds: no unsaved calls.
        r.trigger(MainMenu::Command::LoadCalls);
        ASSERT_TRUE(QTest::qWaitFor([&r] { return !r.doc->isReadingCallsFile(); }, 10000));
        ASSERT_TRUE(r.doc->callMeasures());
        EXPECT_EQ(r.doc->callMeasures()->size(), c.starts.size());
        EXPECT_FALSE(r.doc->hasUnsavedCalls());
        r.closeAnswering(QMessageBox::Discard);
    }
}
