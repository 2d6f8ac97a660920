// Save Calls for recordings whose names are nearly as long as a folder allows (255 bytes): the
// calls file is written while its name fits; beyond that the user hears which recording it is and
// that its name leaves no room for its calls file's, and nothing is written.
#include "AppTestSupport.h"
#include "DocumentAtWorkSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "calls/CallsFile.h"
#include "support/LongNames.h"

#include <QAction>
#include <QDir>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

// Each pass makes a fresh folder with one recording whose name has an exact byte length, finds its
// calls and triggers Save Calls from the menu. The outcome turns on whether the name plus 4 bytes
// still fits into 255: either the stored file is read back and its calls counted, or the message,
// the unsaved state and the folder's contents are checked.
TEST(NothingLostLongRecordingNames, SaveCallsWritesWhatFitsAndSaysWhyNot)
{
    // The calls file's name is 4 bytes longer than the recording's (".qzCalls" for ".wav").
    const int lengths[] = {247, 248, 251, 252, 255};
    // The limit counts UTF-8 bytes, not characters: é takes two and € three, so a name of the
    // second kind reaches 255 bytes with far fewer characters.
    const struct {
        const char* what;
        QString start;
        QChar filler;
    } alphabets[] = {
        {"one byte a character", QStringLiteral("Teich "), QLatin1Char('a')},
        {"two and three bytes", QStringLiteral("Weiher é€ "), QChar(0x00E9)},
    };
    for (const auto& a : alphabets) {
        for (const int bytes : lengths) {
            SCOPED_TRACE(testing::Message() << a.what << ", " << bytes << " bytes");
            QTemporaryDir dir;
            const QString name = longnames::recordingName(a.start, a.filler, bytes);
            // The filler é adds two bytes at a time and so cannot by itself reach both 247 and
            // 248; the cases at the edge mean something only if the length is exact.
            ASSERT_EQ(name.toUtf8().size(), bytes);
            const QString path = dir.filePath(name);
            apptest::writeWave(path, atwork::kRate, 1, atwork::sweeps());
            SoundDocController controller;
            QString error;
            QPointer<SoundDocument> doc = apptest::openAndWait(controller, path, &error);
            ASSERT_TRUE(doc) << error.toStdString();
            QSignalSpy found(doc, &SoundDocument::findCallsFinished);
            doc->findCalls();
            // The signal may already have come during findCalls(), and wait() sees only later
            // ones, so the count is looked at first.
            ASSERT_TRUE(found.count() > 0 || found.wait(60000));
            ASSERT_TRUE(doc->callMeasures().has_value());
            const size_t calls = doc->callMeasures()->size();
            ASSERT_GT(calls, 0u);

            {
                apptest::Answers answers({QMessageBox::Ok});
                MainMenu* menu = doc->windowController()->mainMenu();
                menu->validate();
                // Triggering a disabled action does nothing, and the waits below would then run
                // out their minute.
                ASSERT_TRUE(menu->action(MainMenu::Command::SaveCalls)->isEnabled());
                menu->action(MainMenu::Command::SaveCalls)->trigger();
                // 251 + 4 = 255 is the last length that fits; 252 + 4 = 256 is the first refused.
                if (bytes + 4 <= 255) {
                    EXPECT_TRUE(QTest::qWaitFor([&] { return !doc->hasUnsavedCalls(); }, 60000));
                    EXPECT_EQ(answers.asked.join(QLatin1Char('\n')).toStdString(), "");
                    const QString callsPath
                        = path.left(path.size() - 3) + QStringLiteral("qzCalls");
                    const auto stored = callsfile::read(callsPath, &error);
                    ASSERT_TRUE(stored) << error.toStdString();
                    EXPECT_EQ(stored->calls.size(), calls);
                } else {
                    EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.asked.isEmpty(); }, 60000));
                    EXPECT_EQ(answers.asked.join(QLatin1Char('\n')).toStdString(),
                        QStringLiteral(
                            "The calls of “%1” could not be saved: the recording's name is "
                            "too long for the name of its calls file beside it (with "
                            "“.qzCalls” that name would have %2 bytes; a file name in this "
                            "folder has at most 255).")
                            .arg(name)
                            .arg(bytes + 4)
                            .toStdString());
                    EXPECT_TRUE(doc->hasUnsavedCalls());
                    // Hidden entries are listed too, so a partly written or temporary file left
                    // behind would also show.
                    EXPECT_EQ(QDir(dir.path())
                                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                  .join(QLatin1Char('\n'))
                                  .toStdString(),
                        name.toStdString());
                }
            }
            // After a refused save the calls are still unsaved, so closing may ask about them.
            apptest::Answers discard({QMessageBox::Discard, QMessageBox::Discard});
            apptest::closeAndWait(doc);
        }
    }
}
