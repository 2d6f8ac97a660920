// The sound window's calls and the files beside them: Save Calls keeps the measurement table beside
// the calls file in step, so the calls document never reads a deleted call's values into another
// call; a call whose place in the recording is no number is named on opening and not saved away
// without the question.
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"
#include "calls/MeasurementTable.h"
#include "calls/ui/QZCallsDocument.h"
#include "sound/DefaultsKey.h"
#include "sound/PlistCodec.h"
#include "sound/SettingsStore.h"
#include "support/CallsFixtures.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace callsfixtures;

namespace {

// Calls 2200 samples apart: eight lie wholly inside the recording.
constexpr float kSpacing = 2200.0f;

struct Recording : apptest::NightRecording {
    explicit Recording(const QByteArray& callsFile)
        : NightRecording(kRate, 0.01f, callsFile)
    {
    }
    void saveCallsAndWait()
    {
        trigger(MainMenu::Command::SaveCalls);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !doc->companionFiles().isWritingCalls(); }, 10000));
    }
};

} // namespace

TEST(NothingLostTableInStep, SaveCallsAfterADeleteKeepsTheTableBesideInStep)
{
    SettingsStore& store = SettingsStore::standard();
    store.setValue(keyString(DefaultsKey::Saveardilon2Measurements), true);
    Recording r(callsFileOf(distinctCalls(numbersUpTo(8), kSpacing)));
    r.open();
    ASSERT_TRUE(r.doc->callMeasures());
    ASSERT_EQ(r.doc->callMeasures()->size(), 8u);
    r.trigger(MainMenu::Command::SaveMeasurements);
    const QString table = r.dir.filePath(QStringLiteral("night.ardilon2"));
    ASSERT_TRUE(QFile::exists(table));

    QWidget* focus = apptest::keyboardFocus(*r.doc->window());
    ASSERT_NE(focus, nullptr);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(focus, Qt::Key_Tab);
    ASSERT_EQ(r.doc->selectedCall(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    ASSERT_EQ(r.doc->callMeasures()->size(), 7u);
    const auto expected = tableValues(*r.doc->callMeasures());
    ASSERT_EQ(expected[1].first + 20, expected[2].first) << "call 3 must be the one deleted";
    r.saveCallsAndWait();

    {
        QZCallsDocument calls;
        QString error;
        ASSERT_TRUE(calls.readFromFile(r.callsPath, QStringLiteral("qzCalls"), &error));
        expectSameValues(tableValues(calls.callMeasures()), expected);
    }
    // The table's own rows: one per call left.
    std::vector<CallMeasurements> fromFile = callsfile::read(r.callsPath)->calls;
    EXPECT_EQ(measurementtable::readMeasurementTable(table, fromFile), 7);
    r.closeAnswering(QMessageBox::Discard);
    store.remove(keyString(DefaultsKey::Saveardilon2Measurements));
}

TEST(NothingLostTableInStep, ACallWithATextAsItsStartIsNamedAndNotSavedAwayUnasked)
{
    QVariantList entries;
    for (const CallMeasurements& call : distinctCalls(numbersUpTo(3), kSpacing))
        entries << callsfile::fileDictionary(call);
    QVariantMap second = entries[1].toMap();
    second.insert(QStringLiteral("Startsample"), QStringLiteral("4200"));
    entries[1] = second;
    const QByteArray bytes = plistcodec::encode(entries, plistcodec::Format::Xml);
    Recording r(bytes);
    {
        apptest::Answers told({QMessageBox::Ok});
        r.open();
        ASSERT_TRUE(QTest::qWaitFor([&told] { return !told.asked.isEmpty(); }, 10000));
        EXPECT_EQ(told.asked.value(0), leftOutText(1));
        EXPECT_TRUE(told.details.value(0).contains(QLatin1String("Startsample")));
    }
    ASSERT_EQ(r.doc->callMeasures()->size(), 2u);
    {
        apptest::Answers cancel({QMessageBox::Cancel});
        r.trigger(MainMenu::Command::SaveCalls);
        EXPECT_EQ(cancel.asked, QStringList {replaceQuestion(1)});
    }
    EXPECT_EQ(r.callsFile(), bytes);
    r.closeAnswering(QMessageBox::Discard);
}
