// A batch run of Find Calls writes the calls file of a recording that is open with calls changed
// and not saved: the document asks before it reads the file, and its question says that another
// window of this program changed the file, not another program.

#include "BrowserTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/core/FirstLaunchSettings.h"
#include "browser/core/BatchCallFinder.h"
#include "calls/CallsFile.h"
#include "sound/SettingsStore.h"
#include "support/WindowWaits.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(BatchFindCallsBesideAnOpenDocument, TheQuestionSaysThatThisProgramChangedTheCallsFile)
{
    QTemporaryDir dir;
    // Three sweeps the batch finds; a calls file beside them that holds one call of its own.
    std::vector<float> samples = testsupport::noise(250000, 0.002f, 7);
    for (double onset : {0.1, 0.25, 0.4})
        testsupport::addSweep(samples, 500000, onset, 0.004, 80000, 40000, 0.4f);
    const QString path
        = browsertest::writeWave(dir.filePath(QStringLiteral("night.wav")), samples, 500000);
    CallMeasurements::Values values {{QStringLiteral("Startsample"), 50000.0f},
        {QStringLiteral("Sizesample"), 2000.0f}, {QStringLiteral("Start"), 100.0f},
        {QStringLiteral("Size"), 4.0f}, {QStringLiteral("SFreq"), 80.0f},
        {QStringLiteral("EFreq"), 40.0f}};
    testsupport::writeBytes(dir.filePath(QStringLiteral("night.qzCalls")),
        callsfile::encode({CallMeasurements(values, 1, QString(), 0.0f, 0.0f, std::nullopt)}));

    SoundDocController controller;
    QString error;
    QPointer<SoundDocument> doc = controller.openDocument(path, &error);
    ASSERT_TRUE(doc) << error.toStdString();
    ASSERT_TRUE(browsertest::waitFor(
        [&doc] { return !doc->isWorking() && doc->models().callCount() == 1; }));
    // The call is deleted in the sound window and not saved.
    doc->deleteCall(0);
    ASSERT_EQ(doc->models().callCount(), 0);

    testsupport::MessageBoxAnswers answers({QMessageBox::No});
    QTemporaryDir settingsDir;
    SettingsStore store(settingsDir.filePath(QStringLiteral("settings.plist")));
    firstlaunch::writeFirstLaunchSettings(store);
    const auto parameters = batchcallfinder::readParameters(store, 0.75, 50, 0.015625);
    const auto run = browsertest::runBatch({path},
        [parameters](const QString& recording, const std::atomic<bool>& cancel,
            const BatchRunner::AlertOnce& alert) {
            return batchcallfinder::findCallsInRecording(recording, parameters, cancel, alert);
        });
    ASSERT_EQ(run.summary.filesWithCalls, 1);
    ASSERT_GE(callsfile::read(dir.filePath(QStringLiteral("night.qzCalls")))->calls.size(), 3u);

    ASSERT_TRUE(browsertest::waitFor([&answers] { return !answers.asked.isEmpty(); }, 20000))
        << "the document did not ask";
    EXPECT_EQ(answers.asked.value(0).toStdString(),
        "The calls file “night.qzCalls” was changed in another window. Do you want to read it?");
    answers.timer.stop();
    EXPECT_EQ(doc->models().callCount(), 0) << "the calls were kept";

    testsupport::MessageBoxAnswers discard({QMessageBox::Discard});
    doc->setEdited(false);
    doc->setCallMeasures(std::nullopt);
    doc->close();
    EXPECT_TRUE(QTest::qWaitFor([&doc] { return doc.isNull(); }, 10000));
}
