#pragma once
// A user at the keyboard for the window tests about questions: answers each message box as it is
// shown and keeps the texts it answered, in order.

#include "AppTestSupport.h"
#include "support/WindowWaits.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace apptest {

// Answers each message box shown, newest first, with what `answer` gives for it (none: not yet),
// and keeps the texts in the order answered.
struct User {
    QTimer timer;
    QStringList asked;
    std::function<std::optional<QMessageBox::StandardButton>(QMessageBox&)> answer;

    User()
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            const QList<QMessageBox*> shown = testsupport::shownWindows<QMessageBox>();
            for (qsizetype i = shown.size() - 1; i >= 0; --i) {
                QMessageBox* box = shown[i];
                if (box->property("answered").toBool())
                    continue;
                const std::optional<QMessageBox::StandardButton> button = answer(*box);
                if (!button)
                    continue;
                box->setProperty("answered", true);
                asked << box->text();
                if (QAbstractButton* b = box->button(*button))
                    b->click();
                else
                    box->accept();
                return;
            }
        });
        timer.start(10);
    }
    bool waitAsked(const QString& question, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return asked.contains(question); }, ms);
    }
};

inline std::string joined(const QStringList& texts)
{
    return texts.join(u'|').toStdString();
}

// The widget of `window` that has the keyboard's focus, as keys reach it.
inline QWidget* focusOf(QWidget* window)
{
    QWidget* focus = window ? keyboardFocus(*window) : nullptr;
    EXPECT_NE(focus, nullptr);
    return focus;
}

} // namespace apptest
