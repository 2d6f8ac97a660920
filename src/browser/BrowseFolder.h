#pragma once
// BrowseFolder: the folder browser window. It lists the raw and wave recordings of a folder as a
// grid with sonagram previews, species texts and dates, sorts and filters them, shows a large
// preview of the one selected recording, opens the selection as documents and runs the batch call
// finder and converter over the selection (all recordings when none is selected).
//
// The application keeps one for its whole life (Window ▸ File Browser calls showFileBrowser());
// opening recordings goes out through openRecordings(), which the application connects to its
// document controller. Main thread; previews and batches run on thread pools.

#include "browser/core/BatchRunner.h"
#include "browser/core/FolderList.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class BatchProgressSheet;
class BrowserListModel;
class CallFinderSheet;
class CollectionSonaView;
class ConverterSheet;
class PreviewJobs;
class QComboBox;
class QItemSelection;
class QLabel;
class QListView;

class BrowseFolder : public QWidget {
    Q_OBJECT
public:
    explicit BrowseFolder(QWidget* parent = nullptr);
    ~BrowseFolder() override;

    // Shows the window; the first showing asks for a folder.
    void showFileBrowser();

    // How the window asks for a folder (default: a folder dialog; empty = cancelled) and shows an
    // alert (default: an application-modal information box). Tests replace them.
    void setFolderChooser(std::function<QString()> chooser) { m_chooseFolder = std::move(chooser); }
    void setAlertPresenter(std::function<void(const QString&, const QString&)> presenter);

    // --- The list --------------------------------------------------------------------------------
    void openFolder();
    void scanFolder(const QString& folderPath);
    void sortList(int key);
    void filterList();
    // Opens the selected recordings (ascending list order) through openRecordings().
    void openFiles();
    const FolderList& folderList() const { return m_list; }

    // --- Previews --------------------------------------------------------------------------------
    void showPreview(const QString& path);
    void clearPreview();

    // --- Batches ---------------------------------------------------------------------------------
    // The batch popup's item: 1 opens the call finder sheet, 2 the converter sheet.
    void batchProcess(int index);
    // Start a run with the sheets' current values (the sheets' OK does this 0.1 s after closing).
    void startBatchCallFinder();
    void startBatchConverter();
    void cancelBatch();
    BatchRunner& batchRunner() { return *m_runner; }

    // --- Controls (for the application's and the tests' eyes) -------------------------------------
    QListView* filesCollectionView() const { return m_filesCollectionView; }
    QComboBox* sortPopup() const { return m_sortPopup; }
    QComboBox* filterPopup() const { return m_filterPopup; }
    QComboBox* batchPopup() const { return m_batchPopup; }
    QLabel* noPreviewLabel() const { return m_noPreviewLabel; }
    CollectionSonaView* sonaPreview() const { return m_sonaPreview; }
    CallFinderSheet* callFinderPanel() const { return m_callFinderPanel; }
    ConverterSheet* convertPanel() const { return m_convertPanel; }
    BatchProgressSheet* progressPanel() const { return m_progressPanel; }
    BrowserListModel* listModel() const { return m_model; }

signals:
    // The recordings to open as documents, in ascending list order.
    void openRecordings(const QStringList& paths);

private:
    enum class BatchKind { None, CallFinder, Converter };

    void windowDidLoad();
    void reloadList();
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void largePreviewReady(const QString& path, const QImage& image);
    QStringList takeBatchSelection();
    // Shows the progress sheet and runs `task` over the selection (everything when none).
    void startRun(BatchKind kind, BatchRunner::Task task);
    void stepProgress(int steps);
    void batchFinished(const BatchSummary& summary);
    void presentAlert(const QString& message, const QString& informativeText);

    FolderList m_list;
    std::unique_ptr<PreviewJobs> m_itemJobs;
    std::unique_ptr<PreviewJobs> m_largeJobs;
    QString m_largePath;
    BrowserListModel* m_model = nullptr;
    QListView* m_filesCollectionView = nullptr;
    QComboBox* m_sortPopup = nullptr;
    QComboBox* m_filterPopup = nullptr;
    QComboBox* m_batchPopup = nullptr;
    CollectionSonaView* m_sonaPreview = nullptr;
    QLabel* m_noPreviewLabel = nullptr;
    CallFinderSheet* m_callFinderPanel = nullptr;
    ConverterSheet* m_convertPanel = nullptr;
    BatchProgressSheet* m_progressPanel = nullptr;
    std::unique_ptr<BatchRunner> m_runner;
    BatchKind m_batchKind = BatchKind::None;
    bool m_shownOnce = false;
    std::function<QString()> m_chooseFolder;
    std::function<void(const QString&, const QString&)> m_presentAlert;
};
