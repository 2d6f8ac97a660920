// The common behaviour of a document's child windows.
#include "framework/QZSubWindowController.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each case builds a fresh window, because a passing case ends with that window destroyed, not
// merely hidden.
TEST(SubWindow, CloseKeyClosesTheWindowWhateverHasFocusInside)
{
    struct Case {
        const char* name;
        bool focusedChild;
    };
    for (const Case& c : {Case {"window itself", false}, Case {"field inside", true}}) {
        SCOPED_TRACE(c.name);
        auto* window = new QZSubWindowController;
        auto* field = new QLineEdit(window);
        window->setCentralWidget(field);
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // With true the key goes to the line edit, so the close must work from a child too.
        QWidget* target = c.focusedChild ? static_cast<QWidget*>(field) : window;
        target->setFocus();
        QPointer<QZSubWindowController> watch(window);
        QTest::keySequence(target, QKeySequence(QKeySequence::Close));
        QApplication::processEvents();
        // processEvents leaves deferred deletions pending, so they are delivered here before the
        // pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watch.isNull());
        // Frees a window that survived a failed expectation; after a pass the pointer is null and
        // this does nothing.
        delete watch.data();
    }
}

} // namespace
