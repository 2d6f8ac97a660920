// The manual call sheet driven as a user drives it: the strip around the selection, marks set by
// clicks, a course laid and dragged, and the record Add builds; and what the sheet looks like.
#include "AddCallTestSupport.h"

#include "sound/FFTAnalyzer.h"
#include "tools/core/AddCallGeometry.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

using addcalltest::OpenSheet;
using Mode = AddCallCourse::drawModes;

namespace {

// Picks a course as a user would. Setting the index alone does not emit activated(), which
// QComboBox keeps for user choices, so the helper emits it, also when the index was already the
// current one. The enum values serve as pop-up rows, so the two orders must stay the same.
void chooseCourse(OpenSheet& s, Mode mode)
{
    s.sheet->interpolationPopup()->setCurrentIndex(int(mode));
    emit s.sheet->interpolationPopup()->activated(int(mode));
}

// toFloat() reads the C locale and gives 0 for text that is no number, so an empty field or a
// decimal comma shows up as 0.
float field(const QLineEdit* f)
{
    return f->text().toFloat();
}

} // namespace

TEST(AddCallSheet, StripAroundTheSelection)
{
    struct Case {
        const char* name;
        int64_t count, start, size;
        int64_t stripStart, stripSize;
    };
    // The strip starts 1024 samples before the selection and is 4096 longer than it, cut to the
    // sound. With a start of 500, 524 of the lead-in samples fall before zero: the strip starts at
    // 0 and is 2000 + 4096 + 524 = 6620 long. With a start of 95000, 93976 + 7096 would pass
    // 100000, so 6024 samples are left.
    const Case cases[] = {
        {"500 samples in", 100000, 500, 2000, 0, 2000 + 4620},
        {"ending near the end", 100000, 95000, 3000, 93976, 100000 - 93976},
        {"reaching past the end", 100000, 99000, 5000, 97976, 100000 - 97976},
        {"a few samples", 100000, 20000, 3, 18976, 4099},
        {"an overlap of 1", 100000, 20000, 16384 - 4096, 18976, 16384},
    };
    for (const Case& c : cases) {
        OpenSheet s(addcalltest::toneSound(500000, c.count), c.start, c.size);
        EXPECT_EQ(s.sheet->startInSamples(), c.stripStart) << c.name;
        EXPECT_EQ(s.sheet->sizeInSamples(), c.stripSize) << c.name;
        // Only the strip is cut to the sound. The call keeps the selection as given, so the case
        // reaching past the end still reports 5000 samples although its strip holds 2024.
        EXPECT_EQ(s.sheet->callStart(), c.start) << c.name;
        EXPECT_EQ(s.sheet->callSize(), c.size) << c.name;
        const double w = s.view().width();
        // The frame is cut to whole points, not rounded. On an 800-point strip the three-sample
        // case gives x = 800 × 1024 / 4099 = 199.85, so 199, and a width of 0.59, so 0, while the
        // call itself keeps its three samples.
        const float x = float(w) * float(c.start - c.stripStart) / float(c.stripSize);
        const float width = float(w) * float(c.size) / float(c.stripSize);
        EXPECT_EQ(s.view().callRangeLayer()->frame(),
            QRectF(std::trunc(x), -1, std::trunc(width), s.view().height() + 2))
            << c.name;
        EXPECT_FALSE(s.view().sonaLayer()->contents().isNull()) << c.name;
    }
}

TEST(AddCallSheet, NoSelectionLeavesTheStripEmpty)
{
    OpenSheet s(addcalltest::toneSound(500000, 50000), std::nullopt, std::nullopt);
    EXPECT_TRUE(s.view().sonaLayer()->contents().isNull());
    EXPECT_EQ(s.sheet->sizeInSamples(), 0);
    EXPECT_EQ(s.sheet->callSize(), 0);
}

TEST(AddCallSheet, SecondChannelShowsItsOwnSamples)
{
    // Channel 0 silent, channel 1 the tone.
    const int64_t n = 60000;
    SoundContainer tone = addcalltest::toneSound(500000, n);
    // The samples are planar: all of channel 0 comes first, then all of channel 1. Taking the
    // strip from the start of the buffer would therefore show silence.
    std::vector<float> samples(size_t(n), 0.0f);
    samples.insert(samples.end(), tone.soundData()->begin(), tone.soundData()->end());
    SoundContainer stereo = toolstest::planarSound(samples, 500000, 2);
    stereo.setActiveChannel(1);
    OpenSheet s(stereo, 20000, 2000);
    EXPECT_EQ(s.sheet->startInSamples(), 20000 - 1024); // counted within the channel
    const QImage strip = s.view().sonaLayer()->contents();
    ASSERT_FALSE(strip.isNull());
    // The reference is computed from channel 1 alone. Whole images are compared, so the range, the
    // window, the overlap and the settings given here must stay the same as those the sheet uses.
    const QImage second
        = FFTAnalyzer().displaySonagram(stereo.channel(1), 20000 - 1024, 2000 + 4096, 1024, 6,
            addcall::stripOverlap(2000 + 4096, s.view().width()), SonagramSettings {});
    EXPECT_EQ(strip, second);

    s.click(Qt::LeftButton, QPointF(300, 100));
    s.click(Qt::RightButton, QPointF(500, 120));
    s.sheet->addCall();
    const auto& record = *s.sheet->newCallMeasurements();
    // The click at 300 lies 6096 × 300 / 800 = 2286 samples into the strip, so the record starts
    // at 21262, again counted within the channel.
    EXPECT_EQ(record.value("Startsample"), float(18976 + int64_t(6096 * 300 / 800)));
}

TEST(AddCallSheet, ExpandedRecordingFieldsAndTimes)
{
    // 44.1 kHz, ten times expanded: 441 000 samples a second of real time.
    OpenSheet s(addcalltest::toneSound(44100, 100000, 10), 30000, 4410);
    const double h = s.view().height();
    s.click(Qt::LeftButton, QPointF(200, h / 2));
    // The height of the view spans 0 to half the real sample rate, here 220.5 kHz, so a click at
    // mid-height reads 110.25. A quarter of the height is 55.125, which the field shows with two
    // decimals as 55.13.
    EXPECT_EQ(s.sheet->startFreqField()->text(), QStringLiteral("110.25"));
    EXPECT_FALSE(s.sheet->addCallButton()->isEnabled());
    s.click(Qt::RightButton, QPointF(400, h / 4));
    EXPECT_FLOAT_EQ(field(s.sheet->endFreqField()), 55.13f);
    EXPECT_TRUE(s.sheet->addCallButton()->isEnabled());
    EXPECT_TRUE(s.sheet->interpolationPopup()->isEnabled());

    // Each end is cut to a whole sample by itself and the size is their difference. The start is
    // 28976 + 2126 (from 2126.5) and the end 28976 + 4253, so the size is 2127; cutting the width
    // of 2126.5 instead would give 2126.
    const int64_t start = s.sheet->callStart();
    const int64_t size = s.sheet->callSize();
    EXPECT_EQ(start, 28976 + int64_t(8506 * 200 / 800));
    EXPECT_EQ(size, 28976 + int64_t(8506 * 400 / 800) - start);
    s.sheet->addCall();
    EXPECT_EQ(s.sheet->returnCode(), 0);
    const CallMeasurements::Values& r = *s.sheet->newCallMeasurements();
    EXPECT_FLOAT_EQ(r.value("Start"), float(start / 441000.0 * 1000));
    EXPECT_FLOAT_EQ(r.value("Size"), float(size / 441000.0 * 1000));
    EXPECT_FLOAT_EQ(r.value("SFreq"), 110.25f);
    // Without a course the curve runs straight from the start mark (110.25 kHz) to the end mark.
    ASSERT_TRUE(r.contains("Freq1"));
    // Freq1 is read 0.1 ms into the call, already a little down the falling line, so it must lie
    // strictly between the two marks and not equal the start frequency.
    EXPECT_LT(r.value("Freq1"), 110.25f);
    EXPECT_GT(r.value("Freq1"), 55.13f);
    EXPECT_FLOAT_EQ(r.value("Time1"), 0.1f);
}

TEST(AddCallSheet, ClicksSetStartAndEnd)
{
    OpenSheet s(addcalltest::toneSound(500000, 100000), 30000, 4000);
    const QRectF initial = s.view().callRangeLayer()->frame();
    // The end first: the start then moves, the end stays where it was put.
    s.click(Qt::RightButton, QPointF(600, 90));
    // The end is compared as start plus size because the sheet stores no end of its own in these
    // getters: moving the start has to change both values to hold the end at 28976 + 6072 = 35048.
    const int64_t end = s.sheet->callStart() + s.sheet->callSize();
    EXPECT_EQ(end, 28976 + int64_t(8096 * 600 / 800));
    EXPECT_EQ(s.view().callRangeLayer()->frame().right(), 600);
    s.click(Qt::LeftButton, QPointF(100, 30));
    EXPECT_EQ(s.sheet->callStart(), 28976 + int64_t(8096 * 100 / 800));
    EXPECT_EQ(s.sheet->callStart() + s.sheet->callSize(), end);
    EXPECT_EQ(s.view().callRangeLayer()->frame(), QRectF(100, -1, 500, initial.height()));
    EXPECT_EQ(s.centre(s.view().startMarker()), QPointF(100, 30));
    EXPECT_EQ(s.centre(s.view().endMarker()), QPointF(600, 90));

    // Shift moves only the range.
    const QString startText = s.sheet->startFreqField()->text();
    const QString endText = s.sheet->endFreqField()->text();
    // The order matters: 150 lies before the current end at 600, and 650 after the new start, so
    // both clicks are accepted. They are made at a height of 250, far from the marks at 30 and 90,
    // so a frequency that followed them would show.
    s.click(Qt::LeftButton, QPointF(150, 250), Qt::ShiftModifier);
    s.click(Qt::RightButton, QPointF(650, 250), Qt::ShiftModifier);
    EXPECT_EQ(s.view().callRangeLayer()->frame(), QRectF(150, -1, 500, initial.height()));
    EXPECT_EQ(s.sheet->callStart(), 28976 + int64_t(8096 * 150 / 800));
    EXPECT_EQ(s.sheet->callSize(), 28976 + int64_t(8096 * 650 / 800) - s.sheet->callStart());
    EXPECT_EQ(s.sheet->startFreqField()->text(), startText);
    EXPECT_EQ(s.sheet->endFreqField()->text(), endText);
    EXPECT_EQ(s.centre(s.view().startMarker()), QPointF(100, 30));
    EXPECT_EQ(s.centre(s.view().endMarker()), QPointF(600, 90));

    // An end before the start, or a start after the end, is refused: nothing changes.
    const QRectF before = s.view().callRangeLayer()->frame();
    const int64_t startBefore = s.sheet->callStart();
    const int64_t sizeBefore = s.sheet->callSize();
    // The range now runs from 150 to 650, so an end at 20 and a start at 700 would each turn it
    // round. The texts and marks are checked too, since a refused click must not move them either.
    s.click(Qt::RightButton, QPointF(20, 200));
    s.click(Qt::LeftButton, QPointF(700, 200));
    EXPECT_EQ(s.view().callRangeLayer()->frame(), before);
    EXPECT_EQ(s.sheet->callStart(), startBefore);
    EXPECT_EQ(s.sheet->callSize(), sizeBefore);
    EXPECT_EQ(s.sheet->startFreqField()->text(), startText);
    EXPECT_EQ(s.sheet->endFreqField()->text(), endText);
    EXPECT_EQ(s.centre(s.view().startMarker()), QPointF(100, 30));
    EXPECT_EQ(s.centre(s.view().endMarker()), QPointF(600, 90));

    // A mark outside the view is held at its edge.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(120, -40), QPointF(120, -40),
        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The release is sent directly, without a press, and is enough to set the mark. Widget
    // coordinates run downwards, so -40 is above the top edge; the layers count upwards, so the
    // mark is held at y = height, which is 250 kHz here.
    QApplication::sendEvent(&s.view(), &release);
    EXPECT_EQ(s.centre(s.view().startMarker()), QPointF(120, s.view().height()));
    EXPECT_FLOAT_EQ(field(s.sheet->startFreqField()), 250.0f);
}

TEST(AddCallSheet, CourseOfAFiveHundredSampleCall)
{
    // 500 kHz: 10 000 samples a 20 ms strip; the call 10 000 … 10 505.
    OpenSheet s(addcalltest::toneSound(500000, 100000), 10000, 500);
    ASSERT_EQ(s.sheet->sizeInSamples(), 4596);
    s.click(Qt::LeftButton, QPointF(179, 60));
    s.click(Qt::RightButton, QPointF(267, 240));
    // Both ends are cut to whole samples: 179 / 800 × 4596 = 1028.4 gives 1028 and 267 / 800 ×
    // 4596 = 1533.9 gives 1533, hence 505 samples.
    ASSERT_EQ(s.sheet->callStart(), 8976 + 1028);
    ASSERT_EQ(s.sheet->callSize(), 505);

    chooseCourse(s, Mode::line);
    ASSERT_TRUE(s.view().interpolationActive());
    EXPECT_TRUE(s.view().callRangeLayer()->isHidden());
    EXPECT_FALSE(s.view().magnifyLayer()->isHidden());
    s.sheet->addCall();
    const CallMeasurements::Values& r = *s.sheet->newCallMeasurements();
    // The expected curve runs between the uncut mark positions, 505.56 samples apart, not between
    // the whole samples of the record.
    const double N = 179.0 / 800 * 4596, O = 267.0 / 800 * 4596;
    // The time is summed in float on purpose of the exact comparison below: 0.1f added repeatedly
    // does not give the same bits as a product, and ten additions end slightly above 1.
    float time = 0.1f;
    for (int i = 1; i <= 10; ++i) {
        const QString n = QString::number(i);
        ASSERT_TRUE(r.contains("Freq" + n)) << i;
        // At 500 kHz a step of 0.1 ms is 50 samples. For i = 1 the height is 60 + 180 × 50 /
        // 505.56 = 77.8 points, which on a view 300 points high and 250 kHz tall is 64.8 kHz.
        const double height = 60 + 180 * (50.0 * i) / (O - N);
        EXPECT_NEAR(r.value("Freq" + n), height / 300 * 250, 1e-3) << i;
        EXPECT_EQ(r.value("Time" + n), time) << i;
        time += 0.1f;
    }
    // The tenth value lies 500 samples into the call of 505; an eleventh would need 550 and so has
    // to be absent.
    EXPECT_FALSE(r.contains("Freq11"));
    EXPECT_NEAR(r.value("Time10"), 1.0f, 1e-5f);
}

TEST(AddCallSheet, CubicHandlesAndDragging)
{
    OpenSheet s(addcalltest::toneSound(500000, 100000), 30000, 4000);
    chooseCourse(s, Mode::cubic); // no marks yet: the beep, nothing shown
    EXPECT_FALSE(s.view().interpolationActive());
    EXPECT_TRUE(s.view().interpolationLayers().empty());

    s.click(Qt::LeftButton, QPointF(100, 100));
    s.click(Qt::RightButton, QPointF(400, 250));
    chooseCourse(s, Mode::cubic);
    const auto& layers = s.view().interpolationLayers();
    ASSERT_EQ(layers.size(), 3u);
    // The line from (100, 100) to (400, 250) is divided in thirds, each 100 wide and 50 high. The
    // start mark is no course point, so three layers hold the ends of the three segments and the
    // last sits on the end mark.
    const QPointF points[] = {{200, 150}, {300, 200}, {400, 250}};
    for (size_t k = 0; k < 3; ++k) {
        const QPointF prev = k == 0 ? QPointF(100, 100) : points[k - 1];
        EXPECT_EQ(s.centre(layers[k].point), points[k]);
        // The handles sit at a quarter and half of the segment's width, 8 points below and above
        // its mid-height. For the first segment that is (125, 117) and (150, 133), which keeps
        // them apart from each other and from the points.
        EXPECT_EQ(s.centre(layers[k].controlPoint1), QPointF(prev.x() + 25, prev.y() + 25 - 8));
        EXPECT_EQ(s.centre(layers[k].controlPoint2), QPointF(prev.x() + 50, prev.y() + 25 + 8));
    }

    // Clicks are ignored while the course is shown.
    const int64_t start = s.sheet->callStart();
    s.click(Qt::LeftButton, QPointF(50, 50));
    EXPECT_EQ(s.sheet->callStart(), start);

    // A middle point changes only the course.
    const int64_t size = s.sheet->callSize();
    s.drag(points[1], QPointF(310, 120));
    EXPECT_EQ(s.centre(layers[1].point), QPointF(310, 120));
    EXPECT_EQ(s.sheet->callSize(), size);
    EXPECT_EQ(s.centre(s.view().endMarker()), points[2]);

    // The last point takes the end mark, the end frequency and the size along.
    s.drag(points[2], QPointF(500, 150));
    EXPECT_EQ(s.centre(layers[2].point), QPointF(500, 150));
    EXPECT_EQ(s.centre(s.view().endMarker()), QPointF(500, 150));
    // The end becomes 28976 + 5060 = 34036 while the start stays at 29988, so the call grows to
    // 4048 samples.
    EXPECT_EQ(s.sheet->callSize(), 28976 + int64_t(8096 * 500 / 800) - start);
    EXPECT_EQ(s.view().callRangeLayer()->frame().right(), 500);
    EXPECT_FLOAT_EQ(field(s.sheet->endFreqField()), 125.0f);

    // Another kind rebuilds the course from the marks.
    chooseCourse(s, Mode::quadratic);
    ASSERT_EQ(s.view().interpolationLayers().size(), 3u);
    // The new course ends at the dragged position, not at the first click of (400, 250), because
    // the drag moved the end mark too. A quadratic segment has one handle, so the second is null.
    EXPECT_EQ(s.centre(s.view().interpolationLayers()[2].point), QPointF(500, 150));
    EXPECT_FALSE(s.view().interpolationLayers()[0].controlPoint2);

    // Delete Marks: no course, no marks, empty fields; the range and Add stay.
    s.sheet->deleteMarkers();
    EXPECT_FALSE(s.view().interpolationActive());
    EXPECT_TRUE(s.view().interpolationLayers().empty());
    EXPECT_TRUE(s.view().startMarker()->isHidden());
    EXPECT_TRUE(s.view().endMarker()->isHidden());
    EXPECT_TRUE(s.sheet->startFreqField()->text().isEmpty());
    EXPECT_TRUE(s.sheet->addCallButton()->isEnabled());
    EXPECT_EQ(s.sheet->callStart(), start);
}

TEST(AddCallSheet, PointerAndMagnifier)
{
    OpenSheet s(addcalltest::toneSound(500000, 100000), 30000, 4000);
    // Without a course the pointer changes nothing.
    s.move(QPointF(200, 200));
    EXPECT_TRUE(s.view().magnifyLayer()->contents().isNull());
    EXPECT_EQ(s.view().cursor().shape(), Qt::CrossCursor);

    s.click(Qt::LeftButton, QPointF(100, 100));
    s.click(Qt::RightButton, QPointF(400, 250));
    chooseCourse(s, Mode::line);
    s.move(QPointF(200, 150)); // over the first point
    EXPECT_EQ(s.view().cursor().shape(), Qt::PointingHandCursor);
    const QImage magnified = s.view().magnifyLayer()->contents();
    ASSERT_EQ(magnified.size(), QSize(60, 60));
    // The point's red plus at the middle of the magnifier.
    EXPECT_EQ(magnified.pixelColor(30, 30).red(), 255);
    // At x = 250 the line runs at y = 175, so this position is well away from the course points
    // and the hand must give way to the cross.
    s.move(QPointF(250, 60));
    EXPECT_EQ(s.view().cursor().shape(), Qt::CrossCursor);
}

TEST(AddCallSheet, InterpolateButtonLaysTheCourseAfresh)
{
    // Interpolate clicked after the marks: the kind the pop-up shows is laid from the marks in
    // thirds, also when it was never chosen (the sheet opens on Lines), and a dragged middle point
    // goes back into line; with no course chosen none appears.
    struct Case {
        std::optional<Mode> chosen;
        bool course;
    };
    // An empty choice leaves the pop-up untouched, which differs from choosing Lines: no
    // activated() has reached the sheet before the button is clicked.
    const Case cases[] = {{std::nullopt, true}, {Mode::line, true}, {Mode::cubic, true},
        {Mode::quadratic, true}, {Mode::none, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen ? int(*c.chosen) : -1);
        OpenSheet s(addcalltest::toneSound(500000, 100000), 30000, 4000);
        QPushButton* button = s.sheet->interpolateButton();
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), QStringLiteral("Interpolate"));
        // Without both marks there is nothing to lay a course between.
        EXPECT_FALSE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(s.view().interpolationActive());

        s.click(Qt::LeftButton, QPointF(100, 100));
        s.click(Qt::RightButton, QPointF(400, 250));
        ASSERT_TRUE(button->isEnabled());
        if (c.chosen)
            chooseCourse(s, *c.chosen);
        // Dragging first makes the check below meaningful: a button that merely kept the existing
        // course would leave the middle point at (310, 120) instead of (300, 200). Without a
        // choice no course is shown yet, so there is nothing to drag.
        if (c.chosen && c.course) {
            ASSERT_EQ(s.view().interpolationLayers().size(), 3u);
            s.drag(QPointF(300, 200), QPointF(310, 120));
            ASSERT_EQ(s.centre(s.view().interpolationLayers()[1].point), QPointF(310, 120));
        }
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(s.view().interpolationActive(), c.course);
        if (!c.course) {
            EXPECT_TRUE(s.view().interpolationLayers().empty());
            continue;
        }
        const auto& layers = s.view().interpolationLayers();
        ASSERT_EQ(layers.size(), 3u);
        const QPointF points[] = {{200, 150}, {300, 200}, {400, 250}};
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(s.centre(layers[k].point), points[k]) << k;
        EXPECT_EQ(s.centre(s.view().endMarker()), points[2]);
    }
}

TEST(AddCallSheet, KeysAndCancel)
{
    {
        OpenSheet s(addcalltest::toneSound(500000, 100000), 30000, 4000);
        QSignalSpy ended(s.sheet.get(), &QZAddCall::sheetEnded);
        s.sheet->activateWindow();
        s.sheet->startFreqField()->setFocus();
        // The key goes to the widget that has the focus, as typing does, so this covers Return
        // pressed inside a field. While Add is disabled it must not end the sheet.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // Add is not enabled yet
        EXPECT_EQ(ended.count(), 0);
        s.click(Qt::LeftButton, QPointF(100, 100));
        s.click(Qt::RightButton, QPointF(400, 250));
        s.sheet->startFreqField()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(ended.count(), 1);
        // The first argument of the signal tells how the sheet ended: 0 after Add, 1 after Escape,
        // which leaves no record.
        EXPECT_EQ(ended.at(0).at(0).toInt(), 0);
        EXPECT_TRUE(s.sheet->newCallMeasurements());
        EXPECT_FALSE(s.sheet->isVisible());
    }
    {
        OpenSheet s(addcalltest::toneSound(500000, 100000), 30000, 4000);
        QSignalSpy ended(s.sheet.get(), &QZAddCall::sheetEnded);
        s.sheet->endFreqField()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_EQ(ended.count(), 1);
        EXPECT_EQ(ended.at(0).at(0).toInt(), 1);
        EXPECT_FALSE(s.sheet->newCallMeasurements());
    }
}

TEST(AddCallSheet, WhatItShows)
{
    OpenSheet s(addcalltest::toneSound(500000, 100000), 30000, 4000);
    s.click(Qt::LeftButton, QPointF(100, 100));
    s.click(Qt::RightButton, QPointF(400, 250));
    chooseCourse(s, Mode::cubic);
    s.move(QPointF(300, 200));
    const QImage shot = s.view().grab().toImage();
    // The pictures are written only on request, and the checks below do not depend on whether
    // saving worked.
    if (qEnvironmentVariableIsSet("SONVEXA_SCREENSHOTS")) {
        const QString folder = qEnvironmentVariable("SONVEXA_SCREENSHOTS");
        shot.save(folder + QStringLiteral("/addcall.png"));
        s.sheet->grab().save(folder + QStringLiteral("/addcall-sheet.png"));
    }
    const int h = s.view().height();
    // Converts the layers' upward y to image rows: y = 0 is the bottom row, h - 1. Positions are
    // used as pixels unscaled, which holds at a device pixel ratio of 1.
    const auto at = [&](QPointF p) { return shot.pixelColor(int(p.x()), h - 1 - int(p.y())); };
    // The 60 kHz tone of the 250 kHz strip: its row is darker than the rows around it.
    const int toneY = int(60.0 / 250 * h);
    // Column 600 is right of the end mark at 400, so neither marks nor course cover the sonagram
    // there. The row 30 points higher stands for 25 kHz more, clear of the tone.
    EXPECT_LT(at(QPointF(600, toneY)).lightness(), at(QPointF(600, toneY + 30)).lightness());
    // The green start mark, the red course point.
    EXPECT_EQ(at(QPointF(100, 103)), QColor(Qt::green));
    // The sample is taken 3 points above the centre of the course point at (300, 200), on the arm
    // of its plus.
    EXPECT_EQ(at(QPointF(300, 203)).red(), 255);
    // The magnifier's white border at the top left.
    EXPECT_EQ(at(QPointF(5, h - 50)), QColor(Qt::white));
}
