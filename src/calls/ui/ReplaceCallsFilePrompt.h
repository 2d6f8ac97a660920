#pragma once
// The questions before a calls file is replaced whose contents this program could not read in
// full (whatever of it was not read would be lost), and before calls with unsaved changes are
// replaced by a calls file that changed. Used by the sound document and the calls document; main
// thread.

#include <QString>

class QWidget;

namespace replacecallsfile {

// Asks (window-modal on `window`, application-modal without one) `question` with "Replace" and
// Cancel, Cancel the default; `detail` says what is wrong with the file. True on Replace.
bool ask(QWidget* window, const QString& question, const QString& detail);
// The same question for a file of which `count` entries were left out when it was read (`detail`
// says why): its name is `fileName`.
bool askOverLeftOutCalls(
    QWidget* window, const QString& fileName, int count, const QString& detail);
// Asks (as `ask` does) whether to replace the calls file `fileName` that another window of this
// program (`changedHere`) or another program changed since the window read or wrote it, or wrote
// while the window had never read or written it (`neverRead`). True on Replace.
bool askToReplaceChangedFile(
    QWidget* window, const QString& fileName, bool changedHere, bool neverRead = false);
// Asks (as `ask` does) whether to read the calls file `fileName` that another window of this
// program (`changedHere`) or another program changed, while the calls shown have changes that are
// not saved: "Read" or "Keep These Calls", the default. True on Read.
bool askToReadChangedFile(QWidget* window, const QString& fileName, bool changedHere);

} // namespace replacecallsfile
