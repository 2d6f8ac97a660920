#pragma once
// The question before a calls file whose contents this program could not read in full is
// replaced: whatever of it was not read would be lost. Used by the sound document and the calls
// document; main thread.

#include <QString>

class QWidget;

namespace replacecallsfile {

// Asks (window-modal on `window`, application-modal without one) `question` with "Replace" and
// Cancel, Cancel the default; `detail` says what is wrong with the file. True on Replace.
bool ask(QWidget* window, const QString& question, const QString& detail);
// The same question for a file of which `count` entries were left out when it was read (`detail`
// says why): its name is `fileName`.
bool askOverLeftOutCalls(QWidget* window, const QString& fileName, int count, const QString& detail);

} // namespace replacecallsfile
