// The identification window's File overview: every call judged in the background, the verdict
// on the whole recording, the rows the user selects or deletes, and the PDF report.

#include "classify/ClassificationReport.h"
#include "classify/ui/CoreMLItem.h"
#include "classify/ui/MultipleCallsWindow.h"
#include "classify/ui/NeuronalSpeciesID.h"
#include "framework/ProgressController.h"
#include "framework/WindowPlacement.h"
#include "sound/SettingsStore.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <bit>
#include <utility>

void NeuronalSpeciesID::startFileResults()
{
    if (!m_source)
        return;
    auto [sound, version] = m_source->versionedSnapshot();
    if (!sound || m_source->callCount() == 0)
        return;
    m_overviewCalls = m_source->callsModel().sharedCallMeasures();
    m_overviewSoundVersion = version;
    m_overviewCallsGeneration = m_source->callsModel().callsGeneration();
    m_fileResults.reset();
    m_fileOverviewButton->setEnabled(false);
    m_fileOverviewButton->setText(tr("Calculating file results"));
    PerCallRun::Params params {std::move(*sound), m_overviewCalls,
        ClassifierImageSettings::fromStore(SettingsStore::standard()),
        SettingsStore::standard().boolSetting(DefaultsKey::CoreMLDropLowQualityInOverview)};
    m_perCall->start(std::move(params));
    // An overview on show drops the items and the vote of the calls that were; the run's end
    // fills it again.
    if (m_multipleCalls->isVisible()) {
        m_multipleCalls->reload();
        m_multipleCalls->setFields({});
    }
}

namespace {

bool sameValues(const CallMeasurements::Values& a, const CallMeasurements::Values& b)
{
    // Copies of the calls share their values until one of them is changed.
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    for (auto i = a.cbegin(), j = b.cbegin(); i != a.cend(); ++i, ++j)
        if (i.key() != j.key()
            || std::bit_cast<uint32_t>(i.value()) != std::bit_cast<uint32_t>(j.value()))
            return false;
    return true;
}

// The same call on the same samples with the same measurements: what the overview shows of it
// still holds. Levels and classification results written into the calls change none of it.
bool sameCall(const CallMeasurements& a, const CallMeasurements& b)
{
    return a.callNumber == b.callNumber && sameValues(a.callData, b.callData)
        && a.identData.has_value() == b.identData.has_value()
        && (!a.identData || sameValues(*a.identData, *b.identData));
}

bool sameCalls(const std::vector<CallMeasurements>& a, const std::vector<CallMeasurements>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameCall);
}

} // namespace

void NeuronalSpeciesID::followDocumentCalls()
{
    if (!m_source || !m_followCalls)
        return;
    const uint64_t version = m_source->soundVersion();
    const uint64_t generation = m_source->callsModel().callsGeneration();
    // A selection or a redraw tells of the calls too: calls of the same generation are unchanged.
    if (version == m_overviewSoundVersion && generation == m_overviewCallsGeneration)
        return;
    const std::vector<CallMeasurements>* calls = m_source->callList();
    const std::vector<CallMeasurements> none;
    if (version == m_overviewSoundVersion
        && sameCalls(calls ? *calls : none, sharedcalls::list(m_overviewCalls))) {
        m_overviewCallsGeneration = generation;
        return;
    }
    if (calls && !calls->empty()) {
        // A sound lent to an edit gives no snapshot: its installation brings the overview back
        // here.
        startFileResults();
        return;
    }
    // No call left: nothing is listed or counted.
    m_perCall->cancel();
    m_perCall->clear();
    m_overviewCalls = sharedcalls::make(std::nullopt);
    m_overviewSoundVersion = version;
    m_overviewCallsGeneration = generation;
    m_fileResults.reset();
    m_fileOverviewButton->setEnabled(true);
    m_fileOverviewButton->setText(tr("File overview"));
    m_multipleCalls->reload();
    m_multipleCalls->setFields({});
}

void NeuronalSpeciesID::perCallChanged()
{
    // A vote taken before these labels would count them as missing.
    m_fileResults.reset();
}

const std::optional<QMap<QString, QString>>& NeuronalSpeciesID::fileResults()
{
    if (!m_fileResults && !m_perCall->isRunning())
        m_fileResults = speciesid::computeFileResults(perCallData());
    return m_fileResults;
}

int NeuronalSpeciesID::itemCount() const
{
    return m_multipleCalls->isVisible() ? int(perCallData().size()) : 0;
}

namespace {

// The document call equal to a container's copy: the same number and the same "Start".
std::optional<int> documentIndex(const SoundDocumentModels& source, const CallMeasurements& call)
{
    if (!source.callMeasures())
        return std::nullopt;
    const auto& calls = *source.callMeasures();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == call)
            return int(i);
    return std::nullopt;
}

} // namespace

void NeuronalSpeciesID::selectItem(int position)
{
    if (!m_source || position < 0 || position >= int(perCallData().size()))
        return;
    if (const auto index = documentIndex(*m_source, perCallData()[size_t(position)].call))
        m_source->setSelectedCall(*index);
}

void NeuronalSpeciesID::deleteItem(int position)
{
    if (position < 0 || position >= int(perCallData().size()))
        return;
    const CallMeasurements call = perCallData()[size_t(position)].call;
    // The document is asked first: while it works it refuses (and says so), and then no view
    // changes. A call the document no longer holds leaves the overview all the same.
    if (m_source) {
        if (const auto index = documentIndex(*m_source, call)) {
            const int count = m_source->callCount();
            m_source->deleteCall(*index);
            if (!m_source || m_source->callCount() == count)
                return;
        }
    }
    // The document's change that follows finds the overview made of the calls it still holds.
    const std::vector<CallMeasurements>& overview = sharedcalls::list(m_overviewCalls);
    const auto kept = std::find_if(overview.begin(), overview.end(),
        [&call](const CallMeasurements& c) { return sameCall(c, call); });
    if (kept != overview.end()) {
        std::vector<CallMeasurements> left = sharedcalls::list(m_overviewCalls);
        left.erase(left.begin() + (kept - overview.begin()));
        m_overviewCalls = sharedcalls::make(std::move(left));
    }
    m_perCall->removeContainer(position);
    m_multipleCalls->reload();
    m_fileResults = speciesid::computeFileResults(perCallData());
    // With no call left the old results must not stay on show.
    m_multipleCalls->setFields({});
    combineResults();
}

void NeuronalSpeciesID::combineResults()
{
    if (perCallData().empty() || m_perCall->isRunning())
        return;
    m_multipleCalls->setFields({});
    const auto& results = fileResults();
    if (!results)
        return;
    m_multipleCalls->setFields(
        speciesid::fileResultFields(*results, m_multipleCalls->fileResultsPopup()->currentIndex()));
}

void NeuronalSpeciesID::showMultiCallWindow()
{
    if (m_perCall->isRunning())
        return;
    windowplacement::showOnScreen(m_multipleCalls, this);
    m_multipleCalls->activateWindow();
    m_multipleCalls->reload();
    combineResults();
}

classreport::ReportInput NeuronalSpeciesID::reportInput()
{
    classreport::ReportInput input;
    // Copies that share their values with the window's: the job draws the calls as they are now,
    // whatever the window does with its own meanwhile. Of a call the report reads only its number
    // and where it lies; its curves and derived measurements are not copied for thousands of calls.
    input.containers.reserve(perCallData().size());
    for (const CoreMLPerCallContainer& c : perCallData()) {
        CoreMLPerCallContainer& copy = input.containers.emplace_back();
        copy.id = c.id;
        copy.call.callData = c.call.callData;
        copy.call.callNumber = c.call.callNumber;
        copy.sonaSpread = c.sonaSpread;
        copy.sonaQualityIssueDetected = c.sonaQualityIssueDetected;
        copy.genusSona = c.genusSona;
        copy.allSpeciesSona = c.allSpeciesSona;
        copy.speciesSona = c.speciesSona;
        copy.genusTab = c.genusTab;
        copy.allSpeciesTab = c.allSpeciesTab;
        copy.speciesTab = c.speciesTab;
    }
    // The pictures are made again one at a time as they are drawn: none is kept per call.
    input.sonaImage = m_perCall->imageSource();
    input.fileResults = fileResults();
    input.fileName = classreport::reportFileName(m_source ? m_source->filePath() : QString());
    input.caution = style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48).toImage();
    return input;
}

ProgressController* NeuronalSpeciesID::reportSheet() const
{
    return m_reportSheet;
}

void NeuronalSpeciesID::generatePDF()
{
    if (m_perCall->isRunning() || m_drawReport.isRunning())
        return;
    m_reportSheet = new ProgressController(
        m_multipleCalls, tr("Drawing the report ..."), ProgressController::Kind::Cancellable);
    m_reportSheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_reportSheet, &ProgressController::cancelRequested, this,
        &NeuronalSpeciesID::cancelReport);
    m_reportSheet->show();
    // The calls are read now, on this thread: what is drawn is the report of the calls as they are
    // when asked, whatever happens to them while it is drawn.
    using Drawn = std::shared_ptr<classreport::DrawnReport>;
    m_drawReport.start<Drawn>(
        [input = reportInput(), gate = m_reportGate](const DocumentJobs::CancelFlag& cancel) {
            return classreport::drawReportFile(input, cancel, gate);
        },
        [this](Drawn report) {
            finishReportSheet();
            askWhereToWriteReport(std::move(report));
        });
    QTimer::singleShot(0, this, &NeuronalSpeciesID::prepareReportDialog);
}

void NeuronalSpeciesID::cancelReport()
{
    // The job removes what it has drawn so far when it sees the flag; a drawn report goes with
    // its dialog. A write already asked for goes on.
    m_drawReport.cancel();
    finishReportSheet();
    delete m_reportDialog;
    delete m_shownReportDialog;
}

void NeuronalSpeciesID::finishReportSheet()
{
    // Let go first: the sheet's close that follows is no cancel.
    if (QPointer<ProgressController> sheet = std::exchange(m_reportSheet, nullptr))
        sheet->finish();
}

namespace {

// Keeps a drawn report as long as its save dialog exists (and a write of it, which holds it too).
class DrawnReportKeeper : public QObject {
public:
    DrawnReportKeeper(std::shared_ptr<classreport::DrawnReport> report, QObject* dialog)
        : QObject(dialog)
        , m_report(std::move(report))
    {
    }

private:
    std::shared_ptr<classreport::DrawnReport> m_report;
};

} // namespace

QFileDialog* NeuronalSpeciesID::makeReportDialog()
{
    const QString filePath = m_source ? m_source->filePath() : QString();
    const QString folder = filePath.isEmpty() ? QString() : QFileInfo(filePath).absolutePath();
    auto* dialog
        = new QFileDialog(m_multipleCalls, tr("Save Report"), folder, tr("PDF document (*.pdf)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->selectFile(classreport::proposedReportName(filePath));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setObjectName(QStringLiteral("reportSaveDialog"));
    connect(dialog, &QFileDialog::fileSelected, this,
        [this](const QString& path) { writeReportTo(path); });
    return dialog;
}

void NeuronalSpeciesID::prepareReportDialog()
{
    // Making the save dialog takes the window's thread for a good while: it is made while the
    // report is drawn, in a turn of its own, and only shown when the drawing ends.
    if (!m_reportDialog && m_drawReport.isRunning())
        m_reportDialog = makeReportDialog();
}

void NeuronalSpeciesID::askWhereToWriteReport(std::shared_ptr<classreport::DrawnReport> report)
{
    // A dialog on a hidden overview is one the user never sees, and its report a file nobody
    // removes: the overview's close ends the report, and nothing is asked after it.
    if (!m_multipleCalls->isVisible()) {
        delete m_reportDialog;
        return;
    }
    if (!report) {
        delete m_reportDialog;
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Classification report"),
            tr("The report could not be drawn."), QMessageBox::Ok, m_multipleCalls);
        box->setObjectName(QStringLiteral("reportErrorMessage"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
        return;
    }
    m_report = report;
    QFileDialog* dialog = m_reportDialog ? m_reportDialog.data() : makeReportDialog();
    m_reportDialog = nullptr;
    m_shownReportDialog = dialog;
    new DrawnReportKeeper(std::move(report), dialog);
    dialog->open();
}

void NeuronalSpeciesID::writeReportTo(const QString& path)
{
    auto report = m_report.lock();
    if (!report)
        return;
    // The slots of writes that have ended go; the one of this file stays, so that this write
    // overtakes a write of the same file that has not replaced it yet. The pool's one thread
    // runs the writes in the order asked, so a write never races an older one to its file.
    std::erase_if(m_reportWrites, [](const auto& entry) { return !entry.second->isRunning(); });
    auto& slot = m_reportWrites[QFileInfo(path).absoluteFilePath()];
    if (!slot)
        slot = std::make_unique<DocumentJobs::Slot>(m_reportWriteJobs);
    using Written = std::pair<bool, QString>;
    slot->start<Written>(
        [report = std::move(report), path, gate = m_reportWriteGate](
            const DocumentJobs::CancelFlag& cancel) {
            QString error;
            const bool written = classreport::writeReport(path, *report, cancel, &error, gate);
            return Written {written, error};
        },
        [this, path](Written written) {
            if (!written.first) {
                auto* box = new QMessageBox(QMessageBox::Warning, tr("Classification report"),
                    tr("The report could not be written."), QMessageBox::Ok, m_multipleCalls);
                box->setInformativeText(written.second);
                box->setObjectName(QStringLiteral("reportErrorMessage"));
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setWindowModality(Qt::WindowModal);
                box->open();
                emit reportWritten(path, false);
                return;
            }
            const QString folder = QFileInfo(path).absolutePath();
            if (m_revealFolder)
                m_revealFolder(folder);
            else
                QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
            emit reportWritten(path, true);
        });
}
