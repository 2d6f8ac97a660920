// The classification report: where the calls go on the pages, what the PDF says read back with
// the PDF tools, the caution picture, the proposed name, and a write that fails or is cancelled
// without touching an older report; Create Report of the identification window drawing in a job
// behind a sheet, from the calls as they were when asked, and leaving nothing behind when
// cancelled or when its overview is closed; two writes of one file taking turns.

#include "SpeciesTestSupport.h"

#include "classify/ClassificationReport.h"
#include "classify/ClassifierModels.h"
#include "classify/ui/MultipleCallsWindow.h"
#include "classify/ui/NeuronalSpeciesID.h"
#include "framework/ApplicationMenus.h"
#include "framework/ProgressController.h"
#include "support/WindowWaits.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

using namespace speciestest;
using namespace classreport;

namespace {

// Runs a PDF tool on bytes written to a temporary file; its standard output.
QString tool(const QString& program, const QStringList& arguments, const QByteArray& pdf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.pdf"));
    testsupport::writeBytes(path, pdf);
    QProcess p;
    p.start(program,
        arguments + QStringList {path, QStringLiteral("-")}.mid(0, program == "pdftotext" ? 2 : 1));
    EXPECT_TRUE(p.waitForFinished(20000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << p.readAllStandardError().toStdString();
    // Compatibility forms undo the fonts' ligatures ("fi" drawn as one glyph).
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

CoreMLPerCallContainer container(
    int number, const QString& genus, bool flagged = false, bool image = true)
{
    CoreMLPerCallContainer c;
    c.call = callAt(5000, 1000, number);
    c.genusSona = genus;
    c.allSpeciesSona = genus == QLatin1String("Myotis") ? QStringLiteral("Myotis daubentonii")
                                                        : QStringLiteral("Nyctalus noctula");
    c.genusTab = genus;
    c.sonaQualityIssueDetected = flagged;
    if (image)
        c.sonaSpread = -1.0f;
    return c;
}

// The pictures of the containers, made when the report asks.
QImage bluePicture(const CoreMLPerCallContainer&)
{
    QImage picture(512, 512, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(40, 80, 160));
    return picture;
}

ReportInput sixCalls()
{
    ReportInput in;
    for (int i = 0; i < 6; ++i)
        in.containers.push_back(container(i + 1, i < 4 ? "Myotis" : "Nyctaloid"));
    in.fileResults = speciesid::computeFileResults(in.containers);
    in.fileName = QStringLiteral("rec01.wav");
    in.sonaImage = bluePicture;
    QImage caution(24, 24, QImage::Format_ARGB32);
    caution.fill(Qt::yellow);
    in.caution = caution;
    return in;
}

int imageCount(const QByteArray& pdf)
{
    // pdfimages -list: two header lines, then one line per image.
    const QStringList lines = tool(QStringLiteral("pdfimages"), {QStringLiteral("-list")}, pdf)
                                  .split('\n', Qt::SkipEmptyParts);
    return int(lines.size()) - 2;
}

} // namespace

TEST(ClassificationReport, LayoutOfSlotsAndPages)
{
    struct Case {
        int calls, pages;
    };
    for (const Case c :
        {Case {0, 1}, Case {1, 1}, Case {5, 1}, Case {6, 2}, Case {10, 2}, Case {11, 3}}) {
        SCOPED_TRACE(c.calls);
        const Layout l = layoutReport(c.calls);
        EXPECT_EQ(l.pageCount, c.pages);
        ASSERT_EQ(int(l.places.size()), c.calls);
        for (int pos = 0; pos < c.calls; ++pos) {
            const double expectedY[] = {654, 506, 358, 210, 60};
            EXPECT_EQ(l.places[size_t(pos)].y, expectedY[pos % 5]);
            EXPECT_EQ(l.places[size_t(pos)].page, pos / 5 + 1);
            EXPECT_EQ(l.places[size_t(pos)].headers, pos % 5 == 0);
            EXPECT_EQ(l.places[size_t(pos)].fileBlock, pos == 0);
        }
    }
}

TEST(ClassificationReport, SixCallsReadBack)
{
    const QByteArray pdf = drawReport(sixCalls());
    ASSERT_FALSE(pdf.isEmpty());
    const QString shots = qEnvironmentVariable("SONVEXA_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        testsupport::writeBytes(shots + QStringLiteral("/report.pdf"), pdf);
    const QString info = tool(QStringLiteral("pdfinfo"), {}, pdf);
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(
        QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 842(\\.\\d+)? pts"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Creator:\\s+Sonvexa 4\\n"))))
        << info.toStdString();

    const QString text = tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout")}, pdf);
    const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 2);
    for (const QString& needle : {QStringLiteral("CoreML classifier"), QStringLiteral("Call 1"),
             QStringLiteral("Call 5"), QStringLiteral("Myotis (4) (Nyctaloid (2))"),
             QStringLiteral("Result on group level"), QStringLiteral("result on all species level"),
             QStringLiteral("rec01.wav"), QStringLiteral("Sonagram classification"),
             QStringLiteral("Measurement classification")})
        EXPECT_TRUE(pages[0].contains(needle)) << needle.toStdString();
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Call 6")));
    // The second page: the sixth call under its own headers, no file block.
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Call 6")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Result on group level")));
    EXPECT_FALSE(pages[1].contains(QStringLiteral("Sonagram classification")));
    const auto pageNumber = [](const QString& page) {
        const QStringList lines = page.split('\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last().trimmed();
    };
    EXPECT_TRUE(pageNumber(pages[0]).endsWith(QStringLiteral(" 1")))
        << pageNumber(pages[0]).toStdString();
    EXPECT_TRUE(pageNumber(pages[1]).endsWith(QStringLiteral(" 2")))
        << pageNumber(pages[1]).toStdString();
}

TEST(ClassificationReport, GapsCautionEmptyBoxesAndNoCalls)
{
    ReportInput in = sixCalls();
    in.containers = {
        container(1, "Myotis"), container(3, "Myotis", true), container(4, "Myotis", false, false)};
    in.fileResults = speciesid::computeFileResults(in.containers);
    const QByteArray pdf = drawReport(in);
    const QString text = tool(QStringLiteral("pdftotext"), {}, pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Call 3")));
    EXPECT_FALSE(text.contains(QStringLiteral("Call 2")));
    EXPECT_FALSE(text.contains(QStringLiteral("()")))
        << "a vote without a runner-up shows no empty brackets";
    // Two call images and one caution picture (each may carry its alpha mask).
    ReportInput unflagged = in;
    unflagged.containers[1].sonaQualityIssueDetected = false;
    EXPECT_GT(imageCount(pdf), imageCount(drawReport(unflagged)));

    ReportInput none;
    none.fileName = reportFileName(QString());
    const QByteArray empty = drawReport(none);
    EXPECT_TRUE(tool(QStringLiteral("pdfinfo"), {}, empty)
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
    const QString emptyText = tool(QStringLiteral("pdftotext"), {}, empty);
    EXPECT_TRUE(emptyText.contains(QStringLiteral("CoreML classifier")));
    EXPECT_TRUE(emptyText.contains(QStringLiteral("Untitled")));
    EXPECT_FALSE(emptyText.contains(QStringLiteral("Call")));
}

TEST(ClassificationReport, ProposedNames)
{
    const std::pair<QString, QString> cases[] = {{"/data/rec01.wav", "rec01-CoreML"},
        {"/data/night.2024.flac", "night.2024-CoreML"}, {"", "Untitled-CoreML"}};
    for (const auto& [path, name] : cases)
        EXPECT_EQ(proposedReportName(path), name) << path.toStdString();
    EXPECT_EQ(reportFileName(QStringLiteral("/data/rec01.wav")), QStringLiteral("rec01.wav"));
}

TEST(ClassificationReport, FailedWriteLeavesTheOlderFileAndOpensNothing)
{
    setSetting(DefaultsKey::CoreMLPrelimWarning, true);
    auto s = callsSound(2);
    FakeSource doc;
    doc.soundModel().setSound(s.sound);
    doc.callsModel().setCallMeasures(s.calls);
    doc.setFileNames(QStringLiteral("/recordings/rec01.wav"), QString());
    NeuronalSpeciesID w(doc, FakeModels {}.source());
    w.show();
    QStringList revealed;
    w.setRevealFolder([&](const QString& folder) { revealed << folder; });
    std::vector<std::pair<QString, bool>> writes;
    QObject::connect(&w, &NeuronalSpeciesID::reportWritten,
        [&](const QString& path, bool written) { writes.emplace_back(path, written); });
    ASSERT_TRUE(waitUntil([&] { return !w.perCallRun().isRunning(); }));
    w.showMultiCallWindow();

    // The save dialog proposes the recording's name.
    w.generatePDF();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog
            = w.multipleCallsWindow()->findChild<QFileDialog*>(QStringLiteral("reportSaveDialog"));
        return dialog && dialog->isVisible();
    }));
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_TRUE(QFileInfo(dialog->selectedFiles().first()).completeBaseName()
        == QStringLiteral("rec01-CoreML"))
        << dialog->selectedFiles().first().toStdString();

    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("ok.pdf"));
    w.writeReportTo(good);
    ASSERT_TRUE(waitUntil([&] { return writes.size() == 1; }));
    EXPECT_TRUE(writes[0].second);
    EXPECT_EQ(revealed, QStringList {dir.path()});
    EXPECT_TRUE(testsupport::readBytes(good).startsWith("%PDF"));

    const QString old = dir.filePath(QStringLiteral("old.pdf"));
    testsupport::writeBytes(old, QByteArray("older report"));
    if (geteuid() == 0) {
        // Permissions do not stop root: a file-size limit below the report's size does. The write
        // runs on another thread, which the limit of the process holds as well.
        rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 200;
        setrlimit(RLIMIT_FSIZE, &small);
        w.writeReportTo(old);
        const bool ended = waitUntil([&] { return writes.size() == 2; });
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        ASSERT_TRUE(ended);
    } else {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        w.writeReportTo(old);
        const bool ended = waitUntil([&] { return writes.size() == 2; });
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(ended);
    }
    EXPECT_FALSE(writes[1].second);
    EXPECT_EQ(testsupport::readBytes(old), QByteArray("older report"));
    EXPECT_EQ(revealed.size(), 1); // nothing opened for the failed write
    auto* message
        = w.multipleCallsWindow()->findChild<QMessageBox*>(QStringLiteral("reportErrorMessage"));
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->informativeText().isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
        (QStringList {"ok.pdf", "old.pdf"})); // no temporary left
    dialog->reject();
}

namespace {

struct WordBox {
    QString word;
    double xMin, yMin, xMax, yMax; // points, from the page's top left
    int page;
};

// The words of a PDF with their boxes, as pdftotext -bbox reads them.
std::vector<WordBox> wordBoxes(const QByteArray& pdf)
{
    const QString html = tool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox")}, pdf);
    std::vector<WordBox> words;
    int page = 0;
    static const QRegularExpression pattern(
        QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto it = pattern.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        words.push_back({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
            m.captured(3).toDouble(), m.captured(4).toDouble(), page});
    }
    return words;
}

// Page `page` (from 1) rendered in grey at 144 dots per inch: two pixels a point.
QImage renderedPage(const QByteArray& pdf, int page)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.pdf"));
    testsupport::writeBytes(path, pdf);
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
        {QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-f"),
            QString::number(page), QStringLiteral("-l"), QString::number(page),
            QStringLiteral("-png"), path, dir.filePath(QStringLiteral("page"))});
    EXPECT_TRUE(p.waitForFinished(20000));
    const QStringList pngs = QDir(dir.path()).entryList({QStringLiteral("page*.png")});
    return pngs.isEmpty()
        ? QImage()
        : QImage(dir.filePath(pngs.first())).convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

TEST(ReportLayout, LongSpeciesNamesNeverPrintOverTheNextLine)
{
    // Long answers in every field: a line too wide for its frame must not run into the next one.
    ReportInput in;
    for (int i = 0; i < 5; ++i) {
        CoreMLPerCallContainer c = container(i + 1, "Pipistrelloid");
        // Four votes and a runner-up: "Pipistrellus pygmaeus (4) (Pipistrellus nathusii (1))".
        const QString species = i < 4 ? QStringLiteral("Pipistrellus pygmaeus")
                                      : QStringLiteral("Pipistrellus nathusii");
        c.allSpeciesSona = c.speciesSona = c.allSpeciesTab = c.speciesTab = species;
        c.genusTab = QStringLiteral("Pipistrelloid");
        in.containers.push_back(c);
    }
    in.fileResults = speciesid::computeFileResults(in.containers);
    in.fileName = QStringLiteral("a-recording-with-a-rather-long-name-from-the-second-night.wav");
    const QByteArray pdf = drawReport(in);
    const std::vector<WordBox> words = wordBoxes(pdf);
    ASSERT_GT(words.size(), 20u);
    const auto hasWord = [&words](const QString& w) {
        return std::any_of(
            words.begin(), words.end(), [&w](const WordBox& b) { return b.word == w; });
    };
    EXPECT_TRUE(hasWord(QStringLiteral("pygmaeus")));
    EXPECT_TRUE(hasWord(QStringLiteral("Result")));

    // No two words overlap by more than a sliver (glyph boxes of neighbours may touch).
    for (size_t i = 0; i < words.size(); ++i) {
        for (size_t j = i + 1; j < words.size(); ++j) {
            const WordBox& a = words[i];
            const WordBox& b = words[j];
            if (a.page != b.page)
                continue;
            const double w = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
            const double h = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
            EXPECT_FALSE(w > 1.0 && h > 1.0) << "\"" << a.word.toStdString() << "\" overlaps \""
                                             << b.word.toStdString() << "\" on page " << a.page;
        }
    }

    // The rendered page has ink inside the box of each word of the first page: nothing is hidden.
    const QImage page = renderedPage(pdf, 1);
    ASSERT_FALSE(page.isNull());
    for (const WordBox& b : words) {
        if (b.page != 1)
            continue;
        int dark = 0;
        for (int y = int(2 * b.yMin); y <= int(2 * b.yMax) && y < page.height(); ++y)
            for (int x = int(2 * b.xMin); x <= int(2 * b.xMax) && x < page.width(); ++x)
                dark += page.pixelColor(x, y).value() < 160;
        EXPECT_GT(dark, 0) << "no ink for \"" << b.word.toStdString() << "\"";
    }
}

namespace {

// Holds the report's drawing or writing the first time it reaches `point` (the position of a call
// about to be drawn, a step of a write) until released; a watchdog's time at most, so that work on
// the window's own thread ends the test instead of hanging it. Counts the arrivals at each point.
template <class Point> class Gate {
public:
    explicit Gate(Point point)
        : m_point(point)
    {
    }
    ~Gate() { release(); }
    std::function<void(Point)> hook()
    {
        return [this](Point point) {
            std::unique_lock lock(m_mutex);
            ++m_arrivals[point];
            if (point != m_point || m_reached)
                return;
            m_reached = true;
            m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
        };
    }
    bool reached()
    {
        std::lock_guard lock(m_mutex);
        return m_reached;
    }
    int arrivals(Point point)
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals[point];
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    const Point m_point;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<Point, int> m_arrivals;
    bool m_reached = false;
    bool m_open = false;
};
using DrawingGate = Gate<int>;
using WriteGate = Gate<WriteStep>;

// The system's temporary folder, where a drawn report waits for its save dialog, is a folder of
// the test's own while this lives.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder()
        : m_saved(qgetenv("TMPDIR"))
        , m_had(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    }
    ~OwnTemporaryFolder()
    {
        if (m_had)
            qputenv("TMPDIR", m_saved);
        else
            qunsetenv("TMPDIR");
    }
    QStringList files() const
    {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
    bool m_had;
};

// A recording of `calls` judged calls, stored as night07.wav, in its identification window with
// the file overview on show. Image models answer "Myotis" and "Myotis daubentonii", the
// measurement models "Nyctaloid" and "Nyctalus noctula".
struct JudgedRecording {
    FakeSource doc;
    std::unique_ptr<NeuronalSpeciesID> window;
    QStringList revealed;
    std::vector<std::pair<QString, bool>> writes;

    explicit JudgedRecording(int calls)
    {
        setSetting(DefaultsKey::CoreMLPrelimWarning, true);
        setSetting(DefaultsKey::CoreMLDropLowQualityInOverview, false);
        auto s = callsSound(calls);
        doc.soundModel().setSound(s.sound);
        doc.callsModel().setCallMeasures(s.calls);
        doc.setFileNames(QStringLiteral("/recordings/night07.wav"), QString());
        FakeModels models;
        models.imageLabels[QStringLiteral("ZidiVeraverivoZud4")] = {QStringLiteral("Myotis")};
        models.imageLabels[QStringLiteral("SonaClassifierSpeciesRev4")]
            = {QStringLiteral("Myotis daubentonii")};
        models.imageLabels[QStringLiteral("SonaClassifierMyotisRev3")]
            = {QStringLiteral("Myotis daubentonii")};
        models.tabularLabels[classifiermodels::groupTabularModel] = QStringLiteral("Nyctaloid");
        models.tabularLabels[classifiermodels::speciesTabularModel]
            = QStringLiteral("Nyctalus noctula");
        models.tabularLabels[classifiermodels::nyctaloidTabularModel]
            = QStringLiteral("Nyctalus leisleri");
        window = std::make_unique<NeuronalSpeciesID>(doc, models.source());
        window->setRevealFolder([this](const QString& folder) { revealed << folder; });
        QObject::connect(window.get(), &NeuronalSpeciesID::reportWritten,
            [this](const QString& path, bool written) { writes.emplace_back(path, written); });
        window->show();
    }
    bool judged()
    {
        return waitUntil([&] { return !window->perCallRun().isRunning(); }, 120000);
    }
    QFileDialog* saveDialog()
    {
        QFileDialog* dialog = nullptr;
        waitUntil(
            [&] {
                // An answered dialog may wait for its deletion beside the one on show.
                for (QFileDialog* shown : window->multipleCallsWindow()->findChildren<QFileDialog*>(
                         QStringLiteral("reportSaveDialog")))
                    if (shown->isVisible())
                        dialog = shown;
                return dialog != nullptr;
            },
            120000);
        return dialog;
    }
    // Answers the save dialog with `path`.
    bool answer(const QString& path)
    {
        QFileDialog* dialog = saveDialog();
        if (!dialog)
            return false;
        // Typed into its name field: selectFile leaves a field that has the focus as it is.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name)
            return false;
        name->setText(path);
        // The dialog's own accept, as its Save button gives it.
        static_cast<QDialog*>(dialog)->accept();
        return true;
    }
    // Answers the save dialog with `path` and waits until the report is written there.
    bool saveAs(const QString& path)
    {
        const size_t before = writes.size();
        if (!answer(path))
            return false;
        if (!waitUntil([&] { return writes.size() > before; }, 120000))
            return false;
        EXPECT_EQ(writes.back().first, path);
        return writes.back() == std::make_pair(path, true);
    }
};

// The texts of the pages of a PDF file, as pdftotext reads them.
QStringList pageTexts(const QString& path)
{
    const QStringList pages = tool(
        QStringLiteral("pdftotext"), {QStringLiteral("-layout")}, testsupport::readBytes(path))
                                  .split(QLatin1Char('\f'));
    // The reader ends the last page with a form feed too.
    return pages.mid(0, pages.size() - 1);
}

// The page number at the foot of a page's text.
QString pageNumber(const QString& page)
{
    const QStringList lines = page.split('\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().split(' ', Qt::SkipEmptyParts).last();
}

} // namespace

TEST(ReportDrawnBesideTheWindow, ALongRunIsDrawnWhileTheWindowStaysFreeAndWrittenWhole)
{
    QTemporaryDir target;
    OwnTemporaryFolder spool;
    // 23 calls: four full pages and three calls on a fifth.
    DrawingGate gate(12);
    JudgedRecording rec(23);
    rec.window->setReportGate(gate.hook());
    ASSERT_TRUE(rec.judged());
    rec.window->showMultiCallWindow();

    rec.window->generatePDF();
    ASSERT_TRUE(waitUntil([&] { return gate.reached(); }));
    // Halfway through the drawing the window's thread is here, turning events, and the sheet
    // with its Cancel button lies on the overview.
    ProgressController* sheet = rec.window->reportSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(sheet->cancelButton());
    EXPECT_EQ(sheet->parentWidget(), rec.window->multipleCallsWindow());
    rec.window->selectItem(20);
    EXPECT_EQ(rec.doc.selectedCall(), std::optional<int>(20));
    gate.release();

    const QString path = target.filePath(QStringLiteral("night07-CoreML.pdf"));
    ASSERT_TRUE(rec.saveAs(path));
    EXPECT_FALSE(rec.window->reportSheet());
    EXPECT_EQ(rec.revealed, QStringList {target.path()});
    const QString shots = qEnvironmentVariable("SONVEXA_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        QFile::copy(path, shots + QStringLiteral("/report-of-a-long-run.pdf"));
    const QStringList pages = pageTexts(path);
    ASSERT_EQ(pages.size(), 5);
    for (int p = 0; p < 5; ++p) {
        SCOPED_TRACE(p + 1);
        EXPECT_EQ(pageNumber(pages[p]), QString::number(p + 1));
        EXPECT_TRUE(pages[p].contains(QStringLiteral("night07.wav")));
        EXPECT_TRUE(pages[p].contains(QStringLiteral("CoreML classifier")));
        EXPECT_TRUE(pages[p].contains(QStringLiteral("Myotis daubentonii")));
        EXPECT_TRUE(pages[p].contains(QStringLiteral("Nyctalus noctula")));
        for (int call = 1; call <= 23; ++call) {
            const bool here = (call - 1) / 5 == p;
            EXPECT_EQ(
                pages[p].contains(QRegularExpression(QStringLiteral("Call %1\\b").arg(call))), here)
                << call;
        }
    }
    // The vote of the 23 calls beside the first.
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Myotis (23)"))) << pages[0].toStdString();
    // The drawn report waited in a file of its own, gone with its dialog.
    EXPECT_TRUE(waitUntil([&] { return spool.files().isEmpty(); }))
        << spool.files().join(' ').toStdString();
}

TEST(ReportDrawnBesideTheWindow, ShowsTheCallsAsTheyWereWhenAsked)
{
    QTemporaryDir target;
    OwnTemporaryFolder spool;
    DrawingGate gate(0);
    JudgedRecording rec(7);
    rec.window->setReportGate(gate.hook());
    ASSERT_TRUE(rec.judged());
    rec.window->showMultiCallWindow();

    rec.window->generatePDF();
    ASSERT_TRUE(waitUntil([&] { return gate.reached(); }));
    ASSERT_TRUE(rec.window->reportSheet());
    EXPECT_TRUE(rec.window->reportSheet()->isVisible());
    // While the report is drawn the user deletes the first two calls from the overview, and the
    // overview is made again from the calls the document holds.
    rec.window->deleteItem(0);
    rec.window->deleteItem(0);
    ASSERT_EQ(rec.doc.callCount(), 5);
    ASSERT_TRUE(waitUntil([&] {
        return !rec.window->perCallRun().isRunning() && rec.window->perCallData().size() == 5;
    }));
    gate.release();

    const QString path = target.filePath(QStringLiteral("asked.pdf"));
    ASSERT_TRUE(rec.saveAs(path));
    const QStringList pages = pageTexts(path);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QRegularExpression(QStringLiteral("Call 1\\b"))));
    EXPECT_TRUE(pages[0].contains(QRegularExpression(QStringLiteral("Call 2\\b"))));
    EXPECT_TRUE(pages[1].contains(QRegularExpression(QStringLiteral("Call 6\\b"))));
    EXPECT_TRUE(pages[1].contains(QRegularExpression(QStringLiteral("Call 7\\b"))));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Myotis (7)"))) << pages[0].toStdString();

    // Asked again, the report shows the five calls left.
    rec.window->setReportGate({});
    rec.window->generatePDF();
    const QString again = target.filePath(QStringLiteral("again.pdf"));
    ASSERT_TRUE(rec.saveAs(again));
    const QStringList now = pageTexts(again);
    ASSERT_EQ(now.size(), 1);
    EXPECT_FALSE(now[0].contains(QRegularExpression(QStringLiteral("Call 1\\b"))));
    EXPECT_TRUE(now[0].contains(QStringLiteral("Myotis (5)"))) << now[0].toStdString();
}

TEST(ReportDrawnBesideTheWindow, CancelLeavesNoFileBehind)
{
    OwnTemporaryFolder spool;
    DrawingGate gate(3);
    JudgedRecording rec(8);
    rec.window->setReportGate(gate.hook());
    ASSERT_TRUE(rec.judged());
    rec.window->showMultiCallWindow();

    rec.window->generatePDF();
    ASSERT_TRUE(waitUntil([&] { return gate.reached(); }));
    // Three calls are drawn into the report's own file.
    EXPECT_EQ(spool.files().size(), 1);
    ProgressController* sheet = rec.window->reportSheet();
    ASSERT_TRUE(sheet && sheet->cancelButton());
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(rec.window->reportSheet());
    gate.release();
    // The drawing ends at its next call and takes its file with it; no dialog follows.
    EXPECT_TRUE(waitUntil([&] { return spool.files().isEmpty(); }))
        << spool.files().join(' ').toStdString();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(rec.window->multipleCallsWindow()->findChild<QFileDialog*>(
        QStringLiteral("reportSaveDialog")));
    EXPECT_TRUE(rec.writes.empty());

    // A report drawn whole and then not saved leaves nothing behind either.
    rec.window->setReportGate({});
    rec.window->generatePDF();
    QFileDialog* dialog = rec.saveDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(spool.files().size(), 1);
    dialog->reject();
    EXPECT_TRUE(waitUntil([&] { return spool.files().isEmpty(); }))
        << spool.files().join(' ').toStdString();
    EXPECT_TRUE(rec.writes.empty());
}

namespace {

// The report's save dialogs that exist, on show or not.
QList<QFileDialog*> reportDialogs()
{
    QList<QFileDialog*> found;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(w);
            dialog && dialog->objectName() == QLatin1String("reportSaveDialog"))
            found << dialog;
    return found;
}

} // namespace

// The file overview is a window of its own, without a menu bar: the keys every window answers
// must reach it as they reach the others.
TEST(FileOverviewKeys, CtrlWClosesItAndCtrlQQuits)
{
    int quits = 0;
    const applicationmenus::QuitHandler before = applicationmenus::quitHandler();
    applicationmenus::setQuitHandler([&quits] { ++quits; });
    JudgedRecording rec(4);
    ASSERT_TRUE(rec.judged());
    QTest::mouseClick(rec.window->fileOverviewButton(), Qt::LeftButton);
    MultipleCallsWindow* overview = rec.window->multipleCallsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overview));
    const auto focusOf = [](QWidget& window) -> QWidget* {
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowActive(&window, 10000);
        window.setFocus(Qt::OtherFocusReason);
        (void)waitUntil([&window] {
            QWidget* focus = QApplication::focusWidget();
            return focus && focus->window() == &window;
        });
        QWidget* focus = QApplication::focusWidget();
        return focus && focus->window() == &window ? focus : nullptr;
    };
    QWidget* focus = focusOf(*overview);
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return !overview->isVisible(); }));
    EXPECT_TRUE(rec.window->isVisible()) << "the identification window closed with it";
    applicationmenus::setQuitHandler(before);
}

TEST(OverviewClosedDuringItsReport, LeavesNoHiddenDialogNorFileAndOpensAgainInFront)
{
    enum class When { BeforeTheDialogIsMade, AfterTheDialogIsMade, WithTheDialogOnShow };
    struct Case {
        const char* name;
        When when;
        bool sheetClosed; // the sheet closed by the window system instead (Alt+F4 on it)
    };
    const Case cases[] = {
        {"closed before the save dialog is made", When::BeforeTheDialogIsMade, false},
        {"closed once the save dialog is made, while the report is drawn",
            When::AfterTheDialogIsMade, false},
        {"close pressed once the report is drawn and its dialog shown", When::WithTheDialogOnShow,
            false},
        {"its sheet closed while the report is drawn", When::AfterTheDialogIsMade, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnTemporaryFolder spool;
        DrawingGate gate(3);
        JudgedRecording rec(8);
        rec.window->setReportGate(gate.hook());
        ASSERT_TRUE(rec.judged());
        QTest::mouseClick(rec.window->fileOverviewButton(), Qt::LeftButton);
        MultipleCallsWindow* overview = rec.window->multipleCallsWindow();
        ASSERT_TRUE(overview->isVisible());
        QTest::mouseClick(overview->reportButton(), Qt::LeftButton);
        ASSERT_TRUE(rec.window->reportSheet());
        switch (c.when) {
        case When::BeforeTheDialogIsMade:
            // The event loop has not turned since the click: the dialog is still to be made.
            ASSERT_TRUE(reportDialogs().isEmpty());
            break;
        case When::AfterTheDialogIsMade:
            ASSERT_TRUE(waitUntil([&] { return gate.reached() && !reportDialogs().isEmpty(); }));
            ASSERT_FALSE(reportDialogs().first()->isVisible());
            break;
        case When::WithTheDialogOnShow:
            gate.release();
            ASSERT_TRUE(rec.saveDialog());
            break;
        }
        ASSERT_TRUE(testsupport::pressCloseButton(
            c.sheetClosed ? static_cast<QWidget&>(*rec.window->reportSheet()) : *overview));
        gate.release();
        if (c.sheetClosed) {
            // The report ends as the sheet's Cancel ends it; the overview stays.
            EXPECT_TRUE(overview->isVisible());
            EXPECT_FALSE(rec.window->reportSheet());
        } else if (c.when == When::WithTheDialogOnShow) {
            // The dialog holds the close button back: it stays over the overview, which stays
            // on show, until the user answers it.
            EXPECT_TRUE(overview->isVisible());
            QFileDialog* dialog = rec.saveDialog();
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->parentWidget(), overview);
            dialog->reject();
        } else {
            // Closed, the overview takes its report with it, as Cancel does.
            EXPECT_FALSE(overview->isVisible());
            EXPECT_FALSE(rec.window->reportSheet());
        }
        EXPECT_TRUE(waitUntil([&] { return !rec.window->reportWorkRunning(); }));
        testsupport::processQueued();
        EXPECT_TRUE(spool.files().isEmpty()) << spool.files().join(' ').toStdString();
        EXPECT_TRUE(reportDialogs().isEmpty()) << "a save dialog waits for a window nobody sees";
        EXPECT_TRUE(rec.writes.empty());

        // The next File overview shows the overview, in front and answering.
        QTest::mouseClick(rec.window->fileOverviewButton(), Qt::LeftButton);
        EXPECT_TRUE(overview->isVisible());
        EXPECT_FALSE(QApplication::activeModalWidget());
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == overview; }));
    }
}

TEST(ReportWrite, ACancelledWriteLeavesTheTargetAsItWasAndNoTemporaryFile)
{
    OwnTemporaryFolder spool;
    const std::atomic<bool> never {false};
    const auto drawn = drawReportFile(sixCalls(), never);
    ASSERT_TRUE(drawn);
    const QByteArray report = testsupport::readBytes(drawn->path());
    ASSERT_TRUE(report.startsWith("%PDF"));

    enum class Cancel { Never, BeforeItBegins, OnceEveryByteIsInTheTemporaryFile };
    struct Case {
        const char* name;
        Cancel cancel;
        bool olderFile;
    };
    const Case cases[] = {
        {"not cancelled, a new file", Cancel::Never, false},
        {"not cancelled, over an older file", Cancel::Never, true},
        {"cancelled before it begins, a new file", Cancel::BeforeItBegins, false},
        {"cancelled before it begins, over an older file", Cancel::BeforeItBegins, true},
        {"cancelled with every byte written, a new file", Cancel::OnceEveryByteIsInTheTemporaryFile,
            false},
        {"cancelled with every byte written, over an older file",
            Cancel::OnceEveryByteIsInTheTemporaryFile, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec01-CoreML.pdf"));
        const QByteArray older("older report");
        if (c.olderFile)
            testsupport::writeBytes(path, older);
        std::atomic<bool> cancel {c.cancel == Cancel::BeforeItBegins};
        QString error = QStringLiteral("untouched");
        const bool written = writeReport(path, *drawn, cancel, &error, [&](WriteStep step) {
            if (step == WriteStep::Written && c.cancel == Cancel::OnceEveryByteIsInTheTemporaryFile)
                cancel = true;
        });
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        if (c.cancel == Cancel::Never) {
            EXPECT_TRUE(written) << error.toStdString();
            EXPECT_EQ(testsupport::readBytes(path), report);
            EXPECT_EQ(left, QStringList {"rec01-CoreML.pdf"});
            continue;
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        if (c.olderFile)
            EXPECT_EQ(testsupport::readBytes(path), older);
        EXPECT_EQ(left, c.olderFile ? QStringList {"rec01-CoreML.pdf"} : QStringList {})
            << left.join(' ').toStdString();
    }
}

TEST(ReportWritesTakeTurns, AFileAskedTwiceHoldsTheLaterReportAndNoTemporaryIsLeft)
{
    struct Case {
        const char* name;
        WriteStep heldAt; // where the first write is held while the second is asked for
        bool sameFile;
    };
    const Case cases[] = {
        {"the same file, the first write held with its bytes written", WriteStep::Written, true},
        {"the same file, the first write held as it replaces the file", WriteStep::Replacing, true},
        {"another file, the first write held as it replaces its file", WriteStep::Replacing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir target;
        OwnTemporaryFolder spool;
        WriteGate gate(c.heldAt);
        JudgedRecording rec(7);
        rec.window->setReportWriteGate(gate.hook());
        ASSERT_TRUE(rec.judged());
        QTest::mouseClick(rec.window->fileOverviewButton(), Qt::LeftButton);
        MultipleCallsWindow* overview = rec.window->multipleCallsWindow();

        // The report of the seven calls saved as night07-CoreML.pdf; its write is held.
        const QString first = target.filePath(QStringLiteral("night07-CoreML.pdf"));
        QTest::mouseClick(overview->reportButton(), Qt::LeftButton);
        ASSERT_TRUE(rec.answer(first));
        ASSERT_TRUE(waitUntil([&] { return gate.reached(); }));
        // One call fewer, and the report of the six saved as the same file or as another.
        rec.window->deleteItem(0);
        ASSERT_TRUE(waitUntil([&] {
            return !rec.window->perCallRun().isRunning() && rec.window->perCallData().size() == 6;
        }));
        const QString second
            = c.sameFile ? first : target.filePath(QStringLiteral("night07-six.pdf"));
        rec.window->generatePDF();
        ASSERT_TRUE(rec.answer(second));
        // A write that does not wait for the one before it reaches its file in far less than
        // this; one that waits, as it must, never does while the first is held.
        waitUntil([&] { return gate.arrivals(WriteStep::Written) > 1; }, 1500);
        EXPECT_EQ(gate.arrivals(WriteStep::Written), 1) << "two writes at once";
        gate.release();

        const size_t reported = c.sameFile ? 1 : 2;
        ASSERT_TRUE(waitUntil([&] { return rec.writes.size() >= reported; }, 120000));
        testsupport::processQueued();
        ASSERT_EQ(rec.writes.size(), reported);
        EXPECT_EQ(rec.writes.back(), std::make_pair(second, true));
        const QStringList pages = pageTexts(second);
        ASSERT_FALSE(pages.isEmpty());
        EXPECT_TRUE(pages[0].contains(QStringLiteral("Myotis (6)"))) << pages[0].toStdString();
        QStringList expected {QFileInfo(second).fileName()};
        if (!c.sameFile) {
            EXPECT_EQ(rec.writes.front(), std::make_pair(first, true));
            const QStringList before = pageTexts(first);
            ASSERT_FALSE(before.isEmpty());
            EXPECT_TRUE(before[0].contains(QStringLiteral("Myotis (7)")))
                << before[0].toStdString();
            expected << QFileInfo(first).fileName();
        }
        expected.sort();
        EXPECT_EQ(QDir(target.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        EXPECT_TRUE(waitUntil([&] { return spool.files().isEmpty(); }))
            << spool.files().join(' ').toStdString();
    }
}
