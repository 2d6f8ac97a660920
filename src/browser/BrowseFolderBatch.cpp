// The batch commands of the browser window: the batch popup, the two option sheets, the progress
// sheet and the result alerts. The work itself runs in BatchRunner.

#include "browser/BatchSheets.h"
#include "browser/BrowseFolder.h"
#include "browser/core/BatchCallFinder.h"
#include "browser/core/BatchConverter.h"
#include "sound/SettingsStore.h"

#include <QListView>
#include <QProgressBar>

void BrowseFolder::batchProcess(int index)
{
    if (m_runner->isRunning())
        return;
    if (index == 1) {
        m_callFinderPanel->open();
    } else if (index == 2) {
        if (m_list.basePath())
            m_convertPanel->setTargetFolder(*m_list.basePath());
        m_convertPanel->open();
    }
}

QStringList BrowseFolder::takeBatchSelection()
{
    QItemSelectionModel* selection = m_filesCollectionView->selectionModel();
    if (!selection->hasSelection())
        m_filesCollectionView->selectAll();
    std::vector<int> rows;
    for (const QModelIndex& index : selection->selectedIndexes())
        rows.push_back(index.row());
    return m_list.pathsAt(std::move(rows));
}

void BrowseFolder::startRun(BatchKind kind, BatchRunner::Task task)
{
    const QStringList paths = takeBatchSelection();
    m_batchKind = kind;
    m_progressPanel->progressBar()->setMaximum(std::max(int(paths.size()), 1));
    m_progressPanel->progressBar()->setValue(0);
    m_progressPanel->open();
    m_runner->start(paths, std::move(task));
}

void BrowseFolder::stepProgress(int steps)
{
    m_progressPanel->progressBar()->setValue(steps);
}

void BrowseFolder::startBatchCallFinder()
{
    if (m_runner->isRunning())
        return;
    const batchcallfinder::Parameters parameters = batchcallfinder::readParameters(
        SettingsStore::standard(), m_callFinderPanel->duration(), m_callFinderPanel->distance(),
        m_callFinderPanel->thresholdFromPopup());
    startRun(BatchKind::CallFinder,
        [parameters](const QString& path, const std::atomic<bool>& cancel,
            const BatchRunner::AlertOnce& alert) {
            return batchcallfinder::findCallsInRecording(path, parameters, cancel, alert);
        });
}

void BrowseFolder::startBatchConverter()
{
    if (m_runner->isRunning())
        return;
    const batchconverter::Parameters parameters = m_convertPanel->parameters();
    if (const auto problem = batchconverter::validate(parameters)) {
        presentAlert(batchconverter::resultMessage(), *problem);
        return;
    }
    startRun(BatchKind::Converter,
        [parameters](const QString& path, const std::atomic<bool>& cancel,
            const BatchRunner::AlertOnce& alert) {
            return batchconverter::convertRecording(path, parameters, cancel, alert);
        });
}

void BrowseFolder::cancelBatch()
{
    m_runner->cancel();
}

void BrowseFolder::batchFinished(const BatchSummary& summary)
{
    m_progressPanel->hide();
    const BatchKind kind = m_batchKind;
    m_batchKind = BatchKind::None;
    if (kind == BatchKind::CallFinder) {
        presentAlert(batchcallfinder::resultMessage(),
            batchcallfinder::resultText(summary.totalCalls, summary.filesWithCalls, summary.selected));
    } else if (kind == BatchKind::Converter && summary.failures > 0) {
        presentAlert(batchconverter::resultMessage(), batchconverter::resultText(summary.failures));
    }
}
