// The calls of a recording whose sample rate is changed: converted samples take the calls, their
// marks and the selection along to the same times, and Save Calls writes the new positions;
// relabelled samples leave them where they are. The calls file beside the recording (written at
// the old rate) is not read over them.
#include "AppTestSupport.h"

#include "app/SoundDocument.h"
#include "app/core/SamplerateChange.h"
#include "calls/CallsFile.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A call of 2 ms from `seconds` at `rate` Hz (real time), sweeping 60 → 40 kHz over three points.
CallMeasurements callAt(int number, double seconds, int rate)
{
    const float start = float(std::round(seconds * rate));
    const float size = float(std::round(0.002 * rate));
    CallMeasurements::Values v {{QStringLiteral("Startsample"), start},
        {QStringLiteral("Sizesample"), size}, {QStringLiteral("Start"), float(seconds * 1000)},
        {QStringLiteral("Size"), 2.0f}, {QStringLiteral("SFreq"), 60.0f},
        {QStringLiteral("EFreq"), 40.0f}};
    for (int i = 1; i <= 3; ++i) {
        v.insert(CallMeasurements::timeKey(i), 0.5f * float(i));
        v.insert(CallMeasurements::freqKey(i), 60.0f - 5.0f * float(i));
    }
    return CallMeasurements(v, number, QString(), 0.0f, 0.0f, std::nullopt);
}

} // namespace

TEST(ResampledCalls, CallsMarksAndSelectionKeepTheirTimesAndSaveCallsWritesThem)
{
    struct Case {
        const char* name;
        int from, to;
        bool resample;
    };
    const Case cases[] = {
        {"500 → 250 kHz", 500000, 250000, true},
        {"250 → 384 kHz", 250000, 384000, true},
        // Only the label changes: the samples, and the calls on them, stay where they are.
        {"500 → 250 kHz relabelled", 500000, 250000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("night.wav"));
        apptest::writeWave(path, c.from, 1, testsupport::noise(c.from * 2 / 5, 0.05f, 7));
        SoundDocController controller;
        QString error;
        SoundDocument* doc = apptest::openAndWait(controller, path, &error);
        ASSERT_NE(doc, nullptr) << error.toStdString();

        const std::vector<CallMeasurements> before {
            callAt(1, 0.1, c.from), callAt(2, 0.25, c.from)};
        doc->setCallMeasures(before);
        doc->rebuildCallMarkers();
        doc->setSelectedCall(1);
        // The selection follows the newly selected call.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return doc->selectionStart() == int64_t(before[1].value(CallValue::Startsample))
                && doc->selectionSize() == int64_t(before[1].value(CallValue::Sizesample));
        }, 10000));
        ASSERT_EQ(doc->selectionStart(), int64_t(before[1].value(CallValue::Startsample)));
        // The calls file beside the recording holds the calls at the old rate.
        ASSERT_TRUE(doc->saveqzCalls());
        ASSERT_FALSE(doc->hasUnsavedCalls());
        const std::vector<double> marksBefore = *doc->callsModel().callSamplesArray();

        QSignalSpy done(doc, &SoundDocument::samplerateChangeFinished);
        doc->applySamplerate(c.to, c.resample);
        ASSERT_TRUE(done.count() > 0 || done.wait(20000));
        ASSERT_TRUE(done.first().first().toBool());
        // The selection follows the moved call with the refresh after the change.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const auto& calls = doc->callMeasures();
            return calls && calls->size() > 1
                && doc->selectionStart() == int64_t((*calls)[1].value(CallValue::Startsample));
        }, 10000));
        ASSERT_EQ(doc->mySoundContainer()->header().samplerate, c.to);

        const double scale = c.resample ? double(c.to) / double(c.from) : 1.0;
        ASSERT_TRUE(doc->callMeasures());
        ASSERT_EQ(doc->callMeasures()->size(), before.size());
        for (size_t k = 0; k < before.size(); ++k) {
            const CallMeasurements& moved = (*doc->callMeasures())[k];
            for (CallValue v : {CallValue::Startsample, CallValue::Sizesample})
                EXPECT_EQ(moved.value(v), std::round(before[k].value(v) * scale))
                    << "call " << k + 1 << ' ' << callValueKey(v).toStdString();
            // Times in ms and frequencies in kHz describe the same call as before.
            EXPECT_EQ(moved.value(CallValue::Start), before[k].value(CallValue::Start));
            EXPECT_EQ(moved.value(CallValue::Size), before[k].value(CallValue::Size));
        }
        if (c.resample) {
            // Every mark sits at its time before the change, within a sample of the new rate.
            const std::vector<double>& marks = *doc->callsModel().callSamplesArray();
            ASSERT_EQ(marks.size(), marksBefore.size());
            for (size_t i = 0; i < marks.size(); ++i)
                EXPECT_NEAR(marks[i] / c.to, marksBefore[i] / c.from, 1.0 / c.to) << "mark " << i;
        }
        EXPECT_EQ(doc->selectedCall(), 1);
        EXPECT_EQ(doc->selectionStart(), int64_t((*doc->callMeasures())[1].value(CallValue::Startsample)));
        EXPECT_EQ(doc->selectionSize(), int64_t((*doc->callMeasures())[1].value(CallValue::Sizesample)));
        EXPECT_EQ(doc->hasUnsavedCalls(), c.resample) << "the file holds the old positions";

        {
            // A conversion moved the calls: they are saved with the converted sound ("Save Both"),
            // so that the calls file describes the WAVE beside it.
            apptest::Answers both({QMessageBox::Save});
            ASSERT_TRUE(doc->saveqzCalls());
            EXPECT_EQ(both.asked.size(), c.resample ? 1 : 0);
        }
        EXPECT_FALSE(doc->hasUnsavedCalls()); // waits for the write
        const std::optional<callsfile::Contents> saved
            = callsfile::read(dir.filePath(QStringLiteral("night.qzCalls")));
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->calls.size(), before.size());
        for (size_t k = 0; k < before.size(); ++k)
            for (CallValue v : {CallValue::Startsample, CallValue::Sizesample})
                EXPECT_EQ(saved->calls[k].value(v), std::round(before[k].value(v) * scale))
                    << "saved call " << k + 1 << ' ' << callValueKey(v).toStdString();
    }
}

TEST(ResampledCalls, SampleValuesMoveToTheNearestWholeSample)
{
    using sampleratechange::positionScale;
    EXPECT_EQ(positionScale(500000, 250000), 0.5);
    EXPECT_EQ(positionScale(250000, 384000), 1.536);
    // A sound without a rate has no time to keep: nothing moves.
    EXPECT_EQ(positionScale(0, 250000), 1.0);

    CallMeasurements::Values v {{QStringLiteral("Startsample"), 1001.0f},
        {QStringLiteral("Sizesample"), 333.0f}, {QStringLiteral("Start"), 4.0f},
        {QStringLiteral("SFreq"), 60.0f}, {QStringLiteral("EFreq"), 40.0f}};
    std::vector<CallMeasurements> calls {CallMeasurements(v, 1, QString(), 0, 0, std::nullopt)};
    CallMeasurements::Values withoutSize {{QStringLiteral("Startsample"), 10.0f}};
    calls.emplace_back(withoutSize, 2, QString(), 0, 0, std::nullopt);
    sampleratechange::rescaleCalls(calls, 1.536);
    EXPECT_EQ(calls[0].value(CallValue::Startsample), 1538.0f); // 1537.536
    EXPECT_EQ(calls[0].value(CallValue::Sizesample), 511.0f); // 511.488
    EXPECT_EQ(calls[0].value(CallValue::Start), 4.0f);
    EXPECT_EQ(calls[1].value(CallValue::Startsample), 15.0f);
    EXPECT_FALSE(calls[1].has(CallValue::Sizesample)) << "a missing value stays missing";
    EXPECT_EQ(sampleratechange::scaledPosition(std::nullopt, 0.5), std::nullopt);
    EXPECT_EQ(sampleratechange::scaledPosition(int64_t(20001), 0.5), 10001); // 10000.5
}
