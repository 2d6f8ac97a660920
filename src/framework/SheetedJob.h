#pragma once
// A job its caller waits for while a progress sheet shows and the event loop keeps turning: the
// open of a large file, whose caller needs what was read before it returns. Main thread.

#include "framework/ProgressController.h"
#include "framework/core/DocumentJobs.h"

#include <QEventLoop>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sheetedjob {

// Runs `work` in a job of `jobs` while a sheet with `message` shows over `over` (none: a sheet of
// the whole application), turning the event loop until the job delivers; none when it did not.
template <typename Result>
std::optional<Result> waitBehindSheet(
    DocumentJobs& jobs, QWidget* over, const QString& message, std::function<Result()> work)
{
    std::optional<Result> result;
    QEventLoop loop;
    auto* sheet = new ProgressController(over, message);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    if (!over)
        sheet->setWindowModality(Qt::ApplicationModal);
    sheet->show();
    QPointer<ProgressController> shown(sheet);
    DocumentJobs::Slot job(jobs);
    job.start<std::shared_ptr<Result>>(
        [work = std::move(work)](
            const DocumentJobs::CancelFlag&) { return std::make_shared<Result>(work()); },
        [&result, &loop](std::shared_ptr<Result> delivered) {
            result = std::move(*delivered);
            loop.quit();
        });
    loop.exec();
    if (shown)
        shown->finish();
    return result;
}

} // namespace sheetedjob
