#pragma once
// The classification report of a recording: a PDF of A4 pages (595 × 842 points), five calls a
// page, each with its classifier image, its number and its six labels, the file's vote beside the
// first call, and a title, the file name and the page number on every page.
//
// Free functions; any thread. Positions are points from the bottom left of the page, y up.

#include "classify/CoreMLPerCallContainer.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace classreport {

inline constexpr double pageWidth = 595;
inline constexpr double pageHeight = 842;

// Where one call goes: its page (from 1), the origin of its block (x 65) and what comes with it.
struct Slot {
    int page = 1;
    double y = 0;
    bool headers = false; // the column headers above the first call of a page
    bool fileBlock = false; // the file results beside the very first call
};
struct Layout {
    std::vector<Slot> places;
    int pageCount = 1; // a report without calls has one page with the frame only
};
Layout layoutReport(int callCount);

struct ReportInput {
    std::vector<CoreMLPerCallContainer> containers;
    // Makes the classifier image of a container again; each is drawn and let go before the next is
    // made. Null, or a null image, leaves the image box empty.
    std::function<QImage(const CoreMLPerCallContainer&)> sonaImage;
    std::optional<QMap<QString, QString>> fileResults;
    QString fileName; // shown at the foot of every page
    QImage caution; // drawn on images outside the quality band
};

// The PDF bytes (creator "Sonvexa 4"); empty when the PDF could not be drawn.
QByteArray drawReport(const ReportInput& input);
// Draws the PDF into `device`, a page at a time: a report of thousands of calls is never held
// whole. `cancel` is looked at before each call; false when cancelled or not drawn. `beforeCall`,
// when set, is told the position of each call before it is drawn, on the drawing thread (tests
// hold the drawing there).
bool drawReport(const ReportInput& input, QIODevice& device, const std::atomic<bool>& cancel,
    const std::function<void(int position)>& beforeCall = {});

// A report drawn and waiting to be written where the user chooses: a file of its own in the
// system's temporary folder, removed when the last holder lets it go. Any thread.
class DrawnReport {
public:
    explicit DrawnReport(QString path)
        : m_path(std::move(path))
    {
    }
    ~DrawnReport();
    DrawnReport(const DrawnReport&) = delete;
    DrawnReport& operator=(const DrawnReport&) = delete;
    const QString& path() const { return m_path; }

private:
    QString m_path;
};
// Draws the report into a new temporary file; null, with no file left, when cancelled or when the
// file could not be made or written.
std::shared_ptr<DrawnReport> drawReportFile(const ReportInput& input,
    const std::atomic<bool>& cancel, const std::function<void(int position)>& beforeCall = {});

// The name the save dialog proposes: the file's base name and "-CoreML"; "Untitled-CoreML" for a
// recording never saved.
QString proposedReportName(const QString& filePath);
// The file name the frame shows.
QString reportFileName(const QString& filePath);

// Writes the bytes through a temporary file and a rename: an old file stays as it was on failure.
bool writeReport(const QString& path, const QByteArray& pdf, QString* error);

// The points of a drawn report's write that its caller may be told of (tests hold the write
// there): every byte is in the temporary file; the write has looked at its cancel flag for the
// last time and renames the temporary file over the target next.
enum class WriteStep { Written, Replacing };
// The same for a drawn report, copied over from its file. `cancel` is looked at between pieces
// and once more right before the rename: a cancelled write leaves the target as it was and no
// temporary file, and returns false with `error` empty.
bool writeReport(const QString& path, const DrawnReport& report, const std::atomic<bool>& cancel,
    QString* error, const std::function<void(WriteStep)>& step = {});

} // namespace classreport
