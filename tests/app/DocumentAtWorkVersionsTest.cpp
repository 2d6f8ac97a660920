// Jobs beside the document's queue read a snapshot of the sound with its version and drop a result
// for an older one: a search, the overview sonagram, the sharp sonagram of the visible part, the
// waveform envelope, the wave statistics and the spectrum, each held while another sound is
// installed, show nothing of the sound they read. No command of the program replaces the sound
// under a running search (the queue waits for it) and the renders and the wave statistics start
// anew on every installed sound, so the other sound is put in through the document's sound model,
// which tells no window.
#include "DocumentAtWorkSupport.h"

#include "ChildWindowKinds.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "detail/QZSpectrumWindow.h"
#include "detail/QZWaveStats.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace atwork;

namespace {

// The sweeps open in their window, the strips drawn.
struct Opened {
    QTemporaryDir dir;
    SoundDocController controller;
    QPointer<SoundDocument> doc;

    Opened()
    {
        childtest::registerAllCommands();
        const QString path = dir.filePath(QStringLiteral("night.wav"));
        apptest::writeWave(path, kRate, 1, sweeps());
        QString error;
        doc = apptest::openAndWait(controller, path, &error);
        EXPECT_NE(doc, nullptr) << error.toStdString();
        if (doc)
            apptest::waitForStrips(*doc);
    }
    ~Opened()
    {
        if (doc) {
            doc->setEdited(false);
            apptest::Answers discard({QMessageBox::Discard});
            apptest::closeAndWait(doc);
        }
    }
    // Another sound, half as long, put in as an edit from outside the queue would.
    void installAnotherSound()
    {
        SoundContainer other = *doc->mySoundContainer();
        ASSERT_TRUE(other.cut(0, kSamples / 2));
        const uint64_t before = doc->soundVersion();
        doc->soundModel().setSound(std::move(other));
        ASSERT_GT(doc->soundVersion(), before);
    }
    bool jobsDone() const { return doc->jobs().runningCount() == 0; }
};

} // namespace

TEST(DocumentAtWorkVersions, ASearchOfASoundReplacedMeanwhileInstallsNoCalls)
{
    Opened o;
    ASSERT_TRUE(o.doc);
    ASSERT_FALSE(o.doc->hasCalls());
    SearchGate gate;
    QSignalSpy finished(o.doc.data(), &SoundDocument::findCallsFinished);
    o.doc->findCalls();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.holds(); }, 10000));
    o.installAnotherSound();
    apptest::Answers answers({QMessageBox::Ok});
    gate.open();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
    apptest::processQueued();
    EXPECT_FALSE(o.doc->hasCalls()) << "calls of the sound searched, installed on another";
    EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(o.doc->isFindingCalls());
}

TEST(DocumentAtWorkVersions, RendersAndTheEnvelopeOfASoundReplacedMeanwhileAreNotShown)
{
    Opened o;
    ASSERT_TRUE(o.doc);
    // Zoomed in far enough for the sharp sonagram of the visible part.
    for (int i = 0; i < 4 && o.doc->zoomFactor() < 4; ++i)
        o.doc->zoomIn();
    ASSERT_GE(o.doc->zoomFactor(), 4);
    apptest::waitForTimer(o.doc->visiblePartTimer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return o.jobsDone(); }, 30000));
    JobGate gate;
    const size_t before = gate.heldCount();
    // The overview sonagram and the envelope of the whole sound, and the sharp sonagram of a
    // tenth of it.
    o.doc->updateOverviewLayout();
    VisiblePartRequest request;
    request.visibleX = 0;
    request.visibleWidth = 400;
    request.frameWidth = 4000;
    request.sampleCount = kSamples;
    o.doc->renderVisiblePart(request);
    apptest::waitForTimer(o.doc->visiblePartTimer());
    ASSERT_GE(gate.heldCount(), before + 3) << "the overview, the envelope and the visible part";
    QSignalSpy overview(o.doc.data(), &SoundDocument::overviewImageReady);
    QSignalSpy visible(o.doc.data(), &SoundDocument::visiblePartImageReady);
    QSignalSpy envelope(o.doc.data(), &SoundDocument::waveEnvelopeChanged);
    const auto envelopeBefore = o.doc->soundModel().waveEnvelope();
    o.installAnotherSound();
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return o.jobsDone(); }, 30000));
    apptest::processQueued();
    EXPECT_EQ(overview.count(), 0) << "the overview of the sound replaced";
    EXPECT_EQ(visible.count(), 0) << "the visible part of the sound replaced";
    EXPECT_EQ(envelope.count(), 0) << "the envelope of the sound replaced";
    EXPECT_EQ(o.doc->soundModel().waveEnvelope(), envelopeBefore);
}

TEST(DocumentAtWorkVersions, WaveStatisticsAndTheSpectrumOfASoundReplacedMeanwhileAreNotShown)
{
    Opened o;
    ASSERT_TRUE(o.doc);
    // The third sweep selected; both windows show its figures.
    o.doc->setSelectionStart(int64_t(onset(2) * kRate));
    o.doc->setSelectionSize(4 * kMsSamples);
    ASSERT_TRUE(o.doc->showChildWindow(childwindows::WaveStats));
    ASSERT_TRUE(o.doc->showChildWindow(childwindows::Spectrum));
    auto* stats = qobject_cast<QZWaveStats*>(o.doc->childWindow(childwindows::WaveStats));
    auto* spectrum = qobject_cast<QZSpectrumWindow*>(o.doc->childWindow(childwindows::Spectrum));
    ASSERT_TRUE(stats && spectrum);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stats->stats() && spectrum->spectrumData(); }, 30000));
    const WaveStats shownStats = *stats->stats();
    const std::vector<float> shownSpectrum = *spectrum->spectrumData();

    // Both measure a quiet stretch, held, while another sound comes.
    JobGate gate;
    const size_t before = gate.heldCount();
    o.doc->setSelectionStart(int64_t(onset(2) * kRate) - 10 * kMsSamples);
    spectrum->updateSpectrum();
    ASSERT_GE(gate.heldCount(), before + 2) << "the wave statistics and the spectrum";
    QSignalSpy statsShown(stats, &QZWaveStats::statsDisplayed);
    o.installAnotherSound();
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return stats->jobs().runningCount() == 0 && spectrum->jobs().runningCount() == 0; },
        30000));
    apptest::processQueued();
    EXPECT_EQ(statsShown.count(), 0) << "figures of the sound replaced";
    EXPECT_EQ(stats->stats()->posPeak, shownStats.posPeak);
    EXPECT_EQ(*spectrum->spectrumData(), shownSpectrum) << "a spectrum of the sound replaced";
}
