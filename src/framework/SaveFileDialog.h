#pragma once
// The save panel for a proposed file name that must be taken as it stands. Qt's own file dialog
// reads a typed name holding a double quote as a list of quoted names ("a" "b") and keeps only a
// piece of it, so a recording named `x"y.wav` would be saved as `y.wav`; here the name in the field
// is always one file name. Main thread.

#include <QString>

class QWidget;

namespace savefiledialog {

// As QFileDialog::getSaveFileName: `proposedPath` gives the folder and the name first shown; the
// path chosen, or an empty text when the user cancelled. An existing file is replaced only after
// the user agreed.
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& proposedPath,
    const QString& filter, QString* selectedFilter = nullptr);

} // namespace savefiledialog
