// Save Selection as WAVE writes the file under the name the save panel shows, whatever characters
// the recording's name holds.
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

// Each round opens a fresh recording, selects part of it and triggers the menu item, while a timer
// callback finds the modal save panel, notes the proposed name and accepts it. The name noted
// there is then checked against the folder listing and used to reopen the excerpt.
TEST(NothingLostSaveSelection, TheWrittenNameIsTheOneShown)
{
    // The first name holds one unpaired double quote, the second two quoted parts with a space
    // between; the last has no special characters.
    const QString names[] = {
        QStringLiteral("semi;colon'quote\"tab"),
        QStringLiteral("\"quoted\" \"twice\""),
        QStringLiteral("plain"),
    };
    for (const QString& base : names) {
        SCOPED_TRACE(base.toStdString());
        // A new folder for each name keeps earlier excerpts out of the listing below.
        QTemporaryDir dir;
        const QString path = dir.filePath(base + QStringLiteral(".wav"));
        apptest::writeWave(path, 500000, 1, std::vector<float>(20000, 0.1f));
        SoundDocController controller;
        QString error;
        SoundDocument* doc = apptest::openAndWait(controller, path, &error);
        ASSERT_NE(doc, nullptr) << error.toStdString();
        doc->setSelectionStart(5000);
        doc->setSelectionSize(1000);
        QAction* item = doc->windowController()->mainMenu()->action(MainMenu::Command::SaveCallToWave);
        ASSERT_TRUE(item->isEnabled());

        // The panel is answered as a user does who keeps the name: Return in the name field.
        QString shown;
        bool answering = false;
        QTimer panel;
        QObject::connect(&panel, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || answering)
                return;
            // Waiting for the window to become active runs the event loop, so the callback must
            // not start a second answer meanwhile.
            answering = true;
            panel.stop();
            QApplication::setActiveWindow(dialog);
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, 10000));
            QWidget* focus = QApplication::focusWidget();
            auto* field = qobject_cast<QLineEdit*>(focus);
            ASSERT_NE(field, nullptr) << "the keyboard is at "
                                      << (focus ? focus->metaObject()->className() : "nothing");
            shown = field->text();
            QTest::keyClick(field, Qt::Key_Return);
        });
        // The timer has to run before the trigger, because the panel is answered from inside that
        // call.
        panel.start(10);
        item->trigger();
        panel.stop();
        ASSERT_TRUE(shown.startsWith(base + QLatin1Char('-'))) << shown.toStdString();

        // The recording's own name has no hyphen, so “plain.wav” is not matched but “plain-….wav”
        // is.
        const QStringList written
            = QDir(dir.path()).entryList({QStringLiteral("*-*.wav")}, QDir::Files | QDir::Hidden);
        // An extra file would add a “|” and a missing one would leave the text empty, so exactly
        // one match passes.
        EXPECT_EQ(written.join(QLatin1Char('|')).toStdString(), shown.toStdString());
        const SoundContainer excerpt = apptest::reopened(dir.filePath(shown));
        EXPECT_EQ(excerpt.header().samplerate, 50000);
        apptest::closeAndWait(doc);
    }
}
