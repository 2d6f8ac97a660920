/*
 * Builds warning boxes about calls files and turns the answer into a bool. ask makes the "Replace"
 * box, and the two replace questions only choose its wording; askToReadChangedFile makes its own
 * box because its buttons and its warning differ. Both kinds end in answeredYes, which runs the
 * box and deletes it. The button that loses nothing is the default in each, and the caller does
 * the replacing or reading itself.
 */
#include "calls/ui/ReplaceCallsFilePrompt.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace replacecallsfile {

namespace {

// The window may go while its question is open (a deferred delete run in the question's loop),
// taking its child question with it: the question lives on the heap, and counts as unanswered.
bool answeredYes(QMessageBox* box)
{
    // Becomes null when the box is destroyed during exec, which tells a box that still has to be
    // deleted here from one its window has already deleted.
    QPointer<QMessageBox> alive(box);
    const int answer = box->exec();
    if (!alive)
        return false;
    delete alive.data();
    // Yes is the one answer that counts; Cancel, No or closing the box gives false.
    return answer == QMessageBox::Yes;
}

} // namespace

bool ask(QWidget* window, const QString& question, const QString& detail)
{
    auto* box
        = new QMessageBox(QMessageBox::Warning, QCoreApplication::translate("CallsFile", "Sonvexa"),
            question, QMessageBox::Yes | QMessageBox::Cancel, window);
    // Only the label changes: the button stays the standard Yes button, so answeredYes can still
    // compare with QMessageBox::Yes.
    box->button(QMessageBox::Yes)->setText(QCoreApplication::translate("CallsFile", "Replace"));
    box->setInformativeText(detail + QStringLiteral("\n")
        + QCoreApplication::translate("CallsFile", "What the file holds now will be lost."));
    box->setDefaultButton(QMessageBox::Cancel);
    // Window-modal needs a window to block; without one the box blocks the whole application.
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    return answeredYes(box);
}

bool askOverLeftOutCalls(QWidget* window, const QString& fileName, int count, const QString& detail)
{
    // The singular has its own string, as the number is put in with arg and not through the
    // translator's plural forms: 1 gives "1 call", 3 gives "3 calls".
    const QString calls = count == 1
        ? QCoreApplication::translate("CallsFile", "1 call")
        : QCoreApplication::translate("CallsFile", "%1 calls").arg(count);
    // Both values go into one arg call, which fills the places in a single pass. With two chained
    // calls, a file name that contains "%2" would have the count put into it.
    return ask(window,
        QCoreApplication::translate("CallsFile",
            "The calls file “%1” holds %2 that could not be read. Do you want to replace it with "
            "the "
            "calls of this document?")
            .arg(fileName, calls),
        detail);
}

bool askToReplaceChangedFile(
    QWidget* window, const QString& fileName, bool changedHere, bool neverRead)
{
    // A file that appeared beside it after the window looked (or that it was told to ignore) was
    // never read here.
    const QString question = neverRead
        ? (changedHere ? QCoreApplication::translate("CallsFile",
               "The calls file “%1” was written in another window, and this window has not read "
               "it. Do you want to replace it with the calls of this document?")
                       : QCoreApplication::translate("CallsFile",
                           "The calls file “%1” was written by another program, and this window "
                           "has not read it. Do you want to replace it with the calls of this "
                           "document?"))
        : changedHere
        ? QCoreApplication::translate("CallsFile",
            "The calls file “%1” was changed in another window since this window read it. Do you "
            "want to replace it with the calls of this document?")
        : QCoreApplication::translate("CallsFile",
            "The calls file “%1” was changed by another program since this window read it. Do "
            "you want to replace it with the calls of this document?");
    // Each of the four wordings has exactly one place for the file name, so it is filled in once
    // after the choice. A new wording must keep "%1".
    return ask(window, question.arg(fileName),
        QCoreApplication::translate(
            "CallsFile", "The file holds calls that this window does not show."));
}

bool askToReadChangedFile(QWidget* window, const QString& fileName, bool changedHere)
{
    // The loss runs the other way than in ask: the unsaved calls in the window go, not the
    // contents of the file. Hence the other informative text, and No as the default.
    const QString question = changedHere
        ? QCoreApplication::translate("CallsFile",
            "The calls file “%1” was changed in another window. Do you want to read it?")
        : QCoreApplication::translate("CallsFile",
            "The calls file “%1” was changed by another program. Do you want to read it?");
    auto* box
        = new QMessageBox(QMessageBox::Warning, QCoreApplication::translate("CallsFile", "Sonvexa"),
            question.arg(fileName), QMessageBox::Yes | QMessageBox::No, window);
    box->button(QMessageBox::Yes)->setText(QCoreApplication::translate("CallsFile", "Read"));
    box->button(QMessageBox::No)
        ->setText(QCoreApplication::translate("CallsFile", "Keep These Calls"));
    box->setInformativeText(QCoreApplication::translate("CallsFile",
        "The calls of this document have changes that are not saved; reading the file replaces "
        "them."));
    box->setDefaultButton(QMessageBox::No);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    return answeredYes(box);
}

} // namespace replacecallsfile
