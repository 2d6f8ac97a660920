/*
 * Draws a paged PDF of call results and writes it to a chosen path. layoutReport gives each call a
 * page and a height, and drawReport walks the calls in that order with one painter, finishing each
 * page with its frame before it opens the next. drawReportFile sends the PDF to a temporary file
 * owned by a DrawnReport, which writeReport later copies to the target. Drawing to a device and
 * copying share a cancel flag that is polled between calls and between pieces, so cancelling takes
 * effect at the next look and not at once.
 */
#include "classify/ClassificationReport.h"

#include "sound/AtomicFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>

#include <algorithm>

namespace classreport {

Layout layoutReport(int callCount)
{
    Layout layout;
    for (int pos = 0; pos < callCount; ++pos) {
        // Place on the page, counted 1, 2, 3, 4, 0 from the top. The first four blocks start at
        // 654, 506, 358 and 210, and the fifth at 60, not at the 62 that the step of 148 would
        // give. Position 5, the sixth call, has r = 1 again and opens page 2 with headers.
        const int r = (pos + 1) % 5;
        layout.places.push_back({pos / 5 + 1, r == 0 ? 60.0 : 802.0 - 148.0 * r, r == 1, pos == 0});
    }
    // Rounds up: 5 calls give 9 / 5 = 1 page and 6 give 10 / 5 = 2. No calls would give 0, which
    // max raises to the one page that drawReport still frames.
    layout.pageCount = std::max(1, (callCount + 4) / 5);
    return layout;
}

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ClassificationReport", text);
}

QFont font(double points, bool bold = false)
{
    QFont f(QStringLiteral("Helvetica"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// A rectangle given from the bottom left, relative to the block origin (ox, oy), in page
// coordinates of the painter (top left, y down).
QRectF pageRect(double ox, double oy, double x, double y, double w, double h)
{
    // The rectangle's top edge lies at oy + y + h from the bottom, so that sum is taken from the
    // page height. The first image, with oy 654 and h 128, gets the top 842 - 782 = 60.
    return {ox + x, pageHeight - (oy + y + h), w, h};
}

void drawText(QPainter& p, const QRectF& rect, const QString& text, const QFont& f,
    Qt::Alignment align = Qt::AlignLeft)
{
    // Set before the save, so this pen stays in force after the call; code that needs another pen
    // for its lines must set it afterwards.
    p.setPen(Qt::black);
    // Each line keeps its own line slot: a line wider than the frame is set smaller instead of
    // wrapping, so it never runs into the next line whatever font the system gives for Helvetica.
    const double lineHeight = QFontMetricsF(f, p.device()).lineSpacing();
    // The step between lines comes from the unshrunk font, so a line set smaller does not move
    // those below it. Lines beyond the bottom of `rect` are clipped.
    double y = rect.top();
    p.save();
    p.setClipRect(rect);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QFont lineFont = f;
        const double width = QFontMetricsF(f, p.device()).horizontalAdvance(line);
        if (width > rect.width() && width > 0) {
            lineFont.setPointSizeF(std::max(4.0, f.pointSizeF() * rect.width() / width * 0.98));
            // The device may round the size it sets: measure again and step down until it fits.
            while (lineFont.pointSizeF() > 4.0
                && QFontMetricsF(lineFont, p.device()).horizontalAdvance(line) > rect.width())
                lineFont.setPointSizeF(std::max(4.0, lineFont.pointSizeF() - 0.5));
        }
        p.setFont(lineFont);
        p.drawText(
            QRectF(rect.left(), y, rect.width(), lineHeight), int(align | Qt::AlignVCenter), line);
        y += lineHeight;
    }
    p.restore();
}

// Draws the title, file name, page number and two rules of one page. It must run before newPage,
// as the painter cannot go back to a finished page.
void drawFrame(QPainter& p, int page, const QString& fileName)
{
    p.setPen(QPen(Qt::black, 1));
    drawText(p, pageRect(0, 0, 20, pageHeight - 25, pageWidth - 40, 18), tr("CoreML classifier"),
        font(10), Qt::AlignHCenter);
    p.drawLine(QPointF(10, 22), QPointF(pageWidth - 10, 22));
    drawText(p, pageRect(0, 0, 20, 4, pageWidth - 40, 18), fileName, font(10), Qt::AlignHCenter);
    drawText(p, pageRect(0, 0, pageWidth - 50, 4, 20, 18), QString::number(page), font(10),
        Qt::AlignHCenter);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(10, pageHeight - 22), QPointF(pageWidth - 10, pageHeight - 22));
}

void drawCall(
    QPainter& p, const CoreMLPerCallContainer& c, const Slot& slot, const ReportInput& input)
{
    const double ox = 65, oy = slot.y;
    const QString nl = QStringLiteral("\n");
    drawText(p, pageRect(ox, oy, 0, -49, 256, 48), tr("Call %1").arg(c.call.callNumber), font(10));
    // The leading newline leaves the first line slot empty. The headers below start the same way,
    // so their three lines stand in the same order and spacing as the labels they name.
    drawText(p, pageRect(ox, oy, 261, 0, 128, 48),
        nl + c.genusSona + nl + c.allSpeciesSona + nl + c.speciesSona, font(9));
    drawText(p, pageRect(ox, oy, 389, 0, 128, 48),
        nl + c.genusTab + nl + c.allSpeciesTab + nl + c.speciesTab, font(9));
    if (slot.headers) {
        const QString headers = nl + tr("Result on group level") + nl
            + tr("result on all species level") + nl + tr("result on specific model");
        drawText(p, pageRect(ox, oy, 261, 50, 128, 48), headers, font(9));
        drawText(p, pageRect(ox, oy, 389, 50, 128, 48), headers, font(9));
    }
    const QRectF imageRect = pageRect(ox, oy, 0, 0, 256, 128);
    // The image lives only in this block, so one call's image is freed before the next is made. It
    // is stretched to the 256 × 128 box whatever its size.
    if (c.hasSonaImage() && input.sonaImage) {
        const QImage image = input.sonaImage(c);
        if (!image.isNull())
            p.drawImage(imageRect, image);
    }
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(imageRect);
    p.setPen(QPen(QColor(Qt::lightGray), 0.5));
    // Splits the height of 128 into 25 bands of 5.12. The 24 rectangles end at 122.88, and the
    // border drawn before closes the last band.
    const double step = 128.0 / 25.0;
    for (int k = 0; k < 24; ++k)
        p.drawRect(pageRect(ox, oy, 0, k * step, 256, step));
    // Drawn after the image and the grid, so that the mark in the bottom left corner lies on top
    // of them.
    if (c.sonaQualityIssueDetected && !input.caution.isNull())
        p.drawImage(pageRect(ox, oy, 0, 0, 24, 24), input.caution);
    if (slot.fileBlock && input.fileResults) {
        const auto& r = *input.fileResults;
        // Joins a result with its runner-up, stored under the same key plus "Second": "A" and "B"
        // give "A (B)". A missing key reads as an empty string.
        const auto pair = [&](const QString& key) {
            // No runner-up, no empty brackets.
            const QString second = r.value(key + QStringLiteral("Second"));
            return second.isEmpty()
                ? r.value(key)
                : r.value(key) + QStringLiteral(" (") + second + QStringLiteral(")");
        };
        // drawText takes one font per call, so the bold heading and the plain values are drawn
        // separately into the same rectangle. The heading fills two lines and the values skip two;
        // the shorter heading on the right starts with a newline to end level with it.
        drawText(p, pageRect(ox, oy, 261, 78, 128, 64), tr("File overall\nSonagram classification"),
            font(9, true));
        drawText(p, pageRect(ox, oy, 261, 78, 128, 64),
            QStringLiteral("\n\n") + pair(QStringLiteral("genusSona")) + nl
                + pair(QStringLiteral("speciesSona")),
            font(9));
        drawText(p, pageRect(ox, oy, 389, 78, 128, 64), nl + tr("Measurement classification"),
            font(9, true));
        drawText(p, pageRect(ox, oy, 389, 78, 128, 64),
            QStringLiteral("\n\n") + pair(QStringLiteral("genusTab")) + nl
                + pair(QStringLiteral("speciesTab")),
            font(9));
    }
}

} // namespace

bool drawReport(const ReportInput& input, QIODevice& device, const std::atomic<bool>& cancel,
    const std::function<void(int position)>& beforeCall)
{
    QPdfWriter writer(&device);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch a painter unit is one point, and without margins the origin is the
    // corner of the sheet. pageRect and the fixed positions depend on both.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setCreator(QStringLiteral("Sonvexa 4"));
    writer.setTitle(QStringLiteral("CoreML classifier"));
    QPainter p;
    if (!p.begin(&writer))
        return false;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Layout layout = layoutReport(int(input.containers.size()));
    int page = 1;
    for (size_t pos = 0; pos < input.containers.size(); ++pos) {
        // Called before the flag is read, so a cancel set inside beforeCall stops the drawing
        // ahead of that very call.
        if (beforeCall)
            beforeCall(int(pos));
        if (cancel.load()) {
            p.end();
            return false;
        }
        const Slot& slot = layout.places[pos];
        // Pages follow one another without gaps, so one newPage is enough. The old page gets its
        // frame first.
        if (slot.page != page) {
            drawFrame(p, page, input.fileName);
            writer.newPage();
            page = slot.page;
        }
        drawCall(p, input.containers[pos], slot, input);
    }
    // The loop frames a page only when it leaves it, so the last page, or the single page of an
    // empty report, is framed here.
    drawFrame(p, page, input.fileName);
    return p.end();
}

QByteArray drawReport(const ReportInput& input)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const std::atomic<bool> never {false};
    // A failed drawing may have left part of a PDF in `bytes`; returning an empty array keeps it
    // from being taken for a report.
    if (!drawReport(input, buffer, never))
        return {};
    buffer.close();
    return bytes;
}

DrawnReport::~DrawnReport()
{
    QFile::remove(m_path);
}

std::shared_ptr<DrawnReport> drawReportFile(const ReportInput& input,
    const std::atomic<bool>& cancel, const std::function<void(int position)>& beforeCall)
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/sonvexa-report-XXXXXX.pdf"));
    if (!file.open())
        return nullptr;
    // From here the holder removes the file, on every path.
    auto report = std::make_shared<DrawnReport>(file.fileName());
    // Switched off only once the holder exists, so there is no moment when nothing would remove
    // the file. Left on, it would delete the finished report when `file` goes out of scope.
    file.setAutoRemove(false);
    const bool drawn = drawReport(input, file, cancel, beforeCall);
    // Closing flushes what is still buffered, so the error state is read after it, to notice a
    // write that fails only then.
    file.close();
    if (!drawn || file.error() != QFileDevice::NoError)
        return nullptr;
    return report;
}

QString reportFileName(const QString& filePath)
{
    return filePath.isEmpty() ? tr("Untitled") : QFileInfo(filePath).fileName();
}

QString proposedReportName(const QString& filePath)
{
    // Drops only the last suffix: "a.b.wav" gives "a.b-CoreML".
    const QString base
        = filePath.isEmpty() ? tr("Untitled") : QFileInfo(filePath).completeBaseName();
    return base + QStringLiteral("-CoreML");
}

bool writeReport(const QString& path, const QByteArray& pdf, QString* error)
{
    // Empty bytes are how drawReport tells of a failure; stopping here keeps the target from being
    // replaced by an empty file.
    if (pdf.isEmpty()) {
        if (error)
            *error = tr("The report could not be drawn.");
        return false;
    }
    return atomicfile::write(path, pdf, error);
}

bool writeReport(const QString& path, const DrawnReport& report, const std::atomic<bool>& cancel,
    QString* error, const std::function<void(WriteStep)>& step)
{
    QFile drawn(report.path());
    if (!drawn.open(QIODevice::ReadOnly)) {
        if (error)
            *error = drawn.errorString();
        return false;
    }
    const bool written = atomicfile::writeStreamed(
        path,
        [&drawn, &cancel](QIODevice& device, QString* fillError) {
            QByteArray chunk;
            // Copies pieces of at most 1 MiB. An empty piece means the end or a read error, and
            // the check after the loop tells the two apart.
            while (!cancel.load() && !(chunk = drawn.read(1 << 20)).isEmpty())
                if (!atomicfile::writeAll(device, chunk.constData(), chunk.size(), fillError))
                    return false;
            if (drawn.error() != QFileDevice::NoError) {
                *fillError = drawn.errorString();
                return false;
            }
            // A cancel also ends the loop early, so this must return false, or a partly copied
            // report would count as complete.
            return !cancel.load();
        },
        error,
        [&cancel, &step](int64_t, int64_t, uint64_t, uint64_t) {
            if (step)
                step(WriteStep::Written);
            // The last look at the flag. A cancel that comes later no longer stops the write, and
            // the function then returns true if the rename succeeds.
            if (cancel.load())
                return false;
            if (step)
                step(WriteStep::Replacing);
            return true;
        });
    // Cancelled: nothing to tell the user.
    if (!written && cancel.load() && error)
        error->clear();
    return written;
}

} // namespace classreport
