// The shown channel of a stereo recording is part of its sound: a change asked for while an edit
// works waits its turn, lands on the sound that edit installs, gives that sound a new version,
// and the edit queued after it works on the new channel. The reference is the same commands given
// one after another on an idle copy: the cut, then the channel.
#include "DocumentAtWorkSupport.h"

#include <QMessageBox>

using namespace atwork;

namespace {

// The sweeps on the left channel and quiet noise on the right, open in their window; every edit
// runs in the background.
struct Stereo {
    QTemporaryDir dir;
    SoundDocController controller;
    QPointer<SoundDocument> doc;
    apptest::ScopedSoundOperations restored;

    Stereo()
    {
        const std::vector<float> left = sweeps();
        const std::vector<float> right = testsupport::noise(kSamples, 0.003f, 7);
        std::vector<float> interleaved;
        interleaved.reserve(size_t(2 * kSamples));
        for (size_t i = 0; i < left.size(); ++i)
            interleaved.insert(interleaved.end(), {left[i], right[i]});
        const QString path = dir.filePath(QStringLiteral("stereo.wav"));
        apptest::writeWave(path, kRate, 2, interleaved);
        doc = openWithBackgroundEdits(controller, path);
    }
    ~Stereo() { closeDiscarding(doc); }
    void waitUntilIdle()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !doc || !doc->isWorking(); }, 60000));
    }
};

} // namespace

TEST(DocumentAtWorkChannel, AChannelChosenDuringAnEditLandsOnItsSoundAndTheNextEditWorksOnIt)
{
    // On an idle copy: the cut, then the right channel.
    Stereo idle;
    ASSERT_TRUE(idle.doc);
    ASSERT_EQ(idle.doc->mySoundContainer()->channelCount(), 2);
    {
        Gate open;
        open.open();
        holdWithCut(*idle.doc, open);
    }
    idle.waitUntilIdle();
    idle.doc->setSelectedChannel(1);
    idle.waitUntilIdle();
    ASSERT_EQ(idle.doc->mySoundContainer()->activeChannel(), 1);

    Stereo s;
    ASSERT_TRUE(s.doc);
    Gate gate;
    holdWithCut(*s.doc, gate);
    const uint64_t version = s.doc->soundVersion();
    s.doc->setSelectedChannel(1);
    // An edit asked for after the channel: it records the channel of the sound it is lent.
    auto seen = std::make_shared<std::optional<int>>();
    s.doc->editSound(QStringLiteral("Amplifying sound ..."),
        [seen](SoundContainer& sound, const DocumentJobs::CancelFlag&) -> SoundDocument::EditApply {
            *seen = sound.activeChannel();
            return {};
        });
    EXPECT_EQ(s.doc->soundVersion(), version) << "the channel changed under the running cut";
    gate.open();
    s.waitUntilIdle();

    const SoundContainer& sound = *s.doc->mySoundContainer();
    EXPECT_EQ(sound.sampleCount(), idle.doc->mySoundContainer()->sampleCount());
    EXPECT_EQ(sound.activeChannel(), idle.doc->mySoundContainer()->activeChannel())
        << "the cut installed its sound over the channel chosen meanwhile";
    EXPECT_EQ(s.doc->selectedChannel(), 1);
    EXPECT_EQ(*seen, std::optional<int>(1)) << "the next edit worked on the old channel";
    EXPECT_GE(s.doc->soundVersion(), version + 2) << "the cut's sound, then the channel's";
}
