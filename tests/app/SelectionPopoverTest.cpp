// The selection popover: seconds are seconds of real time, typed values land in the document and
// never leave the sound, the steppers refuse what would pass the end, and the magnified view draws
// its windows and marks where the selection's edges are.
#include "AppTestSupport.h"

#include "app/EditMagView.h"
#include "app/EditSelectionViewCtrl.h"
#include "app/SampleStepper.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A document with its window over `samples` at `rate`; the popover made and filled.
struct PopoverFixture {
    // The fixture owns the document, and the popover is a plain pointer found through it that is
    // never deleted here. A test that lets the document go must not use the popover pointer
    // afterwards.
    std::unique_ptr<SoundDocument> doc;
    EditSelectionViewCtrl* popover = nullptr;

    // The order matters: the window is made first, editSelection() then creates the popover, and
    // only after that can of() find it. The tests assert that the pointer is not null before using
    // it.
    PopoverFixture(std::vector<float> samples, double rate)
    {
        doc = SoundDocument::makeFromRecording(std::move(samples), rate);
        doc->makeWindowControllers();
        doc->editSelection();
        popover = EditSelectionViewCtrl::of(*doc);
    }
    // The pointer is null when a test has released the document, as the detaching test does, so
    // the close is skipped then.
    ~PopoverFixture()
    {
        if (doc)
            doc->close();
    }
    // Start and size go through two separate setters, so the popover may be filled once with the
    // new start and the old size. Passing nullopt for both means no selection, which differs from
    // 0.
    void select(std::optional<int64_t> start, std::optional<int64_t> size)
    {
        doc->setSelectionStart(start);
        doc->setSelectionSize(size);
    }
    int64_t count() const { return doc->mySoundContainer()->sampleCount(); }
};

// 441 000 samples stored at 44 100 Hz with time expansion 10: 1 s of real time.
std::vector<float> tenSeconds() { return std::vector<float>(441000, 0.0f); }

} // namespace

TEST(SelectionPopover, IsMadeOncePerDocumentAndFilledFromTheSelection)
{
    PopoverFixture f(tenSeconds(), 44100);
    ASSERT_NE(f.popover, nullptr);
    // The seconds expected below rest on this rate: 441 samples / 441000 per second = 0.001 s.
    // With the stored rate of 44100 the same selection would read 0.01 s.
    ASSERT_EQ(f.doc->mySoundContainer()->header().realTimeRate(), 441000);
    EXPECT_TRUE(f.popover->isVisible());
    EXPECT_TRUE(f.popover->windowFlags().testFlag(Qt::Popup));
    // A second call while the popover exists must reuse it, so the window still has exactly one
    // child of this type.
    f.doc->editSelection();
    EXPECT_EQ(f.doc->window()->findChildren<EditSelectionViewCtrl*>().size(), 1);

    f.select(441, 441);
    EXPECT_EQ(f.popover->startSamplesField()->text(), "441");
    EXPECT_EQ(f.popover->endSamplesField()->text(), "882");
    EXPECT_EQ(f.popover->sizeSamplesField()->text(), "441");
    EXPECT_EQ(f.popover->startSecondsField()->text(), "0.001");
    EXPECT_EQ(f.popover->sizeSecondsField()->text(), "0.001");
    EXPECT_EQ(f.popover->startSampleStepperLarge()->value(), 441);
    EXPECT_EQ(f.popover->sizeSampleStepperSmall()->value(), 441);

    f.select(std::nullopt, std::nullopt);
    EXPECT_EQ(f.popover->startSamplesField()->text(), "0") << "a missing value shows 0";
    EXPECT_EQ(f.popover->endSamplesField()->text(), "0");

    // Past 2^31: a long recording's sample numbers stay whole.
    PopoverFixture big(std::vector<float>(10, 0.0f), 500000);
    // The values go straight into the view state, so the fields are filled by an explicit call.
    // The sound has only 10 samples, yet the fill shows the numbers uncut: start 6442450944 plus
    // size 2147483648 gives end 8589934592, beyond what 32 bits hold.
    big.doc->viewState().setSelectionStart(int64_t(3) << 31);
    big.doc->viewState().setSelectionSize(int64_t(1) << 31);
    big.popover->fillFromDocument();
    EXPECT_EQ(big.popover->startSamplesField()->text(), QString::number(int64_t(3) << 31));
    EXPECT_EQ(big.popover->endSamplesField()->text(), QString::number(int64_t(4) << 31));
}

TEST(SelectionPopover, TypedValuesStayInsideTheSound)
{
    // The order is that of the fields array in the loop below, which is indexed with these values.
    enum Field { StartSeconds, SizeSeconds, StartSamples, SizeSamples };
    struct Case {
        const char* name;
        int64_t start, size; // the selection before typing
        Field field;
        const char* text;
        int64_t wantStart, wantSize;
    };
    // The sample count of tenSeconds() and also its real-time rate, so 1 s of typed time equals
    // the whole sound.
    const int64_t C = 441000;
    // A start may be at most C - 1 = 440999, and a size is cut so that start + size is at most
    // that too: from start 1000 the largest size is 441000 - 1000 - 1 = 439999. As a 32-bit float,
    // 0.001 lies slightly above a thousandth, so its product with 441000 is just over 441 and
    // rounds up to 442, while 0.01 s gives 4410.
    const Case cases[] = {
        { "0.5 s", 0, 100, StartSeconds, "0.5", 220500, 100 },
        { "0.001 s rounds up past 441 in 32-bit floats", 0, 100, StartSeconds, "0.001", 442, 100 },
        { "size in seconds", 1000, 10, SizeSeconds, "0.01", 1000, 4410 },
        { "size past the end is cut to end at the last sample", 1000, 10, SizeSamples, "900000", 1000,
            C - 1000 - 1 },
        { "size in seconds past the end", 1000, 10, SizeSeconds, "5", 1000, C - 1000 - 1 },
        { "start past the end", 1000, 10, StartSamples, "500000", C - 1, 0 },
        { "start that pushes the end past the sound cuts the size", 1000, 5000, StartSamples, "440000",
            440000, C - 440000 - 1 },
        { "negative start", 1000, 10, StartSamples, "-5", 0, 10 },
        { "negative size", 1000, 10, SizeSamples, "-5", 1000, 0 },
        { "negative seconds", 1000, 10, StartSeconds, "-1", 0, 10 },
        { "start beyond 64 bits", 1000, 10, StartSamples, "99999999999999999999999", C - 1, 0 },
        { "huge seconds", 1000, 10, StartSeconds, "1e30", C - 1, 0 },
        { "size beyond 64 bits", 1000, 10, SizeSamples, "1e300", 1000, C - 1000 - 1 },
        { "text that is no number", 1000, 10, StartSamples, "abc", 1000, 10 },
        { "seconds that are no number", 1000, 10, SizeSeconds, "nan", 1000, 10 },
    };
    PopoverFixture f(tenSeconds(), 44100);
    ASSERT_NE(f.popover, nullptr);
    for (const Case& c : cases) {
        // Setting the selection anew keeps the cases independent and refills the fields, so the
        // text read next is the one that belongs to this selection.
        f.select(c.start, c.size);
        EditSelectionViewCtrl* p = f.popover;
        QLineEdit* fields[] = { p->startSecondsField(), p->sizeSecondsField(), p->startSamplesField(),
            p->sizeSamplesField() };
        const QString before = fields[c.field]->text();
        // Setting the text from code does not count as finished editing in Qt, so the matching
        // update method is called by hand below.
        fields[c.field]->setText(QString::fromLatin1(c.text));
        switch (c.field) {
        case StartSeconds: p->updateFromSecondStart(); break;
        case SizeSeconds: p->updateFromSecondSize(); break;
        case StartSamples: p->updateFromSampleStart(); break;
        case SizeSamples: p->updateFromSampleSize(); break;
        }
        EXPECT_EQ(f.doc->selectionStart(), c.wantStart) << c.name;
        EXPECT_EQ(f.doc->selectionSize(), c.wantSize) << c.name;
        // A missing start or size becomes -1 and so fails the range check below instead of passing
        // unnoticed.
        const int64_t start = f.doc->selectionStart().value_or(-1);
        const int64_t size = f.doc->selectionSize().value_or(-1);
        EXPECT_TRUE(start >= 0 && size >= 0 && start + size <= C) << c.name;
        EXPECT_EQ(p->endSamplesField()->text(), QString::number(start + size)) << c.name;
        // This holds for the two inputs that are no number: the selection stays, and the field
        // must drop the typed text and show the old value again.
        if (c.wantStart == c.start && c.wantSize == c.size) {
            EXPECT_EQ(fields[c.field]->text(), before) << c.name << ": the field is put back";
        }
    }
    // Enter in a field runs its action.
    f.select(0, 10);
    f.popover->startSamplesField()->setText("1234");
    // Unlike the cases above, this goes through the key event, so it also checks that the field is
    // connected to its update method.
    QTest::keyClick(f.popover->startSamplesField(), Qt::Key_Return);
    EXPECT_EQ(f.doc->selectionStart(), 1234);
}

TEST(SelectionPopover, SteppersRefuseWhatWouldPassTheEndAndClearGivesZero)
{
    PopoverFixture f(std::vector<float>(10000, 0.0f), 500000);
    ASSERT_NE(f.popover, nullptr);
    EditSelectionViewCtrl* p = f.popover;

    f.select(100, 900);
    // The small stepper moves by 1 and the large one by 1000: 100 becomes 101, then 1101.
    p->startSampleStepperSmall()->stepBy(1);
    EXPECT_EQ(f.doc->selectionStart(), 101);
    p->startSampleStepperLarge()->stepBy(1);
    EXPECT_EQ(f.doc->selectionStart(), 1101);

    f.select(9000, 999); // 9000 + 999 = 9999: one more would reach the sample count
    p->startSampleStepperSmall()->stepBy(1);
    EXPECT_EQ(f.doc->selectionStart(), 9000) << "a start step to the end is refused";
    EXPECT_EQ(p->startSampleStepperSmall()->value(), 9000) << "the stepper shows the old start";
    EXPECT_EQ(p->startSamplesField()->text(), "9000");

    f.select(1000, 0);
    p->sizeSampleStepperSmall()->stepBy(-1);
    EXPECT_EQ(f.doc->selectionSize(), 0) << "a size stepper at 0 does nothing";
    p->sizeSampleStepperSmall()->stepBy(1);
    EXPECT_EQ(f.doc->selectionSize(), 1);

    f.select(8500, 1000);
    // A size step that is too large is cut, where a start step is refused: 8500 + 2000 = 10500 is
    // past the end, so the size becomes 1499 and the selection ends at 9999.
    p->sizeSampleStepperLarge()->stepBy(1); // 2000 would pass the end
    EXPECT_EQ(f.doc->selectionSize(), 10000 - 8500 - 1);
    f.select(8500, 1498);
    p->sizeSampleStepperSmall()->stepBy(1);
    EXPECT_EQ(f.doc->selectionSize(), 1499) << "the last sample is still reachable by one";
    p->sizeSampleStepperSmall()->stepBy(1);
    EXPECT_EQ(f.doc->selectionSize(), 1499) << "the small stepper keeps the size at the end";
    EXPECT_EQ(p->sizeSampleStepperSmall()->value(), 1499);

    p->clearSelection();
    EXPECT_EQ(f.doc->selectionStart(), std::optional<int64_t>(0)) << "not no selection";
    EXPECT_EQ(f.doc->selectionSize(), std::optional<int64_t>(0));
    // The seconds fields show a plain 0 as well, without decimals.
    for (QLineEdit* field : { p->startSecondsField(), p->endSecondsField(), p->sizeSecondsField(),
             p->startSamplesField(), p->endSamplesField(), p->sizeSamplesField() })
        EXPECT_EQ(field->text(), "0");
}

TEST(SelectionPopover, MagnifiedViewMarksTheSelectionEdges)
{
    // Spikes at sample 0 and at the last sample the end window reaches; silence between.
    const int64_t C = 10000;
    std::vector<float> samples(size_t(C), 0.0f);
    samples.front() = 0.9f;
    samples[size_t(C - 2)] = 0.9f; // the end window stops one sample before the last
    PopoverFixture f(samples, 500000);
    ASSERT_NE(f.popover, nullptr);
    EditMagView* view = f.popover->magnificationView();
    // The mark positions and the edge columns tested below are counted in pixels of this width, so
    // another width would make them meaningless.
    ASSERT_EQ(view->width(), 450); // one sample per pixel

    struct Case {
        const char* name;
        int64_t start, size;
        int startMark, endMark; // x of the green marks
        bool spikeAtLeft, spikeAtRight;
    };
    // In the last case the selection ends at 3000 + 6980 = 9980, close enough to the end for the
    // window to reach the spike at 9998. In the middle case both spikes lie outside the windows.
    const Case cases[] = {
        { "start below 100: the start window begins at sample 0", 50, 4000, 100, 350, true, false },
        { "selection inside", 3000, 4000, 100, 350, false, false },
        { "end within the last 100 samples", 3000, C - 3000 - 20, 100, 351, false, true },
    };
    for (const Case& c : cases) {
        f.select(c.start, c.size);
        const QImage image = view->grab().toImage();
        // One row is enough to find a mark, since it is a vertical line. The limits on red and
        // blue keep white and other light colours from counting as green.
        auto green = [&](int x) {
            const QColor px = image.pixelColor(x, 20);
            return px.green() > 150 && px.red() < 100 && px.blue() < 120;
        };
        std::vector<int> marks;
        for (int x = 2; x < image.width() - 2; ++x)
            if (green(x))
                marks.push_back(x);
        // Each green column counts once, so this also demands marks one pixel wide. It must stop
        // the test on failure because the two entries are read next.
        ASSERT_EQ(marks.size(), 2u) << c.name;
        EXPECT_NEAR(marks[0], c.startMark, 1) << c.name;
        EXPECT_NEAR(marks[1], c.endMark, 1) << c.name;
        // Looks for the waveform's red in rows 2 to 19, where a spike of 0.9 reaches but silence
        // draws nothing.
        auto redNearTop = [&](int x0, int x1) {
            for (int x = x0; x <= x1; ++x)
                for (int y = 2; y < 20; ++y) {
                    const QColor px = image.pixelColor(x, y);
                    if (px.red() > 200 && px.green() < 120)
                        return true;
                }
            return false;
        };
        EXPECT_EQ(redNearTop(0, 3), c.spikeAtLeft) << c.name;
        // The last four columns belong to the end window, as the first four belong to the start
        // window.
        EXPECT_EQ(redNearTop(image.width() - 4, image.width() - 1), c.spikeAtRight) << c.name;
    }

    // The variable names a directory, and without it no picture is written.
    if (qEnvironmentVariableIsSet("SONVEXA_TEST_SHOTS")) // to look at the popover
        f.popover->grab().save(qEnvironmentVariable("SONVEXA_TEST_SHOTS") + QStringLiteral("/selection-popover.png"));

    // A sound shorter than the windows draws what there is.
    PopoverFixture tiny(std::vector<float>(30, 0.5f), 500000);
    // The selection covers samples 5 to 25 of 30, far fewer than the 450 columns. The point is
    // that drawing completes without reading past the samples.
    tiny.select(5, 20);
    const QImage image = tiny.popover->magnificationView()->grab().toImage();
    EXPECT_EQ(image.width(), 450);
}

TEST(SelectionPopover, DetachedItBecomesAWindowOfTheDocumentKeptUntilTheDocumentCloses)
{
    PopoverFixture f(tenSeconds(), 44100);
    ASSERT_NE(f.popover, nullptr);
    QWidget* documentWindow = f.doc->window();
    ASSERT_TRUE(f.popover->detachButton()->isVisible());
    QTest::mouseClick(f.popover->detachButton(), Qt::LeftButton);
    ASSERT_TRUE(f.popover->isDetached());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(f.popover));
    // Detaching changes the window type from Qt::Popup, which closes on a click elsewhere, to a
    // tool window that stays.
    EXPECT_EQ(f.popover->windowType(), Qt::Tool);
    EXPECT_FALSE(f.popover->detachButton()->isVisible());
    // The handle is dereferenced on the next line, so a missing one must end the test here.
    ASSERT_NE(f.popover->windowHandle(), nullptr);
    EXPECT_EQ(f.popover->windowHandle()->transientParent(), documentWindow->windowHandle())
        << "kept above the document's window";
    // Among the windows of several documents, its title says whose selection it edits.
    EXPECT_EQ(f.popover->windowTitle(), f.doc->displayName() + QStringLiteral(" - Selection"));

    // Still the document's selection editor.
    f.select(441, 441);
    EXPECT_EQ(f.popover->endSamplesField()->text(), "882");
    f.popover->sizeSamplesField()->setText(QStringLiteral("882"));
    f.popover->updateFromSampleSize();
    EXPECT_EQ(f.doc->selectionSize(), 882);

    // Closed, it is only hidden: the next Edit Selection shows the same window, detached, where it
    // stood, and filled from the selection of the moment.
    const QPoint at = f.popover->pos();
    // A QPointer turns null when its object is destroyed. It shows first that closing only hid the
    // popover, and at the end that closing the document deleted it.
    QPointer<EditSelectionViewCtrl> detached(f.popover);
    f.popover->closePopover();
    EXPECT_FALSE(f.popover->isVisible());
    // Changed while the popover is hidden, so the start of 100 seen later proves that it is
    // refilled when shown.
    f.select(100, 50);
    f.doc->editSelection();
    ASSERT_TRUE(detached);
    EXPECT_EQ(EditSelectionViewCtrl::of(*f.doc), detached.data());
    EXPECT_TRUE(detached->isVisible());
    EXPECT_TRUE(detached->isDetached());
    EXPECT_EQ(detached->windowType(), Qt::Tool);
    // Where it stood, give or take the frame the platform puts around a window shown again.
    EXPECT_LE((detached->pos() - at).manhattanLength(), 4) << detached->pos().x() << "," << detached->pos().y();
    EXPECT_EQ(detached->startSamplesField()->text(), "100");

    // The document closes: so does the window.
    f.doc->close();
    (void)f.doc.release(); // deleted later by itself
    // The deletion happens on a later turn of the event loop, which this wait keeps running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !detached; }, 20000));
}
