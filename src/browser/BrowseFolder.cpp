/*
 * Builds the browser window and wires its list, preview and batch parts together. Scanning,
 * sorting and filtering change m_list first and then reload m_model, which presents it to the
 * grid. The selection drives the large preview: showPreview() records the path in m_largePath and
 * asks m_largeJobs, and largePreviewReady() shows the image only if that path still matches.
 * Accepting a batch sheet starts a run after a short timer, and m_runner reports its steps, end
 * and alerts back to the window. The destructor takes these parts down in a fixed order, because
 * they use one another.
 */
#include "browser/BrowseFolder.h"

#include "framework/ApplicationMenus.h"
#include "framework/core/RecentDocuments.h"

#include "browser/BatchSheets.h"
#include "browser/BrowserItem.h"
#include "browser/BrowserListModel.h"
#include "browser/CollectionSonaView.h"
#include "browser/core/BatchCallFinder.h"
#include "browser/core/PreviewJobs.h"
#include "sound/SettingsStore.h"
#include "framework/WindowPlacement.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

BrowseFolder::BrowseFolder(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_itemJobs(std::make_unique<PreviewJobs>(browserpreview::kItemFFTSize))
    , m_largeJobs(std::make_unique<PreviewJobs>(browserpreview::kLargeFFTSize))
    , m_runner(std::make_unique<BatchRunner>())
{
    setWindowTitle(tr("File Browser"));
    // No menu bar: the close and quit keys of every window are given here.
    applicationmenus::installWindowKeys(*this);
    resize(1180, 720);
    m_itemJobs->setDeliveredSize(BrowserItem::previewRect(QRect(0, 0, BrowserItem::kWidth,
        BrowserItem::kHeight)).size() * 2);
    m_model = new BrowserListModel(m_list, *m_itemJobs, this);

    auto* openButton = new QPushButton(tr("Open Folder…"), this);
    m_sortPopup = new QComboBox(this);
    // An entry's position is the key that sortList() gets: 0 for the title, then 1 name, 2 date, 3
    // size, 4 species. Reordering the entries changes what is asked of m_list.
    m_sortPopup->addItems({tr("Sort by"), tr("Name"), tr("Date"), tr("Size"), tr("Species")});
    m_filterPopup = new QComboBox(this);
    m_filterPopup->addItem(tr("All species"));
    m_filterPopup->setMinimumContentsLength(16);
    m_batchPopup = new QComboBox(this);
    m_batchPopup->addItems({tr("Batch"), tr("Find Calls…"), tr("Convert…")});

    m_filesCollectionView = new QListView(this);
    m_filesCollectionView->setViewMode(QListView::IconMode);
    m_filesCollectionView->setFlow(QListView::LeftToRight);
    m_filesCollectionView->setWrapping(true);
    m_filesCollectionView->setResizeMode(QListView::Adjust);
    m_filesCollectionView->setMovement(QListView::Static);
    m_filesCollectionView->setUniformItemSizes(true);
    m_filesCollectionView->setSpacing(20);
    m_filesCollectionView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_filesCollectionView->setItemDelegate(new BrowserItem(m_filesCollectionView));
    // setModel() gives the view a new selection model, so it must come before the selectionChanged
    // connection below.
    m_filesCollectionView->setModel(m_model);

    m_sonaPreview = new CollectionSonaView(this);
    m_noPreviewLabel = new QLabel(m_sonaPreview);
    m_noPreviewLabel->setAlignment(Qt::AlignCenter);
    auto* previewLayout = new QGridLayout(m_sonaPreview);
    previewLayout->addWidget(m_noPreviewLabel, 0, 0);

    auto* bar = new QHBoxLayout;
    bar->addWidget(openButton);
    bar->addWidget(m_sortPopup);
    bar->addWidget(m_filterPopup);
    bar->addStretch(1);
    bar->addWidget(m_batchPopup);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(m_filesCollectionView);
    splitter->addWidget(m_sonaPreview);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({780, 380});
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(splitter, 1);

    m_callFinderPanel = new CallFinderSheet(this);
    m_convertPanel = new ConverterSheet(this);
    m_progressPanel = new BatchProgressSheet(this);

    connect(openButton, &QPushButton::clicked, this, &BrowseFolder::openFolder);
    // activated comes only from the user's choice, not from setCurrentIndex(), so scanFolder() can
    // rebuild the filter popup and the batch popup can jump back to entry 0 without setting off a
    // handler.
    connect(m_sortPopup, &QComboBox::activated, this, &BrowseFolder::sortList);
    connect(m_filterPopup, &QComboBox::activated, this, &BrowseFolder::filterList);
    connect(m_batchPopup, &QComboBox::activated, this, [this](int index) {
        batchProcess(index);
        m_batchPopup->setCurrentIndex(0); // the popup's title stays
    });
    connect(m_filesCollectionView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &BrowseFolder::selectionChanged);
    connect(m_filesCollectionView, &QListView::doubleClicked, this, &BrowseFolder::openFiles);
    connect(m_largeJobs.get(), &PreviewJobs::previewReady, this, &BrowseFolder::largePreviewReady);

    m_chooseFolder = [this]() {
        const QString folder
            = QFileDialog::getExistingDirectory(this, tr("Choose a Folder"), RecentDocuments::standard().lastFolder());
        RecentDocuments::standard().noteFolder(folder);
        return folder;
    };
    m_presentAlert = [this](const QString& message, const QString& informative) {
        QMessageBox box(QMessageBox::Information, message, message, QMessageBox::Ok, this);
        box.setInformativeText(informative);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    };
    // Goes through presentAlert() rather than handing over m_presentAlert itself, so a presenter
    // set later also gets the runner's alerts.
    m_runner->setAlertPresenter(
        [this](const QString& message, const QString& informative) { presentAlert(message, informative); });
    connect(m_runner.get(), &BatchRunner::progressStepped, this, &BrowseFolder::stepProgress);
    connect(m_runner.get(), &BatchRunner::finished, this, &BrowseFolder::batchFinished);
    connect(m_runner.get(), &BatchRunner::beepRequested, this, &QApplication::beep);
    connect(m_progressPanel, &BatchProgressSheet::cancelRequested, this, &BrowseFolder::cancelBatch);
    // With the window as the timer's context, a pending start is dropped if the window is
    // destroyed first.
    connect(m_callFinderPanel, &QDialog::accepted, this,
        [this]() { QTimer::singleShot(100, this, &BrowseFolder::startBatchCallFinder); });
    connect(m_convertPanel, &QDialog::accepted, this,
        [this]() { QTimer::singleShot(100, this, &BrowseFolder::startBatchConverter); });

    // Comes last because it fills controls of the sheets and the preview label created above.
    windowDidLoad();
}

BrowseFolder::~BrowseFolder()
{
    // Jobs and runs stop before the list they read goes.
    m_runner.reset();
    m_largeJobs.reset();
    m_filesCollectionView->setModel(nullptr);
    // The model is a child of the window and would otherwise be deleted by the QWidget destructor,
    // after m_list and m_itemJobs are gone. The view is detached before this, and the item jobs,
    // which the model was given, go after it.
    delete m_model;
    m_itemJobs.reset();
}

void BrowseFolder::windowDidLoad()
{
    SettingsStore& store = SettingsStore::standard();
    auto number = [&store](const char* key) {
        return QString::number(store.numberValue(QLatin1String(key)).value_or(0.0));
    };
    m_callFinderPanel->minCallDistance()->setText(number(SettingsKey::mincalldist));
    m_callFinderPanel->minCallDuration()->setText(number(SettingsKey::mincalllength));
    if (const auto title = store.stringValue(QLatin1String(SettingsKey::CallFinderGeneralThresholdUI))) {
        // findText() gives -1 for a stored title the popup doesn't hold; the constructor's choice
        // then stays.
        const int index = m_callFinderPanel->thresholdPopup()->findText(*title);
        if (index >= 0)
            m_callFinderPanel->thresholdPopup()->setCurrentIndex(index);
    }
    m_noPreviewLabel->setText(tr("No recording selected"));
}

void BrowseFolder::setAlertPresenter(std::function<void(const QString&, const QString&)> presenter)
{
    m_presentAlert = std::move(presenter);
}

void BrowseFolder::presentAlert(const QString& message, const QString& informativeText)
{
    if (m_presentAlert)
        m_presentAlert(message, informativeText);
}

void BrowseFolder::showFileBrowser()
{
    windowplacement::showOnScreen(this, QApplication::activeWindow());
    activateWindow();
    // If scanFolder() has already loaded a folder before the first showing, the question is
    // skipped for good, as m_shownOnce is set below either way.
    if (!m_shownOnce && !m_list.basePath()) {
        // Set before openFolder(), whose default dialog runs its own event loop: a second call
        // during that time must not ask again.
        m_shownOnce = true;
        openFolder();
    }
    m_shownOnce = true;
}

void BrowseFolder::openFolder()
{
    // A missing chooser and a cancelled one look alike: an empty path, which leaves the current
    // list untouched.
    const QString folder = m_chooseFolder ? m_chooseFolder() : QString();
    if (!folder.isEmpty())
        scanFolder(folder);
}

void BrowseFolder::scanFolder(const QString& folderPath)
{
    m_model->clearPreviews();
    m_list.scanFolder(folderPath);
    setWindowTitle(m_list.title());
    // clear() also removes the first entry, so its text is saved and put back; index 0 then stands
    // for all species again in the new folder.
    const QString first = m_filterPopup->itemText(0);
    m_filterPopup->clear();
    m_filterPopup->addItem(first);
    m_filterPopup->addItems(m_list.speciesItems());
    m_filterPopup->setCurrentIndex(0);
    m_model->reload();
}

void BrowseFolder::reloadList()
{
    m_model->reload();
    clearPreview();
}

void BrowseFolder::sortList(int key)
{
    if (m_list.sortList(key))
        reloadList();
}

void BrowseFolder::filterList()
{
    const int index = m_filterPopup->currentIndex();
    if (m_list.filterList(index, m_filterPopup->itemText(index)))
        reloadList();
}

void BrowseFolder::openFiles()
{
    std::vector<int> rows;
    // Rows come in the selection's order, not the list's; the ascending order promised for
    // openRecordings() has to come from pathsAt().
    for (const QModelIndex& index : m_filesCollectionView->selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    const QStringList paths = m_list.pathsAt(std::move(rows));
    if (!paths.isEmpty())
        emit openRecordings(paths);
}

// --- Previews ----------------------------------------------------------------------------------

void BrowseFolder::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // Moving from one recording to another arrives as a single call with both parts filled: the
    // old preview is cleared here and the new one is requested below.
    if (!deselected.isEmpty())
        clearPreview();
    if (selected.isEmpty())
        return;
    const QModelIndexList all = m_filesCollectionView->selectionModel()->selectedIndexes();
    if (all.size() == 1) {
        // The selected argument holds only what was just added; with one index selected in all,
        // its first entry is that one.
        const QString path = selected.indexes().first().data(BrowserListModel::PathRole).toString();
        showPreview(path);
        m_noPreviewLabel->hide();
        return;
    }
    clearPreview();
    // Must follow clearPreview(), which writes its own text into the label.
    m_noPreviewLabel->setText(tr("Multiple recordings selected"));
    m_noPreviewLabel->show();
}

void BrowseFolder::showPreview(const QString& path)
{
    m_largeJobs->newGeneration();
    // Recorded before the request, so the answer is accepted however soon it comes.
    m_largePath = path;
    m_largeJobs->request(path);
}

void BrowseFolder::largePreviewReady(const QString& path, const QImage& image)
{
    // An image for a recording that is no longer the selected one is dropped.
    if (path == m_largePath)
        m_sonaPreview->setImage(image);
}

void BrowseFolder::clearPreview()
{
    m_largeJobs->newGeneration();
    // An empty path matches no real recording, so largePreviewReady() drops an image that is still
    // on its way.
    m_largePath.clear();
    m_noPreviewLabel->setText(tr("No recording selected"));
    m_noPreviewLabel->show();
    m_sonaPreview->setImage(QImage());
}
