// The species window's file overview: the per-call run, the vote, the call items and the report.

#include "classify/ClassificationReport.h"
#include "classify/ui/CoreMLItem.h"
#include "classify/ui/MultipleCallsWindow.h"
#include "classify/ui/NeuronalSpeciesID.h"
#include "sound/SettingsStore.h"
#include "framework/WindowPlacement.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

void NeuronalSpeciesID::startFileResults()
{
    if (!m_source)
        return;
    const auto sound = m_source->soundSnapshot();
    if (!sound || m_source->callCount() == 0)
        return;
    m_fileResults.reset();
    m_fileOverviewButton->setEnabled(false);
    m_fileOverviewButton->setText(tr("Calculating file results"));
    PerCallRun::Params params {*sound, *m_source->callMeasures(),
                               ClassifierImageSettings::fromStore(SettingsStore::standard()),
                               SettingsStore::standard().boolSetting(DefaultsKey::CoreMLDropLowQualityInOverview)};
    m_perCall->start(std::move(params));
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
    m_multipleCalls->setFields(speciesid::fileResultFields(*results, m_multipleCalls->fileResultsPopup()->currentIndex()));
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

QByteArray NeuronalSpeciesID::drawReport()
{
    classreport::ReportInput input;
    input.containers = perCallData();
    input.fileResults = fileResults();
    input.fileName = classreport::reportFileName(m_source ? m_source->filePath() : QString());
    input.caution = style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48).toImage();
    m_report = classreport::drawReport(input);
    return m_report;
}

void NeuronalSpeciesID::generatePDF()
{
    if (m_perCall->isRunning())
        return;
    drawReport();
    const QString filePath = m_source ? m_source->filePath() : QString();
    const QString folder = filePath.isEmpty() ? QString() : QFileInfo(filePath).absolutePath();
    auto* dialog = new QFileDialog(m_multipleCalls, tr("Save Report"), folder, tr("PDF document (*.pdf)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->selectFile(classreport::proposedReportName(filePath));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setObjectName(QStringLiteral("reportSaveDialog"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { writeReportTo(path); });
    dialog->open();
}

bool NeuronalSpeciesID::writeReportTo(const QString& path)
{
    if (m_report.isEmpty())
        drawReport();
    QString error;
    if (!classreport::writeReport(path, m_report, &error)) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Classification report"),
                                    tr("The report could not be written."), QMessageBox::Ok, m_multipleCalls);
        box->setInformativeText(error);
        box->setObjectName(QStringLiteral("reportErrorMessage"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (m_revealFolder)
        m_revealFolder(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    return true;
}
