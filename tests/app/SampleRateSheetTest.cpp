// The sample-rate sheet and the rate change behind it: the offered rates, Cancel, typed rates,
// refused rates, the time expansion after a change and resampling on a snapshot.
#include "ShownDocument.h"

#include "app/SamplerateWindowController.h"
#include "framework/ProgressController.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Searches the document's window on each call instead of keeping a pointer, so a null result tells
// that no controller is left there.
SamplerateWindowController* sheetOf(SoundDocument& doc)
{
    return doc.window()->findChild<SamplerateWindowController*>();
}

// Opens the sheet for `doc` with `proposed` and returns where typed keys go.
QWidget* openSheet(SoundDocument& doc, int proposed)
{
    doc.changeSamplerateSettings(proposed);
    SamplerateWindowController* sheet = sheetOf(doc);
    // A missing sheet and a hidden one both give null, so the callers' ASSERT_NE stops the test
    // before keys go to a null widget.
    if (!sheet || !sheet->isVisible())
        return nullptr;
    return apptest::keyboardFocus(*sheet);
}

// An object released with deleteLater() stays a child of its window until its DeferredDelete event
// is delivered. Running the queue by hand lets a following findChild() show whether the sheet and
// the progress controller are really gone.
void dropDeletedObjects()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    apptest::processQueued();
}

// Frequency (Hz at the sound's stored rate) from the zero crossings of the middle half.
double toneFrequency(const SoundContainer& sound)
{
    const std::span<const float> s = sound.channel(0);
    // Leaving out the first and last quarter keeps disturbances at the ends of a converted sound
    // out of the count.
    const size_t from = s.size() / 4, to = 3 * s.size() / 4;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0))
            ++crossings;
    // A sine changes sign twice per cycle. For 100000 samples at 500000 Hz the middle half lasts
    // 0.1 s; a 10 kHz tone gives about 2000 crossings there, hence 1000 cycles and 10000 Hz. One
    // crossing more or less shifts the result by only 5 Hz. With fewer than two samples the span
    // is empty and the result is NaN.
    return crossings / 2.0 / (double(to - from) / sound.header().samplerate);
}

} // namespace

TEST(SampleRateSheet, ListsTheOfferedRatesInMenuOrderAndProposesTheSendersRate)
{
    apptest::ShownDocument f;
    ASSERT_NE(openSheet(*f.doc, 250000), nullptr);
    SamplerateWindowController* sheet = sheetOf(*f.doc);
    const QList<QAction*> items = sheet->samplerateMenu()->actions();
    // Equal counts come first because the loop uses one index for both lists; comparing entry by
    // entry then checks the order too.
    ASSERT_EQ(sheet->samplerateComboBox()->count(), items.size());
    ASSERT_GE(items.size(), 2);
    for (int i = 0; i < items.size(); ++i)
        EXPECT_EQ(
            sheet->samplerateComboBox()->itemText(i), QString::number(items[i]->data().toInt()));
    // The new document runs at 500000, so this text can only come from the proposed rate.
    EXPECT_EQ(sheet->samplerateComboBox()->currentText(), QStringLiteral("250000"));
    EXPECT_TRUE(sheet->windowModality() == Qt::WindowModal);
    sheet->endSheet(sheet->cancelButton());
}

TEST(SampleRateSheet, CancelChangesNothingAndLeavesNoController)
{
    apptest::ShownDocument f;
    QWidget* focus = openSheet(*f.doc, 22050);
    ASSERT_NE(focus, nullptr);
    SamplerateWindowController* sheet = sheetOf(*f.doc);
    // The spy has to exist before Escape is sent, or the signal would be missed.
    QSignalSpy finished(sheet, &QDialog::finished);
    QTest::keyClick(focus, Qt::Key_Escape);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().first().toInt(), 0);
    dropDeletedObjects();
    // The old `sheet` pointer must not be used after the deletions have run, so the sheet is
    // looked up anew.
    EXPECT_EQ(sheetOf(*f.doc), nullptr);
    EXPECT_EQ(f.header().samplerate, 500000);
    EXPECT_EQ(f.header().timeExpansion, 1);
    EXPECT_FALSE(f.doc->isEdited());
    EXPECT_EQ(f.doc->window()->findChild<ProgressController*>(), nullptr);
}

TEST(SampleRateSheet, TypedRateWithoutResamplingRelabelsAndSetsTheTimeExpansion)
{
    struct Case {
        const char* typed;
        int rate;
        int timeExpansion;
    };
    // Not only the loading rule's 44 100 … 191 999: every rate below 192 000 gets 10.
    const Case cases[] = {
        {"22050", 22050, 10},
        {"250000", 250000, 1},
        {"123457", 123457, 10}, // typed, not among the offered rates
        {"191999", 191999, 10},
        {" 192000 ", 192000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A fresh document per case, so that each change starts from 500000 Hz with time expansion
        // 1 and not from the previous case's result.
        apptest::ShownDocument f;
        const int64_t count = f.header().sampleCount;
        QWidget* focus = openSheet(*f.doc, 500000);
        ASSERT_NE(focus, nullptr);
        QSignalSpy done(f.doc, &SoundDocument::samplerateChangeFinished);
        // The field already holds the proposed 500000. Selecting it all makes the typed digits
        // replace that text instead of joining it.
        QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focus, QString::fromLatin1(c.typed));
        QTest::keyClick(focus, Qt::Key_Return);
        // The change may finish while Return is still being handled, and wait() reports only
        // signals that arrive after it is called. The count is therefore checked first.
        ASSERT_TRUE(done.count() > 0 || done.wait(10000));
        EXPECT_TRUE(done.first().first().toBool());
        EXPECT_EQ(f.header().samplerate, c.rate);
        EXPECT_EQ(f.header().timeExpansion, c.timeExpansion);
        EXPECT_EQ(f.header().sampleCount, count) << "relabelled, not converted";
        EXPECT_TRUE(f.doc->isEdited());
        EXPECT_EQ(f.window().samplerateSelector()->currentData().toInt(), c.rate);
        dropDeletedObjects();
        EXPECT_EQ(sheetOf(*f.doc), nullptr);
        EXPECT_EQ(f.doc->window()->findChild<ProgressController*>(), nullptr)
            << "the progress sheet closes after the refresh";
    }
}

TEST(SampleRateSheet, RatesThatAreNoRatesAreRefusedWithAMessage)
{
    const char* typed[]
        = {"0", "-44100", "abc", "999", "10000001", "99999999999999", "44100.5", ""};
    apptest::ShownDocument f;
    QWidget* focus = openSheet(*f.doc, 500000);
    ASSERT_NE(focus, nullptr);
    SamplerateWindowController* sheet = sheetOf(*f.doc);
    for (const char* t : typed) {
        SCOPED_TRACE(t);
        QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
        // The empty case types nothing, so without Delete the earlier text would stay in the field
        // and be submitted in its place.
        QTest::keyClick(focus, Qt::Key_Delete);
        QTest::keyClicks(focus, QString::fromLatin1(t));
        auto message = apptest::answerNextMessageBox(QMessageBox::Ok);
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_TRUE(message->contains(QStringLiteral("1000"))) << message->toStdString();
        EXPECT_TRUE(sheet->isVisible()) << "the sheet stays for another try";
    }
    // A direct request with such a rate is refused too.
    auto message = apptest::answerNextMessageBox(QMessageBox::Ok);
    // This call goes past the sheet's field, so it shows that the document checks the rate itself.
    f.doc->applySamplerate(0, true);
    EXPECT_FALSE(message->isEmpty());
    sheet->endSheet(sheet->cancelButton());
    EXPECT_EQ(f.header().samplerate, 500000);
    EXPECT_FALSE(f.doc->isEdited());
}

TEST(SampleRateSheet, ResamplingKeepsARealTimeToneAndScalesTheLength)
{
    // 0.2 s of a 10 kHz tone recorded in real time at 250 kHz.
    SoundContainer tone(testsupport::sine(10000, 250000, 50000, 0.5f), 250000);
    ASSERT_EQ(tone.header().timeExpansion, 1);
    apptest::ShownDocument f(tone);
    QWidget* focus = openSheet(*f.doc, 500000);
    ASSERT_NE(focus, nullptr);
    SamplerateWindowController* sheet = sheetOf(*f.doc);
    QTest::mouseClick(sheet->resampleButton(), Qt::LeftButton);
    // If the click had not switched resampling on, Return would only relabel the sound and the
    // checks below would test the wrong path.
    ASSERT_TRUE(sheet->resampleButton()->isChecked());
    QSignalSpy done(f.doc, &SoundDocument::samplerateChangeFinished);
    QSignalSpy rendered(f.doc, &SoundDocument::overviewRenderStarted);
    QTest::keyClick(focus, Qt::Key_Return);
    ASSERT_TRUE(done.count() > 0 || done.wait(10000));
    EXPECT_EQ(f.header().samplerate, 500000);
    EXPECT_EQ(f.header().timeExpansion, 1);
    // 50000 samples at 250000 Hz last 0.2 s, which makes 100000 samples at 500000 Hz. Mere
    // relabelling would leave 50000 samples and double the tone to 20 kHz.
    EXPECT_NEAR(double(f.header().sampleCount), 100000.0, 50.0);
    EXPECT_NEAR(toneFrequency(*f.doc->mySoundContainer()), 10000.0, 50.0);
    EXPECT_TRUE(f.doc->isEdited());
    EXPECT_GE(rendered.count(), 1) << "a converted sound is rendered anew";
}

TEST(SampleRateSheet, RateChangeJobReadsASnapshotAndASelectionStaysInsideTheSound)
{
    apptest::ShownDocument f(SoundContainer(std::vector<float>(100000, 0.1f), 500000));
    f.doc->setSelectionStart(20000);
    f.doc->setSelectionSize(80000); // to the last sample
    // Kept across the change, so the old buffer can be compared and read after the document has
    // taken its new one.
    const SoundContainer::SamplesPtr before = f.doc->mySoundContainer()->soundData();
    QSignalSpy done(f.doc, &SoundDocument::samplerateChangeFinished);
    // No events are processed between this call and the next check, so a result delivered through
    // the event loop cannot be installed yet.
    f.doc->applySamplerate(250000, true);
    // Until the result is installed the document keeps its sound untouched.
    EXPECT_EQ(f.doc->mySoundContainer()->soundData(), before);
    ASSERT_TRUE(done.count() > 0 || done.wait(10000));
    EXPECT_EQ(before->size(), 100000u) << "the old buffer was not changed in place";
    const int64_t count = f.header().sampleCount;
    EXPECT_NEAR(double(count), 50000.0, 20.0);
    // The selection keeps its times in the converted sound and never reaches past its end.
    EXPECT_EQ(f.doc->selectionStart(), 10000);
    ASSERT_TRUE(f.doc->selectionSize());
    // The length may differ by a few samples because the converted sound's own length may; the
    // limit below is strict.
    EXPECT_NEAR(double(*f.doc->selectionSize()), 40000.0, 20.0);
    EXPECT_LE(10000 + *f.doc->selectionSize(), count);
}
