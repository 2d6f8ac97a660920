#pragma once
// Small helpers the editing sheets share: reading a number field the way the sheets do, and the
// wait cursor of work on the main thread.

#include <QApplication>
#include <QLineEdit>

namespace sheetsupport {

// The field's text as a number; a text that holds no number reads 0.
inline double fieldValue(const QLineEdit* field)
{
    bool ok = false;
    const double v = field->text().trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

// Shows the wait cursor while it lives.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace sheetsupport
