// A batch run without file filters writes for every recording the calls file that the sound
// document's Find Calls and Save Calls write for it: real-time and time-expanded recordings alike,
// calls near the start and the end included.

#include "BrowserTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "browser/core/BatchCallFinder.h"
#include "calls/CallsFile.h"
#include "calls/CompanionFilePresenter.h"
#include "sound/SettingsStore.h"

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::readBytes;

namespace {

struct Recording {
    const char* name;
    int rate;           // stored rate, Hz
    double seconds;     // stored length
    double callSeconds; // stored length of one call
    double highHz, lowHz; // stored frequencies of the sweeps
};

// A time-expanded recording (44.1 kHz, ten times slowed down) holds its calls ten times longer and
// lower than a real-time one.
constexpr Recording kRecordings[] = {
    {"rt500.wav", 500000, 0.5, 0.005, 80000, 40000},
    {"rt384.wav", 384000, 1.0, 0.004, 90000, 45000},
    {"rt250.wav", 250000, 2.0, 0.006, 60000, 30000},
    {"te441.wav", 44100, 5.0, 0.05, 8000, 4000},
};

// Noise with one call 2 ms (stored: 20 ms at ×10) after the start, one in the middle and one that
// ends 3 % of the length before the end.
std::vector<float> samplesOf(const Recording& r, uint32_t seed)
{
    std::vector<float> samples = testsupport::noise(int64_t(r.rate * r.seconds), 0.002f, seed);
    const double lead = r.rate < 96000 ? 0.02 : 0.002;
    for (double onset : {lead, r.seconds / 2, r.seconds * 0.97 - r.callSeconds})
        testsupport::addSweep(samples, r.rate, onset, r.callSeconds, r.highHz, r.lowHz, 0.4f);
    return samples;
}

// The keys whose values differ, with both values; empty when the calls are the same.
std::string differences(const QVariantMap& batch, const QVariantMap& document)
{
    QStringList lines;
    for (const QString& key : QSet<QString>(batch.keyBegin(), batch.keyEnd()) + QSet<QString>(document.keyBegin(), document.keyEnd())) {
        if (batch.value(key) != document.value(key))
            lines << QStringLiteral("%1: %2 vs %3").arg(key, batch.value(key).toString(), document.value(key).toString());
    }
    lines.sort();
    return lines.join(QLatin1Char('\n')).toStdString();
}

QString callsPath(const QString& recording)
{
    return CompanionFilePresenter::companionPath(recording, QLatin1String(callsfile::kExtension));
}

QByteArray documentCallsFile(SoundDocController& controller, const QString& path)
{
    QString error;
    SoundDocument* doc = controller.openDocument(path, &error);
    EXPECT_NE(doc, nullptr) << qPrintable(error);
    if (!doc)
        return {};
    QSignalSpy finished(doc, &SoundDocument::findCallsFinished);
    doc->findCalls();
    EXPECT_TRUE(finished.wait(60000));
    EXPECT_TRUE(doc->saveqzCalls());
    doc->companionFiles().finishWritingCalls(); // the save writes in the background
    return readBytes(callsPath(path));
}

} // namespace

TEST(BatchEqualsDocument, CallsFilesOfRealTimeAndTimeExpandedRecordings)
{
    // The document's search takes its values from the settings, the batch's from its sheet: both
    // describe the same search. The sheet's distance is the finder's gap in samples, the setting's
    // in ms at the finder's 500 samples per ms.
    SettingsStore& store = SettingsStore::standard();
    store.setValue(QLatin1String(SettingsKey::mincalllength), 0.75);
    store.setValue(QLatin1String(SettingsKey::mincallint), 1.1);
    store.setValue(QLatin1String(SettingsKey::CallFinderGeneralThreshold), 0.015625);
    store.setValue(QLatin1String(SettingsKey::FilterFilesLowpassBeforeCallFinding), false);
    store.setValue(QLatin1String(SettingsKey::FilterFilesHipassBeforeCallFinding), false);
    const batchcallfinder::Parameters parameters
        = batchcallfinder::readParameters(store, 0.75, 550, 0.015625);

    QTemporaryDir batchDir;
    QTemporaryDir documentDir;
    QStringList batchPaths;
    uint32_t seed = 20;
    for (const Recording& r : kRecordings) {
        const auto samples = samplesOf(r, ++seed);
        batchPaths << browsertest::writeWave(batchDir.filePath(QLatin1String(r.name)), samples, r.rate);
        browsertest::writeWave(documentDir.filePath(QLatin1String(r.name)), samples, r.rate);
    }
    const auto run = browsertest::runBatch(batchPaths,
        [parameters](const QString& path, const std::atomic<bool>& cancel,
            const BatchRunner::AlertOnce& alert) {
            return batchcallfinder::findCallsInRecording(path, parameters, cancel, alert);
        });
    EXPECT_EQ(run.summary.filesWithCalls, int64_t(std::size(kRecordings)));

    SoundDocController controller;
    for (const Recording& r : kRecordings) {
        const QByteArray fromDocument
            = documentCallsFile(controller, documentDir.filePath(QLatin1String(r.name)));
        const QString batchFile = callsPath(batchDir.filePath(QLatin1String(r.name)));
        const auto batchCalls = callsfile::read(batchFile);
        const auto documentCalls = callsfile::decode(fromDocument);
        ASSERT_TRUE(batchCalls && documentCalls) << r.name;
        EXPECT_GE(documentCalls->calls.size(), 2u) << r.name;
        ASSERT_EQ(batchCalls->calls.size(), documentCalls->calls.size()) << r.name;
        for (size_t k = 0; k < batchCalls->calls.size(); ++k)
            EXPECT_EQ(differences(callsfile::fileDictionary(batchCalls->calls[k]),
                          callsfile::fileDictionary(documentCalls->calls[k])),
                "")
                << r.name << " call " << k + 1;
        EXPECT_TRUE(readBytes(batchFile) == fromDocument) << r.name;
    }
}
