#pragma once
// The panels of the marker list files of the detail windows: the save panel starts in the
// document's folder with its base name; a failed write or read is shown to the user with the
// reason. Window-modal, return at once. Main thread.

#include "framework/ProgressController.h"
#include "framework/core/DocumentJobs.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace markerfilepanels {
// Gets the chosen path; false with a message on failure.
using Action = std::function<bool(const QString& path, QString* error)>;
void save(QWidget* parent, const QString& documentPath, Action write);
void load(QWidget* parent, Action read);
// The message of a failed read, for a read that ends after `load`'s action returned.
void showLoadFailure(QWidget* parent, const QString& error);

// The text of the sheet of a marker list read in the background.
QString readingSheetText();

// Reads the marker list at `path` with `read` in a job of `slot` behind a sheet on `parent`
// (thousands of markers take a while to decode), and hands the markers (none when unreadable) and
// the reason to `take` on the main thread; the slot's owner going cancels it.
template <typename Markers>
void readInBackground(QWidget* parent, DocumentJobs::Slot& slot, const QString& path,
    std::optional<Markers> (*read)(const QString& path, QString* reason),
    std::function<void(std::optional<Markers> markers, const QString& reason)> take)
{
    struct Read {
        std::optional<Markers> markers;
        QString reason;
    };
    auto* sheet = new ProgressController(parent, readingSheetText());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    QPointer<ProgressController> shown(sheet);
    slot.start<std::shared_ptr<Read>>(
        [path, read](const DocumentJobs::CancelFlag&) {
            auto result = std::make_shared<Read>();
            result->markers = read(path, &result->reason);
            return result;
        },
        [shown, take = std::move(take)](std::shared_ptr<Read> result) {
            if (shown)
                shown->finish();
            take(std::move(result->markers), result->reason);
        });
}
} // namespace markerfilepanels
