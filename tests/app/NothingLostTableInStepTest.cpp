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
#include "sound/PlistCodec.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int kRate = 250000;

// Calls whose curves stay longest on 40, 50, 60, … kHz, so that each has its own FMod and Flastms.
std::vector<CallMeasurements> distinctCalls(int count)
{
    std::vector<CallMeasurements> calls;
    for (int i = 0; i < count; ++i) {
        const float f = 40.0f + 10.0f * float(i);
        CallMeasurements::Values v {{QStringLiteral("Startsample"), 2000.0f + 2200.0f * float(i)},
            {QStringLiteral("Sizesample"), 1250.0f}, {QStringLiteral("Start"), 8.0f + 8.8f * float(i)},
            {QStringLiteral("Size"), 5.0f}, {QStringLiteral("SFreq"), f + 30},
            {QStringLiteral("EFreq"), f - 3}};
        const float curve[] = {f + 20, f + 10, f + 4, f, f, f, f, f, f - 1, f - 2};
        for (int k = 0; k < 10; ++k) {
            v.insert(QStringLiteral("Time%1").arg(k + 1), 0.1f * float(k + 1));
            v.insert(QStringLiteral("Freq%1").arg(k + 1), curve[k]);
        }
        calls.emplace_back(v, i + 1, QString(), 0.0f, 0.0f, std::nullopt);
    }
    return calls;
}

std::vector<std::pair<float, float>> fmodAndFlastms(const std::vector<CallMeasurements>& calls)
{
    std::vector<std::pair<float, float>> values;
    for (const CallMeasurements& c : calls) {
        const auto ident = c.identData.value_or(CallMeasurements::Values {});
        values.emplace_back(ident.value(QStringLiteral("FMod"), -1), ident.value(QStringLiteral("Flastms"), -1));
    }
    return values;
}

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
    Recording r(callsfile::encode(distinctCalls(8)));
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
    const auto expected = fmodAndFlastms(*r.doc->callMeasures());
    ASSERT_EQ(expected[1].first + 20, expected[2].first) << "call 3 must be the one deleted";
    r.saveCallsAndWait();

    {
        QZCallsDocument calls;
        QString error;
        ASSERT_TRUE(calls.readFromFile(r.callsPath, QStringLiteral("qzCalls"), &error));
        const auto read = fmodAndFlastms(calls.callMeasures());
        ASSERT_EQ(read.size(), expected.size());
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_NEAR(read[i].first, expected[i].first, 1e-3) << "call " << i;
            EXPECT_NEAR(read[i].second, expected[i].second, 1e-3) << "call " << i;
        }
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
    for (const CallMeasurements& call : distinctCalls(3))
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
        EXPECT_EQ(told.asked.value(0),
            QStringLiteral("1 call of the calls file “night.qzCalls” could not be read and was left out."));
        EXPECT_TRUE(told.details.value(0).contains(QLatin1String("Startsample")));
    }
    ASSERT_EQ(r.doc->callMeasures()->size(), 2u);
    {
        apptest::Answers cancel({QMessageBox::Cancel});
        r.trigger(MainMenu::Command::SaveCalls);
        EXPECT_EQ(cancel.asked,
            QStringList {QStringLiteral("The calls file “night.qzCalls” holds 1 call that could not be "
                                        "read. Do you want to replace it with the calls of this document?")});
    }
    EXPECT_EQ(r.callsFile(), bytes);
    r.closeAnswering(QMessageBox::Discard);
}
