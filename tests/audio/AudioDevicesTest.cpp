/*
 * Checks how a list of audio devices becomes the named input and output tables, which sample rates
 * a device offers, and when two device records are equal. A fake enumerator supplies the devices,
 * and each table is built from its list at construction, so the tests change the list and build
 * again.
 */
#include "audio/core/AudioDevices.h"

#include "LiveTestSupport.h"

#include <gtest/gtest.h>

using livetest::FakeEnumerator;

namespace {
// The identifier is made from the number, so every device has one unless a test clears it.
AudioDeviceEnumerator::Device device(const QString& name, uint32_t id, bool in, bool out,
                                     std::vector<std::pair<double, double>> ranges = {})
{
    return {name, id, QStringLiteral("uid-%1").arg(id), in, out, std::move(ranges)};
}
} // namespace

TEST(AudioDevices, SameNamesAndBothDirections)
{
    FakeEnumerator e;
    e.list = {device("X", 1, true, false), device("X", 2, true, false)};
    {
        const AudioDevices devices(e);
        ASSERT_EQ(devices.inputDevices().size(), 2);
        EXPECT_EQ(devices.inputDevices().value("X").deviceID, 1u);
        EXPECT_EQ(devices.inputDevices().value("X-1").deviceID, 2u);
        EXPECT_EQ(devices.inputDevices().value("X-1").name, QStringLiteral("X")) << "the record keeps the plain name";
    }
    e.list.push_back(device("X", 3, true, false));
    {
        const AudioDevices devices(e);
        EXPECT_EQ(devices.inputDevices().size(), 2);
        // The suffix is not counted up: a third "X" takes the key "X-1" again, so device 3
        // displaces device 2 and the table stays at two entries.
        EXPECT_EQ(devices.inputDevices().value("X-1").deviceID, 3u) << "a third replaces the second";
    }
    e.list = {device("Both", 7, true, true), device("", 8, true, true), device("NoUID", 9, true, true)};
    // The helper always fills in an identifier, so it is removed here.
    e.list[2].UID.clear();
    const AudioDevices devices(e);
    EXPECT_TRUE(devices.inputDevices().contains("Both"));
    EXPECT_TRUE(devices.outputDevices().contains("Both"));
    EXPECT_EQ(devices.inputDevices().size(), 1) << "devices without a name or identifier are left out";

    FakeEnumerator none;
    const AudioDevices empty(none);
    EXPECT_TRUE(empty.inputDevices().isEmpty());
    EXPECT_TRUE(empty.outputDevices().isEmpty());
}

TEST(AudioDevices, SampleRatesAreTheMaximaOfTheRanges)
{
    FakeEnumerator e;
    e.list = {device("Mic", 5, true, false, {{44100, 44100}, {48000, 48000}, {8000, 384000}}),
              device("Silent", 6, true, false)};
    // Each range gives its upper end, in the order listed: 8000 to 384000 becomes 384000. A device
    // without ranges and an unknown number both give an empty list.
    EXPECT_EQ(AudioDevices::availableSampleRates(e, 5), (std::vector<double> {44100, 48000, 384000}));
    EXPECT_TRUE(AudioDevices::availableSampleRates(e, 6).empty());
    EXPECT_TRUE(AudioDevices::availableSampleRates(e, 99).empty());
}

TEST(AudioDevices, DeviceIDEqualityAndHash)
{
    const DeviceID a {"A", 1, "u"};
    const DeviceID b {"A", 1, "u"};
    const DeviceID c {"A", 2, "u"};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_FALSE(a == c);
}

