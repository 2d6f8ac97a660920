// The samples viewer lists the selection's samples of the first channel (or the highest of each
// window), never reads past that channel, shows the selected row's integer in binary and hex, and
// follows the document's selection.
#include "AppTestSupport.h"

#include "app/AppViews.h"
#include "app/MainMenu.h"
#include "app/SamplesViewer.h"
#include "app/ChildWindowIds.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// 0, 1, 2, … scaled: sample i holds i / 1 000 000, so a row's value tells its index.
std::vector<float> ramp(int64_t count)
{
    // Whole numbers up to 2^24 are exact in a float, so with the 300000 samples used here
    // neighbouring values stay distinct and the ramp rises strictly.
    std::vector<float> v(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        v[size_t(i)] = float(i) / 1e6f;
    return v;
}

// Reduces rows to their sample indices, so that one comparison covers count, order and position.
std::vector<int64_t> sampleNumbers(const std::vector<SamplesViewer::Row>& rows)
{
    std::vector<int64_t> numbers;
    for (const auto& r : rows)
        numbers.push_back(r.sample);
    return numbers;
}

} // namespace

TEST(SamplesViewer, RowsOfTheSelection)
{
    const SoundContainer sound(ramp(300000), 500000);
    // `item` chooses the window: 0 lists single samples, 1 takes windows of 5 and 2 windows of 10.
    // Where `rows` is 0 the -1 in `first` and `last` is only a filler, since the loop skips those
    // checks.
    struct Case {
        const char* name;
        int64_t start;
        std::optional<int64_t> size;
        int item;
        int64_t rows, first, last;
    };
    // A last window that is only partly selected is still read in full. Start 100 and size 95
    // select 100 to 194, yet the tenth window runs from 190 to 199 and yields 199. Only the end of
    // the sound cuts it: from 299990 there is room for two windows of 5, although size 50 would
    // ask for ten.
    const Case cases[] = {
        { "3 samples at 10", 10, 3, 0, 3, 10, 12 },
        { "200 000 samples list 100 000", 0, 200000, 0, 100000, 0, 99999 },
        { "99 999 samples list all", 5, 99999, 0, 99999, 5, 100003 },
        { "no size lists 100 000", 7, std::nullopt, 0, 100000, 7, 100006 },
        { "past the end: up to the last sample", 299990, 50, 0, 10, 299990, 299999 },
        { "size 0", 10, 0, 0, 0, -1, -1 },
        { "start past the end", 400000, 10, 0, 0, -1, -1 },
        { "negative start", -5, 10, 0, 0, -1, -1 },
        // A rising ramp: the highest sample of each window is its last.
        { "windows of 10 over 95 samples", 100, 95, 2, 10, 109, 199 },
        { "windows of 5 at the end stop at the last sample", 299990, 50, 1, 2, 299994, 299999 },
        { "unknown item takes windows of 5", 0, 20, 42, 4, 4, 19 },
    };
    for (const Case& c : cases) {
        const auto rows = SamplesViewer::buildRows(&sound, c.start, c.size, c.item);
        // Has to be an ASSERT: with a wrong count, the reads of the first and last row below could
        // hit an empty list.
        ASSERT_EQ(int64_t(rows.size()), c.rows) << c.name;
        if (rows.empty())
            continue;
        EXPECT_EQ(rows.front().sample, c.first) << c.name;
        EXPECT_EQ(rows.back().sample, c.last) << c.name;
        // Ties the value to the index, so a row with the right number but another sample's value
        // fails.
        EXPECT_FLOAT_EQ(rows.back().documentValue, float(c.last) / 1e6f) << c.name;
    }
    const auto three = SamplesViewer::buildRows(&sound, 10, 3, 0);
    EXPECT_EQ(sampleNumbers(three), (std::vector<int64_t> { 10, 11, 12 }));
    EXPECT_TRUE(SamplesViewer::buildRows(nullptr, 0, 10, 0).empty());

    // Equal values: the first of the window wins.
    const SoundContainer flat(std::vector<float>(100, 0.25f), 500000);
    // 30 samples in windows of 10 give three rows, each naming its window's start because no later
    // sample is higher.
    EXPECT_EQ(sampleNumbers(SamplesViewer::buildRows(&flat, 0, 30, 2)), (std::vector<int64_t> { 0, 10, 20 }));
}

TEST(SamplesViewer, StereoListsTheFirstChannelAndReadsNothingBeyondIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stereo.wav"));
    std::vector<float> interleaved;
    for (int i = 0; i < 1000; ++i) {
        interleaved.push_back(0.1f);
        interleaved.push_back(0.9f); // louder: a window reaching into it would pick it
    }
    apptest::writeWave(path, 500000, 2, interleaved);
    auto loaded = SoundContainer::load(path);
    // std::get throws if the variant holds the other alternative, so a failed load has to end the
    // test here.
    ASSERT_TRUE(std::holds_alternative<SoundContainer>(loaded));
    const SoundContainer& sound = std::get<SoundContainer>(loaded);
    ASSERT_EQ(sound.channelCount(), 2);
    for (int item : { 0, 8 }) {
        // Only samples 995 to 999 remain in the channel while 100 are requested. Both single
        // samples and a window mode have to stop there.
        const auto rows = SamplesViewer::buildRows(&sound, 995, 100, item);
        ASSERT_FALSE(rows.empty());
        for (const auto& r : rows) {
            EXPECT_LT(r.sample, 1000) << item;
            EXPECT_NEAR(r.documentValue, 0.1f, 1e-3) << item;
        }
    }
}

TEST(SamplesViewer, BinaryAndHexOfARow)
{
    // `raw` is the expected integer, and `red` the flag that goes with a negative one. A null
    // `binary` means that neither text is compared for that case.
    struct Case {
        float value;
        int64_t raw;
        const char* binary;
        bool red;
        const char* hex;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Finite values scale by 32768: -0.5 gives -16384 and 0.25 gives 8192, which is 0x2000.
    // 0.99999 comes to 32767.67 and is expected as 32767. NaN counts as 0, and the infinities end
    // at the limits of a 32-bit integer.
    const Case cases[] = {
        { -0.5f, -16384, "1100.0000.0000.0000", true, "0xC000" },
        { 0.25f, 8192, "0010.0000.0000.0000", false, "0x2000" },
        { 0.0f, 0, "0000.0000.0000.0000", false, "0x0000" },
        { 0.99999f, 32767, "0111.1111.1111.1111", false, "0x7FFF" },
        { -1.0f, -32768, "1000.0000.0000.00000", true, "0x10000" }, // 17 digits: sign over full scale
        { nan, 0, "0000.0000.0000.0000", false, "0x0000" },
        { inf, std::numeric_limits<int32_t>::max(), nullptr, false, nullptr },
        { -inf, std::numeric_limits<int32_t>::min(), nullptr, true, nullptr },
    };
    for (const Case& c : cases) {
        const SoundContainer sound(std::vector<float> { c.value }, 500000);
        const auto rows = SamplesViewer::buildRows(&sound, 0, 1, 0);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].rawValue, c.raw) << c.value;
        // Reset for each case, so the flag of an earlier value cannot make this one pass.
        bool red = false;
        const QString binary = SamplesViewer::binaryText(rows[0].rawValue, &red);
        EXPECT_EQ(red, c.red) << c.value;
        if (c.binary) {
            EXPECT_EQ(binary, QString::fromLatin1(c.binary)) << c.value;
            EXPECT_EQ(SamplesViewer::hexText(rows[0].rawValue), QString::fromLatin1(c.hex)) << c.value;
        }
    }
}

TEST(SamplesViewer, WindowFollowsTheDocument)
{
    appviews::registerAppViews();
    std::vector<float> samples = ramp(1000);
    // The only negative sample, so it alone can turn the binary text red and set the minimum.
    samples[20] = -0.5f;
    std::unique_ptr<SoundDocument> doc = SoundDocument::makeFromRecording(samples, 500000);
    doc->makeWindowControllers();
    MainMenu* menu = doc->windowController()->mainMenu();
    menu->validate();
    EXPECT_FALSE(menu->action(MainMenu::Command::ShowSampleViewer)->isEnabled()) << "no selection";

    doc->setSelectionStart(10);
    doc->setSelectionSize(3);
    // The menu's enabled states are checked after an explicit validate(), which is repeated here
    // because the selection has changed since the last one.
    menu->validate();
    ASSERT_TRUE(menu->action(MainMenu::Command::ShowSampleViewer)->isEnabled());
    menu->action(MainMenu::Command::ShowSampleViewer)->trigger();
    // The cast gives null both when no child window was opened and when it has another type.
    auto* viewer = qobject_cast<SamplesViewer*>(doc->childWindow(childwindows::SampleViewer));
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->samplesTableView()->model()->rowCount(), 3);
    EXPECT_EQ(viewer->samplesTableView()->model()->index(0, 0).data().toString(), "10");
    EXPECT_TRUE(viewer->binaryField()->isHidden()) << "no row selected";

    doc->setSelectionSize(15); // "CallSelectionChanged" rebuilds
    // The selection now covers samples 10 to 24, so row 10 exists and stands for sample 20.
    ASSERT_EQ(viewer->tableData().size(), 15u);
    viewer->samplesTableView()->selectRow(10); // sample 20, -0.5
    EXPECT_FALSE(viewer->binaryField()->isHidden());
    EXPECT_EQ(viewer->binaryField()->text(), "1100.0000.0000.0000");
    EXPECT_EQ(viewer->binaryField()->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(viewer->hexField()->text(), "0xC000");
    EXPECT_FLOAT_EQ(viewer->minimum(), -0.5f);
    // Off unless the variable is set. Its value is used as a folder, which must already exist
    // because saving an image creates none; a failed save goes unnoticed.
    if (qEnvironmentVariableIsSet("SONVEXA_TEST_SHOTS")) // to look at the window
        viewer->grab().save(qEnvironmentVariable("SONVEXA_TEST_SHOTS") + QStringLiteral("/samples-viewer.png"));

    // An empty selection also takes the selected row away, so the binary field hides again.
    // Maximum and minimum fall back to 0, while the average of no values is NaN.
    doc->setSelectionSize(0);
    EXPECT_TRUE(viewer->tableData().empty());
    EXPECT_EQ(viewer->maximum(), 0.0f);
    EXPECT_EQ(viewer->minimum(), 0.0f);
    EXPECT_TRUE(std::isnan(viewer->average()));
    EXPECT_EQ(viewer->averageField()->text(), "NaN");
    EXPECT_TRUE(viewer->binaryField()->isHidden());

    doc->setSelectionStart(std::nullopt); // no start: the list stays
    doc->setSelectionStart(0);
    doc->setSelectionSize(40);
    viewer->maxSearchWindowPopup()->setCurrentIndex(2); // windows of 10
    EXPECT_EQ(viewer->tableData().size(), 4u);
    // 40 samples make four windows, and the ramp puts the highest value of the last one, 30 to 39,
    // at its end.
    EXPECT_EQ(viewer->tableData().back().sample, 39);

    doc->close();
}
