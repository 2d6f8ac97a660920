// The detail sonagram as a picture file: tick rules, sizes and resolutions, the EXIF comment, the
// PDF's text, refused and failed writes.

#include "detail/DetailSonagramExport.h"
#include "support/FileSizeLimit.h"
#include "SonagramViewFixture.h"
#include "detail/core/ExportPicture.h"
#include "sound/DefaultsKey.h"

#include <libexif/exif-data.h>

#include "framework/OverviewScrollArea.h"
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMap>
#include <QProcess>
#include <QScrollBar>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace detailtest;

namespace {
// The EXIF block of a PNG (eXIf chunk) or JPEG (APP1 segment); empty without one.
QByteArray exifOf(const QByteArray& file)
{
    // A PNG is an 8-byte signature followed by chunks: a 4-byte big-endian length, a 4-byte type,
    // the data, then a 4-byte checksum. The loop condition makes sure that length and type can be
    // read before they are used.
    if (file.startsWith("\x89PNG")) {
        for (int at = 8; at + 8 <= file.size();) {
            const int length = int(qFromBigEndian<quint32>(file.constData() + at));
            if (file.mid(at + 4, 4) == "eXIf")
                return file.mid(at + 8, length);
            // The stored length counts the data alone, so 12 is added for the length, type and
            // checksum fields. A chunk with 13 bytes of data therefore moves the position by 25.
            at += 12 + length;
        }
        return {};
    }
    // The length is given explicitly because the identifier contains zero bytes, and a plain C
    // string would end at the first of them.
    const int at = int(file.indexOf(QByteArray("Exif\0\0", 6)));
    // Covers both "not found" (-1) and a match too close to the start to have a segment marker and
    // length in front of it.
    if (at < 4)
        return {};
    // The two bytes before the identifier are the segment's big-endian length. It counts itself
    // (2) and the identifier (6), so a length of 108 leaves 100 bytes of EXIF block.
    const int length = (uint8_t(file[at - 2]) << 8) | uint8_t(file[at - 1]);
    return file.mid(at + 6, length - 8);
}

QString exifText(const QByteArray& block, ExifTag tag)
{
    // exifOf returns the block without its identifier for both file types, but libexif expects the
    // data to begin with it, so it is put back here.
    const QByteArray full = QByteArray("Exif\0\0", 6) + block;
    // libexif hands over a counted reference. The deleter releases it on every return path, and
    // the entries read below belong to it.
    std::unique_ptr<ExifData, void (*)(ExifData*)> data(
        exif_data_new_from_data(
            reinterpret_cast<const unsigned char*>(full.constData()), unsigned(full.size())),
        exif_data_unref);
    if (!data)
        return {};
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], tag);
    if (!entry)
        return {};
    QByteArray bytes(reinterpret_cast<const char*>(entry->data), int(entry->size));
    // In EXIF a user comment starts with an 8-byte character code, which is not part of the text.
    if (tag == EXIF_TAG_USER_COMMENT)
        bytes.remove(0, 8);
    // Text entries may be stored with a terminating zero, which would make the comparison with a
    // plain string fail.
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // A program that is not installed and one that runs longer than 30 seconds both give an empty
    // string, so callers check for empty output before they look into it.
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A rendered window over 60000 samples of faint noise with two sweeps in it. No path is set, so a
// test that needs a named sound has to set one itself.
struct Exported : SonagramFixture {
    Exported()
    {
        auto samples = testsupport::noise(60000, 0.003f, 3);
        testsupport::addSweep(samples, 500000, 0.02, 0.005, 90000, 40000, 0.5f);
        testsupport::addSweep(samples, 500000, 0.07, 0.005, 80000, 35000, 0.5f);
        source.replaceSound(sound(samples));
        render(0, 60000);
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};
} // namespace

TEST(DetailSonagramExportTest, TimeAndFrequencyTicks)
{
    struct TimeCase {
        double durationMs, viewWidth, width;
        std::vector<int> labels;
        double spacing;
    };
    // In the first case 100 ms spread over 1000 points puts the 10 ms tick at point 100. The label
    // 100 is missing because it would fall on the right edge itself.
    const TimeCase cases[] = {
        {100, 1000, 1000, {10, 20, 30, 40, 50, 60, 70, 80, 90}, 100}, // q 0.1: C 10, P 100
        {10, 1000, 1000, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 100}, // q 0.01: C 1
        {0, 1000, 1000, {}, 0}, // no duration: no ticks
        {100, 0, 1000, {}, 0},
    };
    for (const TimeCase& c : cases) {
        const auto ticks = exportpicture::timeTicks(c.durationMs, c.viewWidth, c.width);
        std::vector<int> labels;
        for (const auto& t : ticks)
            labels.push_back(t.label);
        EXPECT_EQ(labels, c.labels) << c.durationMs;
        // The empty cases have no first tick to look at. If ticks are missing by mistake, the
        // comparison of labels above has already failed.
        if (!ticks.empty()) {
            EXPECT_DOUBLE_EQ(ticks.front().position, c.spacing);
        }
    }
    // A top of 24 kHz with 15 kHz spacing: one label; labels within 50 points of the top are left
    // out.
    const auto low = exportpicture::frequencyTicks(24, 15, 256, 256);
    // Stops the test here if the list is empty, as the next line reads its first element.
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0].label, 15);
    const auto high = exportpicture::frequencyTicks(250, 15, 256, 256);
    ASSERT_FALSE(high.empty());
    // With 250 kHz on 256 points, 195 kHz lies at 195 / 250 * 256 = 199.7, below the limit of 206.
    // The next multiple of 15, 210 kHz, would lie at 215 and is dropped.
    EXPECT_LT(high.back().position, 256 - 50);
    EXPECT_EQ(high.back().label, 195);
}

TEST(DetailSonagramExportTest, BitmapSizesResolutionsAndExif)
{
    Exported f;
    // With false the rectangle is the whole picture, starting at 0 and as wide as the view's
    // frame, whatever part is scrolled into view.
    const QRectF r = detailexport::exportRect(*f.window, false);
    EXPECT_EQ(r.x(), 0);
    EXPECT_EQ(r.width(), f.view()->frameWidth());
    struct Case {
        const char* name;
        detailexport::Format format;
        bool hiRes;
        double scale;
        int dpi;
    };
    const Case cases[] = {
        {"plain.png", detailexport::Format::PNG, false, 1.0, 72},
        {"hires.png", detailexport::Format::PNG, true, 300.0 / 72, 300},
        {"plain.jpg", detailexport::Format::JPG, false, 1.0, 72},
        {"hires.jpg", detailexport::Format::JPG, true, 300.0 / 72, 300},
    };
    for (const Case& c : cases) {
        QString error;
        ASSERT_TRUE(detailexport::writeImageFile(
            *f.window, f.path(c.name), {c.format, false, c.hiRes}, &error))
            << error.toStdString();
        QImageReader reader(f.path(c.name));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << c.name;
        // The picture gets 20 extra points in both directions before scaling, and the result is
        // cut to whole pixels. A height of 256 points at 300 dpi gives 276 * 300 / 72 = 1150.
        EXPECT_EQ(image.width(), int((r.width() + 20) * c.scale)) << c.name;
        EXPECT_EQ(image.height(), int((r.height() + 20) * c.scale)) << c.name;
        // Qt keeps the resolution as whole dots per metre, so 72 dpi comes back as 2835 * 0.0254 =
        // 72.009. The tolerance allows for such rounding.
        EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, c.dpi, 0.5) << c.name;
        const QByteArray exif = exifOf(testsupport::readBytes(f.path(c.name)));
        EXPECT_EQ(exifText(exif, EXIF_TAG_USER_COMMENT),
            QStringLiteral("Sonvexa: Seven-term Harris 512@93.75%"))
            << c.name;
        // Holds only while the source has no path, so the path is set after this loop.
        EXPECT_EQ(exifText(exif, EXIF_TAG_RELATED_SOUND_FILE), QStringLiteral("No sound file"))
            << c.name;
    }
    // A saved document names its sound.
    f.source.setPath(QStringLiteral("/recordings/night/pip.wav"));
    // Passing no place for the error text is allowed. Of the path, just the file name ends up in
    // the EXIF entry, not the folders.
    ASSERT_TRUE(detailexport::writeImageFile(*f.window, f.path("named.png"), {}, nullptr));
    EXPECT_EQ(
        exifText(exifOf(testsupport::readBytes(f.path("named.png"))), EXIF_TAG_RELATED_SOUND_FILE),
        QStringLiteral("pip.wav"));
    EXPECT_EQ(detailexport::informationLine(*f.window),
        QStringLiteral("pip.wav FFT Seven-term Harris 512@93.75%"));
}

TEST(DetailSonagramExportTest, VisiblePartStartsAtTheScrollPosition)
{
    Exported f;
    f.window->resize(400, 500);
    // The scroll bar clamps its value to its range, so the smaller window must be laid out before
    // 300 is set.
    testsupport::processQueued();
    f.ctrl()->scrollArea()->horizontalScrollBar()->setValue(300);
    EXPECT_TRUE(detailtest::waitUntil([&] { return f.view()->visibleRect().x() > 0; })) << "the view scrolled";
    const QRectF visible = detailexport::exportRect(*f.window, true);
    EXPECT_EQ(visible.x(), f.view()->visibleRect().x());
    EXPECT_GT(visible.x(), 0);
    EXPECT_LT(visible.width(), f.view()->frameWidth());
}

TEST(DetailSonagramExportTest, RefusedAndFailedWritesLeaveNoFile)
{
    Exported f;
    // Wider than 2^28 pixels at 300 dpi.
    f.view()->setFrameWidth(2.0e6);
    QString error;
    // 2000020 points at 300 / 72 make about 8.3 million columns, so 33 rows are enough to pass
    // 2^28 = 268435456 pixels. The refusal must come with a message and without a file.
    EXPECT_FALSE(detailexport::writeImageFile(
        *f.window, f.path("huge.png"), {detailexport::Format::PNG, false, true}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(f.path("huge.png")));

    f.render(0, 60000);
    // Clears the message of the refusal above, which could otherwise be taken for the one expected
    // next.
    error.clear();
    EXPECT_FALSE(detailexport::writeImageFile(
        *f.window, f.dir.filePath(QStringLiteral("missing/out.png")), {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("out.png"))) << error.toStdString();

    // An old file stays when the new one cannot be written over it.
    const QString old = f.path("old.png");
    testsupport::writeBytes(old, "old");
    // Without write permission on the folder no new file can be created in it, while the old one
    // stays readable.
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    const bool refused = !detailexport::writeImageFile(*f.window, old, {}, &error);
    // The permission comes back before anything is checked, so the result is kept in a variable
    // instead of being asserted while the folder is locked.
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (refused) { // a process that may write anywhere cannot test this
        EXPECT_EQ(testsupport::readBytes(old), QByteArray("old"));
    }
}

TEST(DetailSonagramExportTest, PdfPngAndJpegOfOneView)
{
    Exported f;
    f.settings.setValue(keyString(DefaultsKey::DetailSonaImageHiRes), true);
    // When the variable is set, the three pictures go to that folder and outlast the test.
    // Otherwise they go into the fixture's own folder.
    const QString outDir = qEnvironmentVariable("SONVEXA_SCREENSHOT_DIR", f.dir.path());
    const QString pdf = outDir + QStringLiteral("/detail-export.pdf");
    const QString png = outDir + QStringLiteral("/detail-export.png");
    const QString jpg = outDir + QStringLiteral("/detail-export.jpg");
    QString error;
    ASSERT_TRUE(detailexport::writeImageFile(
        *f.window, pdf, {detailexport::Format::PDF, false, true}, &error))
        << error.toStdString();
    ASSERT_TRUE(detailexport::writeImageFile(
        *f.window, png, {detailexport::Format::PNG, false, true}, &error));
    ASSERT_TRUE(detailexport::writeImageFile(
        *f.window, jpg, {detailexport::Format::JPG, false, false}, &error));

    const QRectF r = detailexport::exportRect(*f.window, false);
    // The PDF stays at scale 1: one page of (w + 20) × (h + 20) points, made by us.
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_FALSE(info.isEmpty()) << "pdfinfo missing";
    QMap<QString, QString> fields;
    for (const QString& line : info.split(QLatin1Char('\n'))) {
        // Splits at the first colon, so a value with colons of its own, such as a time, stays
        // whole. Lines without a name before a colon are skipped.
        const int colon = int(line.indexOf(QLatin1Char(':')));
        if (colon > 0)
            fields[line.left(colon)] = line.mid(colon + 1).trimmed();
    }
    EXPECT_EQ(fields.value(QStringLiteral("Creator")), QStringLiteral("Sonvexa"));
    EXPECT_EQ(fields.value(QStringLiteral("Pages")), QStringLiteral("1"));
    // The page size is in points and has no factor of 300 / 72, although this PDF was requested
    // with high resolution.
    EXPECT_EQ(fields.value(QStringLiteral("Page size")),
        QStringLiteral("%1 x %2 pts").arg(r.width() + 20).arg(r.height() + 20));
    // The dash sends the text to standard output, where run picks it up. Labels are found this way
    // only if the PDF holds them as text and not as pixels.
    const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral(" FFT "))) << text.toStdString();
    // The PDF words a sound without a path differently from the EXIF entry, which says "No sound
    // file".
    EXPECT_TRUE(text.contains(QStringLiteral("Not saved")));
    EXPECT_TRUE(text.contains(QStringLiteral("195"))); // a frequency label
    EXPECT_TRUE(text.contains(QStringLiteral("10"))); // a time label

    const QImage bitmap(png);
    EXPECT_EQ(bitmap.width(), int((r.width() + 20) * 300 / 72));
    EXPECT_NEAR(bitmap.dotsPerMeterX() * 0.0254, 300, 0.5);
    EXPECT_FALSE(exifText(exifOf(testsupport::readBytes(jpg)), EXIF_TAG_USER_COMMENT).isEmpty());
}

TEST(NothingLostDetailExport, AFullDiskKeepsTheOldPictureAndSaysSo)
{
    // A file-size limit stands in for a full disk: every export below is larger than it.
    Exported f;
    // The name has no extension, so the format can come only from the options. The same word is
    // looked for in the error message below.
    const QString old = f.path("picture");
    const QDir folder(f.dir.path());
    for (const auto format :
        {detailexport::Format::PNG, detailexport::Format::JPG, detailexport::Format::PDF}) {
        testsupport::writeBytes(old, "old picture");
        // Hidden files are listed too, so a partly written temporary file left behind would show
        // up as a difference.
        const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
        QString error;
        bool written = true;
        {
            // The limit object lives in this inner block, so it is gone before the checks below
            // run.
            testsupport::FileSizeLimit full(1024);
            ASSERT_TRUE(full.isSet());
            written = detailexport::writeImageFile(*f.window, old, {format, false, false}, &error);
        }
        EXPECT_FALSE(written) << int(format);
        EXPECT_TRUE(error.contains(QStringLiteral("picture"))) << error.toStdString();
        EXPECT_EQ(testsupport::readBytes(old), QByteArray("old picture")) << int(format);
        EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), before) << int(format);
    }
}
