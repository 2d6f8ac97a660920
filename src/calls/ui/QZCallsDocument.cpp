#include "calls/ui/QZCallsDocument.h"
#include "calls/CallsDisposal.h"
#include "framework/SaveFileDialog.h"

#include "calls/CallCSVExporter.h"
#include "calls/CallsFile.h"
#include "calls/CompanionFilePresenter.h"
#include "calls/MeasurementTable.h"
#include "calls/SharedCallValues.h"
#include "calls/WatchedFile.h"
#include "calls/ui/CallsDocumentWindow.h"
#include "calls/ui/CallsOverlayDisplay.h"
#include "calls/ui/QZCallsCallViewController.h"
#include "calls/ui/ReferenceMenuButton.h"
#include "calls/ui/ReplaceCallsFilePrompt.h"
#include "framework/ProgressController.h"
#include "framework/SheetedJob.h"
#include "framework/WindowPlacement.h"
#include "framework/core/DocumentJobs.h"
#include "sound/AtomicFile.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageWriter>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTimer>

#include <cstdio>

namespace {
QZCallsDocument::CallDetailWindowHooks& detailHooks()
{
    static QZCallsDocument::CallDetailWindowHooks hooks;
    return hooks;
}
} // namespace

void QZCallsDocument::setCallDetailWindowHooks(CallDetailWindowHooks hooks)
{
    detailHooks() = std::move(hooks);
}

QZCallsDocument::CallDetailWindowHooks QZCallsDocument::callDetailWindowHooks()
{
    return detailHooks();
}

bool QZCallsDocument::isCallsFile(const QString& path)
{
    return QFileInfo(path).suffix().compare(
               QLatin1String(callsfile::kExtension), Qt::CaseInsensitive)
        == 0;
}

QString QZCallsDocument::openFilter()
{
    return tr("Calls files (*.qzCalls)");
}

QZCallsDocument::QZCallsDocument(QObject* parent)
    : DocumentBase(parent)
    , m_model(new CallTableModel(this))
    , m_fileWatch(std::make_unique<WatchedFile>())
    , m_jobs(std::make_unique<DocumentJobs>())
    , m_revertJob(std::make_unique<DocumentJobs::Slot>(*m_jobs))
    , m_guard(std::make_unique<CallsFileGuard>())
{
    connect(m_fileWatch.get(), &WatchedFile::changed, m_guard.get(), &CallsFileGuard::changeSeen);
    connect(m_guard.get(), &CallsFileGuard::changedElsewhere, this,
        &QZCallsDocument::fileChangedOnDisk);
    connect(this, &DocumentBase::fileChanged, this, [this] {
        m_guard->setPath(filePath());
        m_fileWatch->setPath(filePath());
    });
    // Layers made of the calls as read are no longer theirs once the list changed.
    const auto dropReadLayers = [this] { m_readLayers.reset(); };
    connect(m_model, &CallTableModel::modelReset, this, dropReadLayers);
    connect(m_model, &CallTableModel::rowsInserted, this, dropReadLayers);
    connect(m_model, &CallTableModel::rowsRemoved, this, dropReadLayers);
    connect(m_model, &CallTableModel::layoutChanged, this, dropReadLayers);
    connect(m_model, &CallTableModel::dataChanged, this, dropReadLayers);
    connect(m_model, &CallTableModel::sorted, this, [this] {
        // A sort moves the selection with the calls and renumbers; it is no edit.
        tableSelectionChanged();
        if (!m_windowController)
            return;
        m_windowController->overlayView()->reorderCalls(
            m_model->positionsBeforeSort(), callMeasures());
        followCalls();
    });
}

QZCallsDocument::~QZCallsDocument()
{
    // The calls as saved go on the pool, as the table's own calls do: tens of thousands take a
    // while to free.
    CallsDisposal::shared().dispose(std::exchange(m_savedCalls, nullptr));
}

// --- Document
// --------------------------------------------------------------------------------------

struct QZCallsDocument::ReadCalls {
    std::optional<callsfile::Contents> contents;
    QString detail; // why not, when there are none
    // The file's size and time, and the digest of its bytes, taken before they were decoded.
    CallsFileGuard::Version version;
    // The calls as the file holds them, copied where they were read.
    std::shared_ptr<const std::vector<CallMeasurements>> saved;
    // What the overlay display draws of them, made where they were read.
    std::optional<calldensity::Layers> layers;
};

QZCallsDocument::ReadCalls QZCallsDocument::readCallsFile(
    const QString& path, std::shared_ptr<const std::vector<CallMeasurements>> held)
{
    ReadCalls read;
    // Taken first: should the file change between the two, the digest is of the older bytes, and
    // the change is seen as one.
    read.version = CallsFileGuard::statOf(path);
    read.version.digest = CallsFileGuard::digestOf(path).value_or(QByteArray());
    // A file read again mostly holds the calls shown: those share their values as they are read,
    // instead of the window holding every value twice until the calls are installed.
    const SharedCallValues shared(std::move(held));
    read.contents = callsfile::readForCallsDocument(
        path, [&shared](CallMeasurements& call) { shared.shareCallData(call); }, nullptr,
        &read.detail);
    if (read.contents) {
        std::vector<CallMeasurements>& calls = read.contents->calls;
        const bool compute = calls.empty() || !calls.front().identData;
        CallCSVExporter exporter; // its class histogram starts at 152 zeros
        for (CallMeasurements& call : calls) {
            // A call at a time, so that values equal to those held are let go at once.
            if (compute)
                exporter.computeParameters(std::span<CallMeasurements>(&call, 1), false);
            if (const CallMeasurements* same = shared.shareCallData(call))
                SharedCallValues::shareIdentData(call, *same);
        }
        read.saved = std::make_shared<const std::vector<CallMeasurements>>(calls);
        read.layers = calldensity::callLayers(calls);
    }
    return read;
}

QZCallsDocument::ReadCalls QZCallsDocument::readCalls(const QString& path)
{
    // Looked at before anything is read: a folder, a named pipe or a file past the bound is
    // refused at once, with no sheet and no digest of it.
    if (QString why = callsfile::refusalBeforeReading(path); !why.isEmpty()) {
        ReadCalls refused;
        refused.detail = std::move(why);
        refused.version = CallsFileGuard::statOf(path);
        return refused;
    }
    if (QFileInfo(path).size() < backgroundReadMinimumBytes)
        return readCallsFile(path, m_savedCalls);
    // Thousands of calls take seconds to decode: that happens in a job while a progress sheet
    // shows, on the window the open was asked from (none: a window of its own), and the event
    // loop keeps turning. The caller still gets the calls, as the loop turns here until then.
    std::optional<ReadCalls> read = sheetedjob::waitBehindSheet<ReadCalls>(*m_jobs,
        window() ? window() : QApplication::activeWindow(), tr("Opening calls ..."),
        [path, held = m_savedCalls]() { return readCallsFile(path, held); });
    if (!read) {
        ReadCalls failed;
        failed.detail = tr("The file could not be read");
        return failed;
    }
    return std::move(*read);
}

bool QZCallsDocument::readFromFile(const QString& path, const QString&, QString* error)
{
    return installReadCalls(path, readCalls(path), error);
}

bool QZCallsDocument::installReadCalls(const QString& path, ReadCalls read, QString* error)
{
    if (!read.contents) {
        // This version of the file is not asked about again; a save over it asks first.
        if (m_guard->path() == QFileInfo(path).absoluteFilePath())
            m_guard->decline(read.version);
        // Which file, and why: a message that names neither leaves the user guessing.
        if (error)
            *error = callsfile::openFailureText(path, read.detail);
        return false;
    }
    callsfile::Contents* contents = &*read.contents;
    std::vector<CallMeasurements> calls = std::move(contents->calls);
    m_leftOutCalls = contents->skippedEntries;
    m_leftOutDetail = callsfile::skippedCallsDetail(*contents);
    m_loadWarning
        = m_leftOutCalls > 0 ? callsfile::skippedCallsText(path, m_leftOutCalls) : QString();
    if (!contents->tableLeftOut.isEmpty())
        m_loadWarning += (m_loadWarning.isEmpty() ? QString() : QStringLiteral("\n\n"))
            + contents->tableLeftOut;
    // The lists replaced are freed on the pool: tens of thousands of calls take a while.
    auto replaced = std::make_shared<std::vector<CallMeasurements>>();
    std::shared_ptr<const std::vector<CallMeasurements>> saved
        = read.saved ? read.saved : std::make_shared<const std::vector<CallMeasurements>>(calls);
    CallsDisposal::shared().dispose(std::make_pair(std::exchange(m_savedCalls, saved), replaced));
    m_guard->setPath(QFileInfo(path).absoluteFilePath());
    m_guard->noteTaken(read.version);
    const QString table = CompanionFilePresenter::companionPath(
        path, QLatin1String(measurementtable::kArdilon2Extension));
    if (QFileInfo::exists(table)) {
        delete m_ardilon2Presenter;
        m_ardilon2Presenter = new Ardilon2Presenter(this);
        m_ardilon2Presenter->setPFileURL(path);
    }
    *replaced = m_model->setCalls(std::move(calls));
    m_readLayers = std::move(read.layers);
    m_selectedCall = CallSelection::none();
    setFile(path, QLatin1String(kTypeName));
    if (m_windowController) {
        const std::optional<float> longest
            = m_readLayers ? std::optional<float>(m_readLayers->longest) : std::nullopt;
        showCalls(std::exchange(m_readLayers, std::nullopt));
        m_windowController->callView()->reloadCallLayers(longest);
        highlightSelectedCalls();
        presentLoadWarning();
    }
    return true;
}

QString QZCallsDocument::tableDecimalSeparator()
{
    const int separator = int(SettingsStore::standard()
                                  .intValue(QLatin1String(SettingsKey::DecimalSeparatorForExport))
                                  .value_or(0));
    return measurementtable::decimalSeparatorForSetting(separator);
}

bool QZCallsDocument::writeTableOfSavedCalls(
    const QString& tablePath, const QString& callsPath, QString* reason) const
{
    return measurementtable::writeMeasurementTable(
        *m_savedCalls, true, tablePath, callsPath, tableDecimalSeparator(), reason);
}

void QZCallsDocument::presentLoadWarning()
{
    if (m_loadWarning.isEmpty() || !window())
        return;
    // The calls that were read can be looked at meanwhile.
    showNotice(true, tr("Sonvexa"), m_loadWarning, m_leftOutDetail);
    m_loadWarning.clear();
}

bool QZCallsDocument::revertToSaved()
{
    return readAgain(false);
}

bool QZCallsDocument::readAgain(bool changedOnDisk)
{
    const QString path = filePath();
    if (path.isEmpty())
        return false;
    const auto install = [this, path, changedOnDisk](ReadCalls read) {
        // Another program may still be writing it in pieces: read again once it has stood
        // still, and told of only if it fails then.
        if (!read.contents && changedOnDisk && read.version.exists
            && m_settling->isChanging(path, read.version)) {
            qInfo().noquote() << "Calls file not read while it changes:" << path << read.detail;
            m_settling->waitUntilStill(path, [this] { m_guard->changeSeen(); });
            return false;
        }
        m_settling->cancel();
        QString error;
        if (!installReadCalls(path, std::move(read), &error)) {
            presentError(error);
            return false;
        }
        setEdited(false);
        return true;
    };
    // A file refused as it stands is refused at once, without a sheet.
    if (!window() || QFileInfo(path).size() < backgroundReadMinimumBytes
        || !callsfile::refusalBeforeReading(path).isEmpty())
        return install(readCalls(path));
    // Read as Open reads it, behind a sheet on the window; a document that closed meanwhile takes
    // nothing, and its going cancels the read with the slot. The window's commands reach it
    // meanwhile: they wait for the read or say why not.
    if (!m_readSheet) {
        m_readSheet = new ProgressController(
            window(), tr("Opening calls ..."), ProgressController::Kind::Work);
        m_readSheet->setAttribute(Qt::WA_DeleteOnClose);
        m_readSheet->show();
    }
    m_revertJob->start<std::shared_ptr<ReadCalls>>(
        [path, held = m_savedCalls](const DocumentJobs::CancelFlag&) {
            return std::make_shared<ReadCalls>(readCallsFile(path, held));
        },
        [this, install](std::shared_ptr<ReadCalls> read) {
            if (m_readSheet)
                m_readSheet->finish();
            if (!isClosing())
                install(std::move(*read));
            noteWorking();
        });
    noteWorking();
    return true;
}

QStringList QZCallsDocument::writableTypes() const
{
    return {QLatin1String(kTypeName)};
}

bool QZCallsDocument::saveDocument()
{
    if (refuseWhileReading(tr("The calls were not saved.")))
        return false;
    if (filePath().isEmpty())
        return saveDocumentAs();
    QString error;
    if (saveToFile(filePath(), QLatin1String(kTypeName), &error))
        return true;
    presentError(error);
    return false;
}

bool QZCallsDocument::saveDocumentAs()
{
    if (refuseWhileReading(tr("The calls were not saved.")))
        return false;
    QString path
        = savefiledialog::getSaveFileName(window(), tr("Save As"), filePath(), openFilter());
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".") + QLatin1String(callsfile::kExtension);
    QString error;
    if (saveToFile(path, QLatin1String(kTypeName), &error))
        return true;
    presentError(error);
    return false;
}

CallsDocumentWindow* QZCallsDocument::windowController() const
{
    return m_windowController;
}

void QZCallsDocument::makeWindowControllers()
{
    if (m_windowController)
        return;
    m_windowController = new CallsDocumentWindow(*this);
    setWindow(m_windowController);
    connectWindow();
    // Once the window is on the screen.
    QTimer::singleShot(0, this, &QZCallsDocument::presentLoadWarning);
}

void QZCallsDocument::connectWindow()
{
    CallsDocumentWindow* w = m_windowController;
    QTableView* table = w->callTable();
    table->setModel(m_model);
    table->resizeColumnsToContents();
    // That fit saw only the rows then in view; the call numbers of a long night grow wider below.
    const auto fitCallNumbers = [table, model = m_model] {
        const int column = CallTableModel::columnOf(QStringLiteral("CallNumber"));
        const int margin
            = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
        const int needed
            = table->fontMetrics().horizontalAdvance(QString::number(model->rowCount()))
            + 2 * margin + 2;
        if (column >= 0 && table->columnWidth(column) < needed)
            table->setColumnWidth(column, needed);
    };
    fitCallNumbers();
    connect(m_model, &QAbstractItemModel::modelReset, table, fitCallNumbers);
    connect(m_model, &QAbstractItemModel::rowsInserted, table, fitCallNumbers);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &QZCallsDocument::tableSelectionChanged);
    connect(table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
        [this](int column, Qt::SortOrder order) {
            sortCalls(CallTableModel::columnIdentifiers().value(column), order);
        });
    connect(table, &QTableView::doubleClicked, this, [this] { showCallDetails(); });
    connect(w->deleteButton(), &QPushButton::clicked, this, &QZCallsDocument::deleteSelectedCalls);
    connect(w, &CallsDocumentWindow::displaySwitched, this, &QZCallsDocument::switchCallDisplay);

    // Its key events come here, so Tab and Shift-Tab step through the calls.
    w->overlayView()->setDelegate(this);

    ReferenceMenuButton* menu = w->referencePopup();
    connect(menu, &ReferenceMenuButton::noReferenceChosen, this, &QZCallsDocument::clearReference);
    connect(menu, &ReferenceMenuButton::otherFileChosen, this,
        &QZCallsDocument::loadOtherReferenceFile);
    connect(
        menu, &ReferenceMenuButton::referenceChosen, this, &QZCallsDocument::loadInternalReference);
    menu->setDownloadAddress(m_downloadAddress);
    menu->setLibrary(m_library);

    const std::optional<float> longest
        = m_readLayers ? std::optional<float>(m_readLayers->longest) : std::nullopt;
    showCalls(std::exchange(m_readLayers, std::nullopt));
    w->callView()->reloadCallLayers(longest);
    updateDeleteButton();
}

// --- Calls and selection
// ---------------------------------------------------------------------------

void QZCallsDocument::setSelectedCall(CallSelection selection)
{
    m_selectedCall = std::move(selection);
    updateDeleteButton();
}

void QZCallsDocument::updateDeleteButton()
{
    if (!m_windowController)
        return;
    m_windowController->deleteButton()->setEnabled(m_selectedCall.isCallSelected());
    // The menu items follow at once, so that their shortcuts work without opening the menu.
    m_windowController->validateEditActions();
}

void QZCallsDocument::tableSelectionChanged()
{
    if (!m_windowController)
        return;
    CallSelection selection = tableSelection();
    if (!selection.isCallSelected() && m_selectedCall.isInitial())
        return; // the table has not been touched yet: keep {−1}
    setSelectedCall(std::move(selection));
    highlightSelectedCalls();
}

CallSelection QZCallsDocument::tableSelection() const
{
    if (!m_windowController)
        return CallSelection::rows({});
    // Read as the table's runs of rows, not row by row: a block of thousands of rows is one run.
    const QItemSelectionModel* model = m_windowController->callTable()->selectionModel();
    const int lastColumn = m_model->columnCount() - 1;
    QList<CallSelection::Span> spans;
    for (const QItemSelectionRange& range : model->selection()) {
        if (range.parent().isValid())
            continue;
        if (range.left() <= 0 && range.right() >= lastColumn) {
            spans.append({range.top(), range.bottom()});
            continue;
        }
        // Cells picked out one by one: a row counts once all of its cells are selected.
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (model->isRowSelected(row, {}))
                spans.append({row, row});
    }
    return CallSelection::spans(std::move(spans));
}

void QZCallsDocument::highlightSelectedCalls()
{
    if (!m_windowController)
        return;
    m_windowController->overlayView()->highlightSelectedCalls(m_selectedCall);
    m_windowController->callView()->highlightCallLayers(m_selectedCall);
    if (m_callDetailWindow && detailHooks().setDetails) {
        std::optional<CallMeasurements::Values> details;
        const std::optional<int> last = m_selectedCall.last();
        if (last && size_t(*last) < callMeasures().size())
            details = callMeasures()[size_t(*last)].identData;
        detailHooks().setDetails(m_callDetailWindow, details);
    }
}

void QZCallsDocument::redrawCalls()
{
    showCalls(std::nullopt);
}

void QZCallsDocument::showCalls(std::optional<calldensity::Layers> layers)
{
    if (!m_windowController)
        return;
    if (layers)
        m_windowController->overlayView()->setCallLayers(std::move(*layers));
    else
        m_windowController->overlayView()->redrawCalls(callMeasures());
    followCalls();
}

void QZCallsDocument::followCalls()
{
    if (!m_windowController)
        return;
    // The call view draws from the list itself: nothing is copied.
    m_windowController->callView()->showCallsOf(m_model);
    m_windowController->callView()->highlightCallLayers(m_selectedCall);
    m_windowController->overlayView()->highlightSelectedCalls(m_selectedCall);
}

void QZCallsDocument::renumberCalls()
{
    if (m_writingFile)
        return; // the save's job reads the calls
    m_model->renumberCalls();
}

void QZCallsDocument::sortCalls(const QString& key, Qt::SortOrder order)
{
    if (m_writingFile)
        return; // the save's job reads the calls
    m_model->sortByKey(key, order);
}

void QZCallsDocument::deleteSelectedCalls()
{
    if (!m_windowController)
        return;
    if (refuseWhileReading(tr("The calls were not deleted.")))
        return;
    const QList<int> rows = selectedTableRows();
    m_model->removeRows(rows); // renumbers
    setSelectedCall(CallSelection::none());
    // The overlay display keeps the grids of the calls that stay.
    m_windowController->overlayView()->removeCalls(rows, callMeasures());
    followCalls();
    m_windowController->callView()->reloadCallLayers();
    setEdited(true);
}

bool QZCallsDocument::validateUserInterfaceItem(Action action) const
{
    if (action == Action::Delete || action == Action::Copy)
        return m_selectedCall.isCallSelected();
    return true;
}

void QZCallsDocument::keyDown(QKeyEvent* event)
{
    if (!m_windowController || !event)
        return;
    std::optional<int> next;
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier))
        next = m_selectedCall.next(int(callMeasures().size()));
    else if (event->key() == Qt::Key_Backtab
        || (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier)))
        next = m_selectedCall.previous();
    if (!next)
        return;
    setSelectedCall(CallSelection::rows({*next}));
    QTableView* table = m_windowController->callTable();
    table->selectionModel()->select(
        m_model->index(*next, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table->scrollTo(m_model->index(*next, 0));
}

// --- Displays
// --------------------------------------------------------------------------------------

int QZCallsDocument::displaySegment() const
{
    return m_windowController ? m_windowController->selectedSegment() : 0;
}

QImage QZCallsDocument::overlayImage(int width, int height) const
{
    if (!m_windowController || width <= 0 || height <= 0)
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    m_windowController->overlayView()->render(p, QSize(width, height));
    if (displaySegment() == 1) {
        QZCallsCallViewController* view = m_windowController->callView();
        // The call view goes into the image's lower left corner.
        p.translate(0, height - view->height());
        view->render(p, view->size());
    }
    return image;
}

bool QZCallsDocument::writeOverlayImage(
    const QString& path, const QByteArray& format, int width, int height, QString* error) const
{
    QImage image = overlayImage(width, height);
    if (image.isNull()) {
        std::fputs("Error creating overlay image!\n", stdout);
        if (error)
            *error = tr("The drawing area has no size.");
        return false;
    }
    if (format.compare("JPEG", Qt::CaseInsensitive) == 0
        || format.compare("JPG", Qt::CaseInsensitive) == 0)
        image = image.convertToFormat(QImage::Format_RGB32);
    // Encoded in memory and put in place whole: a full disk must not leave a cut picture where the
    // old one was.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    QString reason;
    if (!writer.write(image))
        reason = writer.errorString();
    else if (!atomicfile::write(path, bytes, &reason) && reason.isEmpty())
        reason = tr("Unknown error");
    if (reason.isEmpty())
        return true;
    std::fputs("Error creating overlay image!\n", stdout);
    if (error)
        *error = reason;
    return false;
}

// --- Call values window
// ------------------------------------------------------------------------------

void QZCallsDocument::showCallDetails()
{
    const CallDetailWindowHooks& hooks = detailHooks();
    if (!m_callDetailWindow && hooks.make)
        m_callDetailWindow = hooks.make(window());
    if (!m_callDetailWindow)
        return;
    // Centred over the calls window when it first opens, and on the screen either way.
    windowplacement::showOnScreen(m_callDetailWindow, window());
    const std::optional<int> last = m_selectedCall.last();
    if (last && size_t(*last) < callMeasures().size() && hooks.setDetails)
        hooks.setDetails(m_callDetailWindow, callMeasures()[size_t(*last)].identData);
}

// --- Measurement table
// ---------------------------------------------------------------------------------

bool QZCallsDocument::saveardilon()
{
    if (filePath().isEmpty())
        return false;
    if (!m_ardilon2Presenter) {
        m_ardilon2Presenter = new Ardilon2Presenter(this);
        m_ardilon2Presenter->setPFileURL(filePath());
    }
    const auto target = m_ardilon2Presenter->tFileURL();
    if (!target)
        return false;
    // The table describes the calls as the calls file holds them, row for row: a sort, or an edit
    // not saved, must not give a reopened file's calls each other's rows.
    QString error;
    if (!writeTableOfSavedCalls(*target, filePath(), &error)) {
        presentError(measurementtable::writeFailureText(*target, error));
        return false;
    }
    return true;
}
