// The close key (Ctrl+W) pressed in the detached call list, a window of its own that lends the
// document's other keys, closes the list: the document with unsaved changes stays open and asks
// nothing. Pressed in the document's window it closes the document, which asks first (answered
// Cancel here).
#include "ChildWindowKinds.h"

#include "inspect/CallListPopover.h"
#include "inspect/InspectActions.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Opens the list and detaches it with its button, as a user does.
QWidget* detachedCallList(SoundDocument& doc)
{
    inspectactions::showCallList(doc);
    CallListPopover* list = inspectactions::callListOf(doc);
    if (!list)
        return nullptr;
    for (QPushButton* b : list->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Detach"))
            QTest::mouseClick(b, Qt::LeftButton);
    return list->isDetached() ? list : nullptr;
}

} // namespace

TEST(CloseKeyClosesTheFocusWindow, CtrlWClosesTheWindowThatHasTheKeys)
{
    const struct {
        const char* name;
        std::function<QWidget*(SoundDocument&)> open;
        // Whether the key goes to the document's Close (which asks about the changes).
        bool closesDocument;
    } cases[] = {
        {"the detached call list", detachedCallList, false},
        {"the document's window", [](SoundDocument& doc) { return doc.window(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        childtest::CallsDocument f;
        QPointer<SoundDocument> doc = f.doc;
        doc->setEdited(true);
        QPointer<QWidget> window = c.open(*doc);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QWidget* focus = apptest::keyboardFocus(*window);
        ASSERT_NE(focus, nullptr) << "the window took no keys";
        apptest::Answers answers({QMessageBox::Cancel});
        QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
        if (c.closesDocument) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.asked.isEmpty(); }, 20000))
                << "the document's Close did not ask";
            QTest::qWait(100);
            ASSERT_TRUE(doc);
            doc->setEdited(false);
            continue;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window || window->isHidden(); }, 20000))
            << "the window with the keys stays";
        QTest::qWait(100);
        ASSERT_TRUE(doc) << "the document went";
        EXPECT_TRUE(doc->window()->isVisible()) << "the document's window closed";
        EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(u'\n').toStdString();
        doc->setEdited(false);
    }
}
