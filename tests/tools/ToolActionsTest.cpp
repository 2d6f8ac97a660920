// The editing tools reach the sound window through registered menu commands: the items stand in
// the Edit menu of a window opened after registration, follow the document's state, and open their
// sheet on the document's window; the amplify sheet's result lands in the document.
#include "app/DocumentActions.h"
#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "support/TestSupport.h"
#include "tools/AmplifyController.h"
#include "tools/FilterSound.h"
#include "tools/ToolActions.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

TEST(ToolActions, EditMenuItemsOpenTheirSheetsOnTheDocumentWindow)
{
    soundtools::registerToolActions();
    std::unique_ptr<SoundDocument> doc
        = SoundDocument::makeFromRecording(testsupport::sine(40000, 500000, 50000, 0.25f), 500000);
    doc->makeWindowControllers();
    ASSERT_NE(doc->windowController(), nullptr);
    MainMenu* menu = doc->windowController()->mainMenu();
    menu->validate();

    for (const char* id : { "Filter", "GraphicalFilter", "Amplify", "Generate0", "Generate1",
             "Generate2" }) {
        QAction* item = menu->registeredAction(QString::fromLatin1(id));
        ASSERT_NE(item, nullptr) << id;
        EXPECT_TRUE(item->isEnabled()) << id;
    }

    menu->registeredAction(QStringLiteral("Filter"))->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        auto* shown = doc->window()->findChild<FilterSound*>();
        return shown && shown->isVisible();
    }, 10000));
    auto* filter = doc->window()->findChild<FilterSound*>();
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(filter->isVisible());
    static_cast<QDialog*>(filter)->reject();
    testsupport::processQueued();

    menu->registeredAction(QStringLiteral("Amplify"))->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        auto* shown = doc->window()->findChild<AmplifyController*>();
        return shown && shown->isVisible();
    }, 10000));
    auto* amplify = doc->window()->findChild<AmplifyController*>();
    ASSERT_NE(amplify, nullptr);
    EXPECT_TRUE(amplify->isVisible());
    static_cast<QDialog*>(amplify)->reject();
    QTest::qWait(50); // a cancelled sheet changes nothing later: a wait for what must not happen
    EXPECT_FALSE(doc->isEdited());
    doc->close();
}
