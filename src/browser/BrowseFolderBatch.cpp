// The batch commands of the browser window: the batch popup, the two option sheets, the progress
// sheet and the result alerts. The work itself runs in BatchRunner.

#include "browser/BatchSheets.h"
#include "browser/BrowseFolder.h"
#include "browser/BrowserListModel.h"
#include "browser/core/BatchCallFinder.h"
#include "browser/core/BatchConverter.h"
#include "sound/SettingsStore.h"
#include "sound/SoundFilterSettings.h"

#include <QComboBox>
#include <QItemSelection>
#include <QListView>
#include <QSet>
#include <QProgressBar>

void BrowseFolder::batchProcess(int index)
{
    if (m_runner->isRunning())
        return;
    if (index == 1) {
        // The text is built at each opening, so the sheet names the filters as the settings stand
        // now.
        m_callFinderPanel->setFilterText(batchcallfinder::filterDescription(
            soundfilters::readFilterSettings(SettingsStore::standard())));
        m_callFinderPanel->open();
    } else if (index == 2) {
        if (m_list.basePath())
            m_convertPanel->setTargetFolder(*m_list.basePath());
        m_convertPanel->open();
    }
}

// With nothing selected, the whole shown list gets selected, so the view shows what the run
// covers.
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

// The runner must be idle: both callers check that, since this method overwrites m_batchKind and
// the progress bar without asking. The kind is set before the start because batchFinished reads it
// to pick the alert.
void BrowseFolder::startRun(BatchKind kind, BatchRunner::Task task)
{
    const QStringList paths = takeBatchSelection();
    m_batchKind = kind;
    // At least 1, because QProgressBar shows a busy indicator when its minimum and maximum are
    // both 0, as an empty path list would make them.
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
    // The task holds its own copy of the parameters, so a change to the sheet or the Preferences
    // during the run does not reach the remaining recordings.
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
    // Validated before startRun, so rejected parameters leave the selection as it was and open no
    // progress sheet.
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
    // Copied before the reset, because the choice of alert at the end still needs it.
    const BatchKind kind = m_batchKind;
    m_batchKind = BatchKind::None;
    // The list shows the files the run wrote or moved, with their dates, in the user's order and
    // filter; the recordings of the run stay selected.
    if (m_list.basePath()) {
        // Remembered by path, since files the run added or moved can shift the rows.
        QSet<QString> selected;
        QItemSelectionModel* selection = m_filesCollectionView->selectionModel();
        for (const QModelIndex& index : selection->selectedIndexes())
            selected.insert(index.data(BrowserListModel::PathRole).toString());
        // Sort key and filter are read before scanFolder, so nothing the rescan does to the popups
        // can lose them. The filter is kept by its text, as its index may differ afterwards; a
        // null string means no filter.
        const int sortKey = m_sortPopup->currentIndex();
        const QString filter = m_filterPopup->currentIndex() > 0 ? m_filterPopup->currentText() : QString();
        scanFolder(*m_list.basePath());
        bool reordered = m_list.sortList(sortKey);
        // When no entry has the old text any more, findText gives -1 and the list stays unfiltered
        // by this step.
        if (const int filterIndex = filter.isNull() ? -1 : m_filterPopup->findText(filter); filterIndex > 0) {
            m_filterPopup->setCurrentIndex(filterIndex);
            // filterList stands left of the || so that it runs even when the sort has already set
            // reordered.
            reordered = m_list.filterList(filterIndex, filter) || reordered;
        }
        // Must come before the selection is restored, because a model reset clears the selection.
        if (reordered)
            m_model->reload();
        // One selection of row ranges: selecting row by row costs a selection change each.
        QItemSelection rows;
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (!selected.contains(m_model->index(row).data(BrowserListModel::PathRole).toString()))
                continue;
            // With rows 2, 3, 4 and 7 wanted, row 2 extends last to 4 and adds the range 2 to 4;
            // the loop goes on at 5, and 7 becomes a range of its own.
            int last = row;
            while (last + 1 < m_model->rowCount()
                && selected.contains(m_model->index(last + 1).data(BrowserListModel::PathRole).toString()))
                ++last;
            rows.select(m_model->index(row), m_model->index(last));
            row = last;
        }
        selection->select(rows, QItemSelectionModel::Select);
    }
    // A kind of None shows no alert.
    if (kind == BatchKind::CallFinder) {
        presentAlert(batchcallfinder::resultMessage(summary.cancelled),
            batchcallfinder::resultText(summary));
    } else if (kind == BatchKind::Converter) {
        presentAlert(batchconverter::resultMessage(summary.cancelled),
            batchconverter::resultText(summary));
    }
}
