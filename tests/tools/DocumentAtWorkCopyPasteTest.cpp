// Copy and Paste of a long sound take their turn among the document's edits behind the edit's
// sheet: the copy's samples reach the clipboard when its work is done (and a paste asked for after
// it pastes them), and every Paste pressed while the sheet shows pastes once more.
#include "ToolsTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "framework/ProgressController.h"
#include "support/TestSupport.h"
#include "tools/SoundEditCommands.h"
#include "tools/ToolActions.h"
#include "tools/core/QZPastedSound.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr int64_t kCount = 30000;

// A recording open in its window whose every edit runs in the background, as a long one's does.
struct LongRecording {
    QTemporaryDir dir;
    SoundDocController controller;
    QPointer<SoundDocument> doc;

    LongRecording()
    {
        soundtools::registerToolActions();
        const QString path = dir.filePath(QStringLiteral("long.wav"));
        QString error;
        EXPECT_TRUE(SoundContainer(testsupport::noise(kCount, 0.1f, 23), 500000)
                        .write(path, FileTypes::windows_wave, std::nullopt, &error));
        doc = controller.openDocument(path, &error);
        EXPECT_NE(doc, nullptr) << error.toStdString();
        if (!doc)
            return;
        EXPECT_TRUE(QTest::qWaitFor([&] { return doc->isObserving(); }, 10000));
        doc->setBackgroundEditMinimum(0);
    }
    ~LongRecording()
    {
        if (doc)
            doc->setEdited(false);
    }
    std::vector<float> samples() const { return *doc->mySoundContainer()->soundData(); }
    ProgressController* visibleSheet() const
    {
        for (auto* sheet : doc->window()->findChildren<ProgressController*>())
            if (sheet->isVisible())
                return sheet;
        return nullptr;
    }
    void waitForEdits() const
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !doc->isEditingSound(); }, 20000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return visibleSheet() == nullptr; }, 10000));
    }
    // Queues an edit that changes nothing and holds the queue until `open` is set (or 20 s pass,
    // so that a thread that never sets it fails the test instead of hanging it).
    void holdEditsAt(const std::shared_ptr<std::atomic<bool>>& open, const QString& message)
    {
        doc->editSound(message,
            [open](SoundContainer&, const DocumentJobs::CancelFlag&) -> SoundDocument::EditApply {
                QDeadlineTimer deadline(20000);
                while (!open->load() && !deadline.hasExpired())
                    QThread::msleep(1);
                return {};
            });
    }
};

std::optional<QZPastedSound> onClipboard()
{
    return QZPastedSound::readFromClipboard(QGuiApplication::clipboard());
}

void putOnClipboard(std::vector<float> samples)
{
    QZPastedSound pasted;
    pasted.sizeSamples = int64_t(samples.size());
    pasted.soundData = std::move(samples);
    ASSERT_TRUE(pasted.writeToClipboard(QGuiApplication::clipboard()));
}

} // namespace

TEST(DocumentAtWorkCopyPaste, ALongCopyShowsItsSheetAndThenTheClipboardHoldsTheSamples)
{
    LongRecording r;
    ASSERT_TRUE(r.doc);
    putOnClipboard({0.5f, 0.5f});
    const std::vector<float> sound = r.samples();
    r.doc->setSelectionStart(4000);
    r.doc->setSelectionSize(20000);

    soundediting::copy(*r.doc);

    ProgressController* sheet = r.visibleSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->message(), QStringLiteral("Copying sound ..."));
    r.waitForEdits();
    const auto copied = onClipboard();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->startSample, 4000);
    EXPECT_EQ(copied->sizeSamples, 20000);
    ASSERT_TRUE(copied->soundData);
    EXPECT_EQ(*copied->soundData, std::vector<float>(sound.begin() + 4000, sound.begin() + 24000));
    // A copy changes nothing of the sound.
    EXPECT_EQ(r.samples(), sound);
    EXPECT_FALSE(r.doc->isEdited());
}

TEST(DocumentAtWorkCopyPaste, APasteAfterALongCopyPastesWhatItCopied)
{
    LongRecording r;
    ASSERT_TRUE(r.doc);
    putOnClipboard({0.5f, 0.5f});
    const std::vector<float> sound = r.samples();
    r.doc->setSelectionStart(1000);
    r.doc->setSelectionSize(3000);
    soundediting::copy(*r.doc);
    r.doc->setInsertMark(0);
    soundediting::paste(*r.doc);
    r.waitForEdits();
    const std::vector<float> after = r.samples();
    ASSERT_EQ(after.size(), size_t(kCount + 3000));
    EXPECT_EQ(std::vector<float>(after.begin(), after.begin() + 3000),
        std::vector<float>(sound.begin() + 1000, sound.begin() + 4000));
}

TEST(DocumentAtWorkCopyPaste, EveryPastePressedWhileAPasteRunsPastesOnce)
{
    LongRecording r;
    ASSERT_TRUE(r.doc);
    const std::vector<float> excerpt(500, 0.25f);
    putOnClipboard(excerpt);
    r.doc->setInsertMark(1000);
    auto open = std::make_shared<std::atomic<bool>>(false);
    // The first paste waits behind a held edit, so that its sheet stays while the keys arrive.
    r.holdEditsAt(open, QStringLiteral("Pasting sound ..."));
    soundediting::paste(*r.doc);
    ProgressController* sheet = r.visibleSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    for (int i = 0; i < 3; ++i) {
        QWidget* focus = sheet->focusWidget() ? sheet->focusWidget() : sheet;
        QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier);
    }
    open->store(true);
    r.waitForEdits();
    const std::vector<float> after = r.samples();
    ASSERT_EQ(after.size(), size_t(kCount + 4 * 500));
    for (size_t i = 1000; i < 1000 + 4 * 500; ++i)
        ASSERT_EQ(after[i], 0.25f) << i;
    EXPECT_TRUE(r.doc->isEdited());
}

TEST(DocumentAtWorkCopyPaste, ACopyAskedForDuringAnEditCopiesTheEditedSound)
{
    LongRecording r;
    ASSERT_TRUE(r.doc);
    const std::vector<float> sound = r.samples();
    auto open = std::make_shared<std::atomic<bool>>(false);
    r.doc->setSelectionStart(0);
    r.doc->setSelectionSize(2000);
    // A held edit that removes the first 1000 samples and leaves the selection; the copy reads
    // the selection and the samples in its turn, after it.
    r.doc->editSound(QStringLiteral("Cutting sound ..."),
        [open](
            SoundContainer& edited, const DocumentJobs::CancelFlag&) -> SoundDocument::EditApply {
            QDeadlineTimer deadline(20000);
            while (!open->load() && !deadline.hasExpired())
                QThread::msleep(1);
            if (!edited.cut(0, 1000))
                return {};
            return [](SoundDocument& document, SoundContainer cut) {
                document.replaceSound(std::move(cut));
            };
        });
    soundediting::copy(*r.doc);
    open->store(true);
    r.waitForEdits();
    const auto copied = onClipboard();
    ASSERT_TRUE(copied && copied->soundData);
    EXPECT_EQ(*copied->soundData, std::vector<float>(sound.begin() + 1000, sound.begin() + 3000));
}
