// The marker list of the detail sonagram: files of exactly the coded keys, loading that replaces,
// markers that stay on their samples through new renders, the table's commands, and files that are
// refused with a message naming them.

#include "SonagramViewFixture.h"
#include "framework/ProgressController.h"
#include "framework/core/DocumentJobs.h"
#include "fuzz/tools/HostilePlists.h"
#include "sound/MarkerArchive.h"
#include "sound/PlistCodec.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace detailtest;

namespace {
// Builds a marker the way a stored one looks: points as (sample, kHz) pairs and no corners, since
// view positions come only from a picture. Offset 512 and 93.75 are the FFT size and overlap it
// claims to have been placed with, and a later render is compared against them.
SonagramMarker marker(const QList<QPointF>& sampleFreq, const QString& comment)
{
    SonagramMarker m;
    m.sampleFreq = sampleFreq;
    m.comment = comment;
    m.labelAttach = SonagramMarkerAttach::bottomRight;
    m.lastFFTSize = 512;
    m.lastOverlap = QStringLiteral("93.75");
    return m;
}

// Starts a test with a rendered range and two markers, one of two points and one of three, so that
// tests can tell them apart by comment and by number of corners. The render comes first because
// markers can only be placed in an existing picture.
struct Listed : SonagramFixture {
    Listed()
    {
        render(4564, 15872);
        window->setUserMarkers(std::vector<SonagramMarker> {
            marker({{12500, 62.5}, {14000, 40}}, QStringLiteral("first")),
            marker({{8000, 100}, {9000, 90}, {10000, 80}}, QStringLiteral("second")),
        });
        // The markers were set after the render, so their corners and origins have to be worked
        // out here; the tests read them straight away.
        list()->updateMarkerPositions(true);
    }
    // Looks up the window's current list on every call and checks neither that a list exists nor
    // the index. Tests therefore assert the size first, and copy a value they want to compare
    // after a render or a load.
    const SonagramMarker& at(size_t i) const { return (*window->userMarkers())[i]; }
    void selectFFT(const QString& title)
    {
        // A title that is not in the popup gives index -1, which clears the choice instead of
        // picking a size.
        window->fftSizePopup()->setCurrentIndex(window->fftSizePopup()->findText(title));
    }
};

// Gives a null QVariant when the bytes do not decode; its toList() is an empty list, so a wrong
// file shows up as a wrong size and not as a crash.
QVariant readPlist(const QString& path)
{
    const auto root = plistcodec::decode(testsupport::readBytes(path));
    return root ? *root : QVariant();
}
} // namespace

// Checks the placement arithmetic without a window. Sample 12500 lies 7936 samples after the start
// at 4564, half of the 15872 shown, so x is half of the width 1000. 62.5 kHz is a quarter of 250
// kHz, so y is a quarter of the height 256, which is 64.
TEST(SonagramMarkerListTest, PointsSitOnTheirSamples)
{
    markermath::Frame frame {4564, 15872, 512, 1000, 256, 250};
    EXPECT_NEAR(markermath::viewPoint(QPointF(12500, 62.5), frame)->x(), 500.0, 1e-9);
    EXPECT_NEAR(markermath::viewPoint(QPointF(12500, 62.5), frame)->y(), 64.0, 1e-9);
    // A range of N samples or fewer cannot place points.
    frame.size = 512;
    EXPECT_FALSE(markermath::viewPoint(QPointF(12500, 62.5), frame));

    std::vector<SonagramMarker> markers {marker({{12500, 62.5}}, QStringLiteral("x"))};
    // A corner no calculation would give here, so that the refused reposition can be seen to have
    // left the old value in place.
    markers[0].corners = {QPointF(7, 7)};
    EXPECT_FALSE(markermath::reposition(markers, frame, QStringLiteral("93.75")));
    EXPECT_EQ(markers[0].corners.front(), QPointF(7, 7));
}

// Goes through the three causes of a new picture in turn. Each step compares with positions copied
// before it, because at() would show the moved marker afterwards.
TEST(SonagramMarkerListTest, RendersMoveMarkersOnlyWhenThePictureChanged)
{
    Listed f;
    const QPointF first = f.at(0).origin;
    ASSERT_EQ(f.at(1).corners.size(), 3);

    // Another window function: same FFT size, overlap and range: the points stay.
    f.window->windowFunctionPopup()->setCurrentIndex(2);
    f.window->updateSonagram(); // the document's selection: none, so the whole sound
    // The whole-sound render has to end before the next one starts. The range then goes back to
    // the one Listed used, so the same points must give exactly the same origin again.
    ASSERT_TRUE(waitUntil([&] { return f.window->jobs().runningCount() == 0; }));
    f.render(4564, 15872);
    EXPECT_EQ(f.at(0).origin, first);

    // A new FFT size moves every point of every marker.
    const QList<QPointF> before = f.at(1).corners;
    // The popup alone is not enough for the comparison: render() waits for the new picture, and
    // the markers then carry 1024 as the size they were last placed with.
    f.selectFFT(QStringLiteral("1024"));
    f.render(4564, 15872);
    EXPECT_EQ(f.at(0).lastFFTSize, 1024);
    EXPECT_EQ(f.at(1).lastFFTSize, 1024);
    for (int j = 0; j < 3; ++j)
        EXPECT_NE(f.at(1).corners[j], before[j]) << j;

    // A new range with the same FFT size moves them too.
    const QPointF again = f.at(0).origin;
    f.render(2000, 30000);
    EXPECT_NE(f.at(0).origin, again);
    // The expected place is worked out from the frame the view uses now, so this holds for
    // whatever size the picture has. The label follows the last corner, not the origin.
    const auto frame = f.view()->markerFrame();
    ASSERT_TRUE(frame);
    EXPECT_NEAR(f.at(0).origin.x(), markermath::viewPoint(QPointF(12500, 62.5), *frame)->x(), 1e-9);
    EXPECT_EQ(f.at(0).labelPosition, f.at(0).corners.back());
}

// A QVariantMap returns its keys sorted, so the expected list has to be in alphabetical order.
// Corners and the label layer are not among the keys; they depend on the picture and are worked
// out again after loading.
TEST(SonagramMarkerListTest, FilesHoldExactlyTheCodedKeys)
{
    Listed f;
    const QString path = f.dir.filePath(QStringLiteral("two.markers"));
    ASSERT_TRUE(f.list()->writeMarkers(path));
    EXPECT_TRUE(testsupport::readBytes(path).startsWith("bplist00"));
    const QVariantList root = readPlist(path).toList();
    ASSERT_EQ(root.size(), 2);
    for (const QVariant& entry : root)
        EXPECT_EQ(entry.toMap().keys(),
            (QStringList {"comment", "labelAttach", "labelOrientationRight", "labelPosition",
                "lastFFTSize", "lastOverlap", "origin", "sampleFreq"}));

    // Nothing written before any marker; an empty array after the only one was deleted.
    SonagramFixture empty;
    const QString none = empty.dir.filePath(QStringLiteral("none.markers"));
    // No list at all and an empty list are different states: the first refuses to write and
    // creates no file, the second writes an array of no entries.
    EXPECT_FALSE(empty.list()->writeMarkers(none));
    EXPECT_FALSE(QFile::exists(none));
    empty.window->setUserMarkers(
        std::vector<SonagramMarker> {marker({{100, 10}}, QStringLiteral("only"))});
    // The markers were set behind the table's back, so the table is filled before its row 0 can be
    // selected; deleting works on the selected row.
    empty.list()->reloadTable();
    empty.list()->markerTable()->selectRow(0);
    empty.list()->deleteSelectedMarker();
    ASSERT_TRUE(empty.window->userMarkers());
    EXPECT_TRUE(empty.window->userMarkers()->empty());
    ASSERT_TRUE(empty.list()->writeMarkers(none));
    EXPECT_EQ(readPlist(none).toList().size(), 0);
}

// Starts from two markers and loads a file with one, so an appended list would show as three. The
// label's width follows the comment: "loaded" has 6 characters, 6 × 9 = 54.
TEST(SonagramMarkerListTest, LoadingReplacesTheMarkers)
{
    Listed f;
    const QString path = f.dir.filePath(QStringLiteral("one.markers"));
    ASSERT_TRUE(markerarchive::write(path,
        std::vector<SonagramMarker> {
            marker({{12500, 62.5}, {13000, 50}}, QStringLiteral("loaded"))}));
    QString error;
    ASSERT_TRUE(f.list()->readMarkers(path, &error)) << error.toStdString();
    ASSERT_EQ(f.window->userMarkers()->size(), 1u);
    const SonagramMarker& m = f.at(0);
    EXPECT_EQ(m.comment, QStringLiteral("loaded"));
    EXPECT_EQ(m.corners.size(), 2);
    // The label of a loaded marker at its last point, 9 points per character and 18 high.
    EXPECT_EQ(m.labelLayer.frame, QRectF(m.corners.back(), QSizeF(54, 18)));
    EXPECT_EQ(f.list()->markerTable()->rowCount(), 1);
    EXPECT_EQ(f.list()->markerTable()->item(0, 0)->text(), QStringLiteral("loaded"));
}

// Every case goes through the same readMarkers call on one window, so each also shows that the
// refusals before it left the two markers untouched.
TEST(SonagramMarkerListTest, BadFilesAreRefusedWithTheirName)
{
    Listed f;
    // Starts from a valid encoded marker, so that each broken file differs from a good one in a
    // single entry.
    auto dictionary = [](const SonagramMarker& m) { return QVariant(m.encode()); };
    QVariantMap noComment = dictionary(marker({{1, 1}}, QStringLiteral("a"))).toMap();
    noComment.remove(QStringLiteral("comment"));
    QVariantMap badCorner = dictionary(marker({{1, 1}}, QStringLiteral("a"))).toMap();
    // The corners are numbered 0 to 3, so 4 is the first value out of range.
    badCorner[QStringLiteral("labelAttach")] = qlonglong(4);
    SonagramMarker infinite
        = marker({{std::numeric_limits<double>::infinity(), 1}}, QStringLiteral("a"));

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"text.markers", QByteArray("not a property list")},
        {"missing.markers",
            plistcodec::encode(QVariantList {noComment}, plistcodec::Format::Binary)},
        {"corner.markers",
            plistcodec::encode(QVariantList {badCorner}, plistcodec::Format::Binary)},
        {"infinite.markers", markerarchive::encode(std::vector<SonagramMarker> {infinite})},
    };
    for (const Case& c : cases) {
        const QString path = f.dir.filePath(QString::fromLatin1(c.name));
        testsupport::writeBytes(path, c.bytes);
        QString error;
        EXPECT_FALSE(f.list()->readMarkers(path, &error)) << c.name;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.name))) << error.toStdString();
        // Stops the test here if the list changed, since the next line indexes into it unchecked.
        ASSERT_EQ(f.window->userMarkers()->size(), 2u) << c.name;
        EXPECT_EQ(f.at(0).comment, QStringLiteral("first"));
    }
    // Absurdly many points are refused as well.
    const std::vector<SonagramMarker> many {
        marker({{1, 1}, {2, 1}}, QStringLiteral("a")), marker({{3, 1}}, QStringLiteral("b"))};
    // The limit counts the points of all markers together and is itself still allowed: 2 + 1 = 3
    // passes a limit of 3. With a limit of 2 neither marker alone is over it, only their sum.
    EXPECT_FALSE(markermath::implausible(many, 3));
    EXPECT_TRUE(markermath::implausible(many, 2));
}

TEST(NothingLostLargeListsReadBehindASheet, ALargeSonagramMarkerListLoadsWhileTheEventLoopTurns)
{
    // Markers with comments of their own, past the size read in a job.
    std::vector<SonagramMarker> many;
    // Each comment has more than 400 characters, so 3000 of them come to over 1.2 million
    // characters. The running number keeps the comments distinct, so an encoder that stores equal
    // strings once cannot shrink the file.
    for (int k = 0; k < 3000; ++k)
        many.push_back(marker({{double(5000 + k), 60}},
            QStringLiteral("call %1 ").arg(k) + QString(400, QLatin1Char('x'))));
    const struct {
        const char* name;
        QByteArray bytes;
        bool read;
    } cases[] = {
        {"many.markers", markerarchive::encode(many), true},
        {"bomb.markers", hostileplists::referenceBomb(2'000'000), false},
    };
    // Matches the message as well as the type, so a progress sheet of some other work does not
    // count.
    const auto sheetShows = [](QWidget& over) {
        for (auto* sheet : over.findChildren<ProgressController*>())
            if (sheet->isVisible() && sheet->message() == QStringLiteral("Opening markers ..."))
                return true;
        return false;
    };
    // Holding is switched for the whole process, so the destructor has to lift it even when a
    // failed ASSERT leaves the test early; otherwise later tests would wait for jobs that never
    // start.
    struct Held {
        Held() { DocumentJobs::holdNewJobs(true); }
        ~Held() { DocumentJobs::holdNewJobs(false); }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the premise of the test: a smaller file would be read at once and the sheet would
        // never be due.
        ASSERT_GE(c.bytes.size(), SonagramMarkerList::backgroundReadMinimumBytes);
        Listed f;
        const QString path = f.dir.filePath(QString::fromLatin1(c.name));
        testsupport::writeBytes(path, c.bytes);
        // Taken only after Listed has finished its own render, so the read is the job being held.
        // Being declared after the fixture, it is also released before the window is deleted.
        auto held = std::make_unique<Held>();
        QString error;
        // True means only that the read has begun. The bad file returns true as well; its refusal
        // comes later in a message box, not through the error text.
        EXPECT_TRUE(f.list()->readMarkers(path, &error));
        // Back in the event loop with the read held: the sheet shows, the markers stay.
        EXPECT_GT(DocumentJobs::heldJobCount(), 0u);
        EXPECT_TRUE(sheetShows(*f.window));
        EXPECT_EQ(f.window->userMarkers()->size(), 2u);
        // Lets the read run. The sheet going away is the sign that it has ended, for good and bad
        // files alike.
        held.reset();
        EXPECT_TRUE(waitUntil([&] { return !sheetShows(*f.window); }));
        if (c.read) {
            ASSERT_EQ(f.window->userMarkers()->size(), many.size());
            EXPECT_EQ(f.at(2999).comment, many.back().comment);
            EXPECT_EQ(f.list()->markerTable()->rowCount(), int(many.size()));
        } else {
            ASSERT_EQ(f.window->userMarkers()->size(), 2u);
            EXPECT_EQ(f.at(0).comment, QStringLiteral("first"));
            QString told;
            // The box may come up after the sheet has gone, so the text is polled for and copied
            // while the box is visible.
            EXPECT_TRUE(waitUntil([&] {
                for (auto* box : f.window->findChildren<QMessageBox*>())
                    if (box->isVisible())
                        told = box->text();
                return !told.isEmpty();
            }));
            EXPECT_TRUE(told.startsWith(QStringLiteral("“bomb.markers” is not a marker list.")))
                << told.toStdString();
        }
    }
}

// The commands come in two kinds: comment and delete act on the selected row, while corner and
// orientation act on the row passed to them. The order matters, since each step builds on the
// names and selection left by the one before.
TEST(SonagramMarkerListTest, TableCommandsOnTheSelectedMarker)
{
    Listed f;
    f.list()->reloadTable();
    QTableWidget* table = f.list()->markerTable();
    ASSERT_EQ(table->rowCount(), 2);
    // The popover itself need not be on screen: isVisibleTo asks whether the field would show if
    // its popover did.
    EXPECT_FALSE(f.list()->markerHelpField()->isVisibleTo(f.list()->markerPopover()));

    // Without a selected row: the comment stays, delete beeps and keeps both.
    f.list()->markerField()->setText(QStringLiteral("ignored"));
    f.list()->saveMarkerText();
    f.list()->deleteSelectedMarker();
    EXPECT_EQ(f.window->userMarkers()->size(), 2u);
    EXPECT_EQ(f.at(0).comment, QStringLiteral("first"));

    table->selectRow(1);
    EXPECT_EQ(f.list()->markerField()->text(), QStringLiteral("second"));
    EXPECT_TRUE(f.list()->markerHelpField()->isVisibleTo(f.list()->markerPopover()));
    f.list()->markerField()->setText(QStringLiteral("renamed"));
    f.list()->saveMarkerText();
    EXPECT_EQ(f.at(1).comment, QStringLiteral("renamed"));

    // Corners by the row's popup; an index outside 0 … 3 changes nothing.
    auto* corner = qobject_cast<QComboBox*>(table->cellWidget(0, 1));
    ASSERT_NE(corner, nullptr);
    // Index 2 is bottomRight, which marker() gave to every marker; the popup's indexes are the
    // corner numbers.
    EXPECT_EQ(corner->currentIndex(), 2);
    // With nothing selected, the next calls can only find their marker by the row argument.
    table->clearSelection();
    f.list()->updateAttachment(0, 1);
    EXPECT_EQ(f.at(0).labelAttach, SonagramMarkerAttach::topRight);
    f.list()->updateAttachment(0, 7);
    EXPECT_EQ(f.at(0).labelAttach, SonagramMarkerAttach::topRight);
    f.list()->updateOrientation(0, 1);
    EXPECT_TRUE(f.at(0).labelOrientationRight);

    table->selectRow(0);
    f.list()->deleteSelectedMarker();
    // Row 0 is gone, so the former second marker has moved up to index 0 under its new comment.
    ASSERT_EQ(f.window->userMarkers()->size(), 1u);
    EXPECT_EQ(f.at(0).comment, QStringLiteral("renamed"));
}

// A sound without a path gives no suggestion. With one, the folder and name stay and the extension
// is dropped, leaving the panel to work from "bat" rather than "bat.wav".
TEST(SonagramMarkerListTest, SavePanelStartsBesideTheSound)
{
    SonagramFixture f;
    EXPECT_EQ(f.list()->suggestedPath(), QString());
    f.source.setPath(QStringLiteral("/data/night/bat.wav"));
    EXPECT_EQ(f.list()->suggestedPath(), QStringLiteral("/data/night/bat"));
}
