// The calls-file questions when the window they are asked over goes while they are open: a
// deferred delete of the window runs in the question's own loop, and takes the question with it.

#include "calls/ui/ReplaceCallsFilePrompt.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

TEST(CallsFileQuestions, AWindowThatGoesWhileItAsksLeavesTheQuestionUnanswered)
{
    const std::pair<const char*, std::function<bool(QWidget*)>> questions[] = {
        {"replace", [](QWidget* w) { return replacecallsfile::ask(w, "Replace?", "detail"); }},
        {"left out",
            [](QWidget* w) {
                return replacecallsfile::askOverLeftOutCalls(w, "a.qzCalls", 3, "x");
            }},
        {"changed",
            [](QWidget* w) {
                return replacecallsfile::askToReplaceChangedFile(w, "a.qzCalls", false);
            }},
        {"read",
            [](QWidget* w) {
                return replacecallsfile::askToReadChangedFile(w, "a.qzCalls", true);
            }},
    };
    for (const auto& [name, question] : questions) {
        SCOPED_TRACE(name);
        auto* window = new QWidget;
        window->show();
        QPointer<QWidget> alive(window);
        // Runs inside the question's loop, as the document's close does.
        QTimer::singleShot(0, window, [window] { window->deleteLater(); });
        EXPECT_FALSE(question(window));
        EXPECT_TRUE(alive.isNull());
    }
}
