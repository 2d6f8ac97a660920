// Cut, insert and amplify of a container that holds its samples alone change them in place (the
// same buffer, no second one) and give exactly what the copying edit gives while a snapshot shares
// the samples; the snapshot never changes.
#include "sound/SoundContainer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// `channels` planar blocks of `perChannel` samples (0, 1, 2, …) plus `extra` entries beyond them.
SoundContainer counting(int channels, int64_t perChannel, int64_t extra = 0)
{
    // Each entry starts out equal to its own index, so a sample moved or dropped by an edit shows
    // up in a comparison. For 2 channels of 1000 samples and 7 extra entries the buffer holds 2007
    // floats, and the second channel starts at 1000.
    std::vector<float> samples(size_t(channels * perChannel + extra));
    std::iota(samples.begin(), samples.end(), 0.0f);
    SoundContainer sound(std::move(samples), 500000);
    audioHeader h = sound.header();
    // The sample count in the header is per channel, so the extra entries lie in the buffer
    // without being counted by it.
    h.channelCount = channels;
    h.sampleCount = perChannel;
    sound.setHeader(h);
    return sound;
}

} // namespace

// Runs every cut on two equal containers. The one whose samples a snapshot also holds has to take
// the copying path, and its result is the reference for the cut in place.
TEST(NothingLostInPlaceEdits, ACutInPlaceMatchesTheCopyingCutAndKeepsItsBuffer)
{
    // Cuts reaching exactly to the end are accepted, such as 400 + 600 = 1000, while 900 + 101 =
    // 1001 is one sample too many and is refused.
    const struct {
        const char* name;
        int channels;
        int64_t extra, start, length;
        bool accepted;
    } cases[] = {
        {"middle, mono", 1, 0, 300, 200, true},
        {"from the start", 1, 0, 0, 999, true},
        {"to the end", 1, 0, 400, 600, true},
        {"everything", 1, 0, 0, 1000, true},
        {"nothing", 1, 0, 500, 0, true},
        {"middle, stereo", 2, 0, 250, 300, true},
        {"stereo, to the end", 2, 0, 1, 999, true},
        {"entries beyond the blocks stay", 2, 7, 100, 50, true},
        {"past the end", 1, 0, 900, 101, false},
        {"negative start", 2, 0, -1, 10, false},
    };
    for (const auto& c : cases) {
        SoundContainer alone = counting(c.channels, 1000, c.extra);
        SoundContainer shared = counting(c.channels, 1000, c.extra);
        const SoundContainer snapshot = shared;
        ASSERT_TRUE(alone.holdsSamplesAlone()) << c.name;
        ASSERT_FALSE(shared.holdsSamplesAlone()) << c.name;
        const float* buffer = alone.soundData()->data();

        EXPECT_EQ(alone.cut(c.start, c.length), c.accepted) << c.name;
        EXPECT_EQ(shared.cut(c.start, c.length), c.accepted) << c.name;

        EXPECT_EQ(*alone.soundData(), *shared.soundData()) << c.name;
        EXPECT_EQ(alone.sampleCount(), shared.sampleCount()) << c.name;
        // The snapshot shared its buffer with the container that was cut, so it is compared with a
        // freshly built one.
        EXPECT_EQ(*snapshot.soundData(), *counting(c.channels, 1000, c.extra).soundData()) << c.name;
        // The buffer address is only compared when something was removed and something is left.
        if (c.accepted && c.length > 0 && c.length < 1000)
            EXPECT_EQ(alone.soundData()->data(), buffer) << c.name;
    }
}

TEST(NothingLostInPlaceEdits, AnInsertUsesTheRoomACutLeftAndMatchesTheCopyingInsert)
{
    const std::vector<float> inserted(150, -1.0f);
    // The cut leaves 850 samples, so these positions are the start, the middle and the very end,
    // where the insert appends.
    for (const int64_t at : {int64_t(0), int64_t(400), int64_t(850)}) {
        SoundContainer alone = counting(1, 1000);
        // Shrinking a vector keeps its capacity, so the 150 samples inserted later bring it from
        // 850 back to 1000 without a new allocation.
        ASSERT_TRUE(alone.cut(100, 150));
        const float* buffer = alone.soundData()->data();
        SoundContainer shared = counting(1, 1000);
        ASSERT_TRUE(shared.cut(100, 150));
        // Taken after the cut, so that only the insert has to copy; the snapshot must stay at 850
        // samples.
        const SoundContainer snapshot = shared;
        ASSERT_TRUE(shared.insert(inserted, 150, at));
        ASSERT_TRUE(alone.holdsSamplesAlone()) << at;
        ASSERT_TRUE(alone.insert(inserted, 150, at));
        EXPECT_EQ(*alone.soundData(), *shared.soundData()) << at;
        EXPECT_EQ(alone.sampleCount(), 1000) << at;
        EXPECT_EQ(alone.soundData()->data(), buffer) << at;
        EXPECT_EQ(snapshot.sampleCount(), 850) << at;
        EXPECT_EQ(snapshot.soundData()->size(), 850u) << at;
    }
}

TEST(NothingLostInPlaceEdits, SamplesHandedInFromOutsideAreNeverChangedInPlace)
{
    // The vector object itself is const, and writing to it through a cast would be undefined
    // behaviour even for a sole owner.
    auto outside = std::make_shared<const std::vector<float>>(std::vector<float>(100, 0.5f));
    SoundContainer sound(std::vector<float>(100, 0.0f), 500000);
    sound.setSoundData(outside);
    // A weak pointer does not count as an owner, so it can tell when the container lets go of the
    // buffer.
    std::weak_ptr<const std::vector<float>> watched = outside;
    outside.reset();
    // The container is the only holder now, but the buffer was made as a constant elsewhere.
    EXPECT_FALSE(sound.holdsSamplesAlone());
    ASSERT_TRUE(sound.cut(10, 20));
    EXPECT_EQ(sound.soundData()->size(), 80u);
    ASSERT_TRUE(sound.amplify(false, std::nullopt, std::nullopt, 2.0f));
    EXPECT_EQ(sound.soundData()->front(), 1.0f);
    // The edits went to a buffer of the container's own, and the outside one was released with its
    // last owner.
    EXPECT_TRUE(watched.expired());
}

TEST(NothingLostInPlaceEdits, AnAmplifyInPlaceLeavesSnapshotsTakenBeforeAlone)
{
    SoundContainer sound = counting(1, 100);
    const float* buffer = sound.soundData()->data();
    ASSERT_TRUE(sound.amplify(false, std::nullopt, std::nullopt, 0.5f));
    EXPECT_EQ(sound.soundData()->data(), buffer);
    const SoundContainer snapshot = sound;
    // The snapshot now shares the buffer, so the same call that worked in place before has to move
    // to a new one.
    ASSERT_TRUE(sound.amplify(false, std::nullopt, std::nullopt, 0.5f));
    EXPECT_NE(sound.soundData()->data(), buffer);
    // Sample 2 was 2.0: the snapshot keeps the first amplification, the sound has both.
    EXPECT_EQ((*snapshot.soundData())[2], 2.0f * 0.5f);
    EXPECT_EQ((*sound.soundData())[2], 2.0f * 0.5f * 0.5f);
}
