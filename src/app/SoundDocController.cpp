/*
 * Opens, tracks and closes the document windows. openFile() chooses the route for a path: a
 * registered handler, a calls document or a sound document. New sound documents, whether read,
 * untitled or imported, end in addDocument(), which takes ownership, connects the signals and then
 * makes, places and shows the window. The document lists hold QPointers, so an entry may be null
 * or already closing and has to be tested before use. A document's closed signal removes its entry
 * and emits documentsChanged().
 */
#include "app/SoundDocController.h"

#include "app/RawImportPanel.h"
#include "app/SoundDocument.h"
#include "app/core/SoundOperations.h"
#include "calls/ui/QZCallsDocument.h"
#include "framework/WindowPlacement.h"
#include "framework/core/DocumentTypes.h"
#include "framework/core/RecentDocuments.h"
#include "sound/SettingsStore.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {
// Set by the first controller and cleared when that one is destroyed. A second controller alive at
// that time does not take its place.
SoundDocController* g_shared = nullptr;

using OpenHandlerEntry = SoundDocController::OpenHandlerEntry;
std::vector<OpenHandlerEntry>& openHandlers()
{
    // A function-local static is built on first use, so handlers can be registered even during
    // static initialisation in other source files.
    static std::vector<OpenHandlerEntry> handlers;
    return handlers;
}

constexpr int kCascadeStep = 24;
const QPoint kFirstWindowPosition(60, 60);
} // namespace

SoundDocController::SoundDocController(QObject* parent)
    : QObject(parent)
{
    if (!g_shared)
        g_shared = this;
}

SoundDocController::~SoundDocController()
{
    if (g_shared == this)
        g_shared = nullptr;
    // The documents are also children of this object. Deleting them here ends them while the
    // members still exist; left to ~QObject, they would go after the members. Deleting a null
    // entry does nothing.
    for (const auto& doc : m_documents)
        delete doc.data();
    for (const auto& doc : m_callsDocuments)
        delete doc.data();
}

SoundDocController* SoundDocController::shared()
{
    return g_shared;
}

QList<SoundDocument*> SoundDocController::documents() const
{
    // The result is a separate list, so a caller may close documents while looping over it.
    QList<SoundDocument*> list;
    for (const auto& doc : m_documents)
        if (doc && !doc->isClosing())
            list.append(doc);
    return list;
}

SoundDocument* SoundDocController::documentForPath(const QString& path) const
{
    const QFileInfo wanted(path);
    for (SoundDocument* doc : documents()) {
        if (doc->filePath().isEmpty())
            continue;
        const QFileInfo open(doc->filePath());
        // The canonical path resolves symbolic links, so a link to an open file finds its
        // document. It is empty for a missing file, which would make any two missing files equal;
        // the absolute paths are compared in that case.
        const bool same = wanted.exists() && open.exists()
            ? wanted.canonicalFilePath() == open.canonicalFilePath()
            : wanted.absoluteFilePath() == open.absoluteFilePath();
        if (same)
            return doc;
    }
    return nullptr;
}

int SoundDocController::maximumRecentDocumentCount() const
{
    return RecentDocuments::maximumCount;
}

SoundDocument* SoundDocController::openDocument(const QString& path, QString* error)
{
    if (SoundDocument* open = documentForPath(path)) {
        open->showWindows();
        return open;
    }
    auto document = std::make_unique<SoundDocument>();
    if (!document->readFromFile(path, documenttypes::typeForPath(path), error))
        return nullptr;
    // Noted only after a successful read, so a file that fails to load is not added by this call.
    RecentDocuments::standard().noteDocument(path);
    const QString warning = document->loadWarning();
    SoundDocument* doc = addDocument(std::move(document));
    // The sound opens with what the file holds; the user learns that part of it is missing once
    // its window is up.
    if (!warning.isEmpty()) {
        // The timer fires once control returns to the event loop, and the document may be gone by
        // then. The QPointer turns null in that case and the warning is dropped.
        QPointer<SoundDocument> shown(doc);
        QTimer::singleShot(0, this, [shown, warning]() {
            if (shown && !shown->isClosing())
                presentError(shown->window(), warning);
        });
    }
    return doc;
}

void SoundDocController::openDocuments(const QStringList& paths)
{
    for (const QString& path : paths) {
        QString error;
        // A failure does not end the loop, but its message is modal: the remaining paths wait
        // until the user has dismissed it.
        if (!openFile(path, &error))
            presentError(nullptr, error);
    }
}

bool SoundDocController::openFile(const QString& path, QString* error)
{
    // Handlers come first, so a registered extension wins even over a calls file. The
    // recent-documents entry is made here for this route only; the other two make their own.
    if (const OpenHandler handler = openHandlerFor(path)) {
        if (!handler(path, error))
            return false;
        RecentDocuments::standard().noteDocument(path);
        return true;
    }
    if (QZCallsDocument::isCallsFile(path))
        return openCallsDocument(path, error) != nullptr;
    return openDocument(path, error) != nullptr;
}

void SoundDocController::registerOpenHandler(
    const QStringList& extensions, const QString& filter, OpenHandler handler)
{
    auto& handlers = openHandlers();
    QStringList lower;
    for (const QString& extension : extensions)
        lower << extension.toLower();
    // Takes the new extensions away from earlier entries, so that an extension has one handler.
    // After {csv, txt}, registering {csv} leaves the first entry with txt; entries left without
    // extensions are erased below. With a null handler the work ends there.
    for (OpenHandlerEntry& entry : handlers)
        for (const QString& extension : lower)
            entry.extensions.removeAll(extension);
    std::erase_if(handlers, [](const OpenHandlerEntry& e) { return e.extensions.isEmpty(); });
    if (handler && !lower.isEmpty())
        handlers.push_back({lower, filter, std::move(handler)});
}

SoundDocController::OpenHandler SoundDocController::openHandlerFor(const QString& path)
{
    // suffix() is the part after the last dot, so "a.tar.gz" looks up "gz".
    const QString extension = QFileInfo(path).suffix().toLower();
    for (const OpenHandlerEntry& entry : openHandlers())
        if (entry.extensions.contains(extension))
            return entry.handler;
    return {};
}

std::vector<SoundDocController::OpenHandlerEntry> SoundDocController::openHandlerTable()
{
    return openHandlers();
}

void SoundDocController::setOpenHandlerTable(std::vector<OpenHandlerEntry> table)
{
    openHandlers() = std::move(table);
}

QString SoundDocController::openFilter()
{
    // The sound filter first (the dialog's default), "All files" last.
    QStringList filters = documenttypes::openFilter().split(QStringLiteral(";;"));
    // The position just before the last filter, but at least 1 so that the sound filter stays
    // first. Inserting in reverse at one fixed position keeps the order of registration: from
    // Sound, All and the handlers A, B the list grows to Sound, B, All, then Sound, A, B, All. The
    // calls filter goes in last at the same place, giving Sound, Calls, A, B, All.
    const qsizetype at = std::max<qsizetype>(filters.size() - 1, 1);
    for (auto it = openHandlers().rbegin(); it != openHandlers().rend(); ++it)
        if (!it->filter.isEmpty())
            filters.insert(std::min(at, filters.size()), it->filter);
    filters.insert(std::min(at, filters.size()), QZCallsDocument::openFilter());
    return filters.join(QStringLiteral(";;"));
}

QZCallsDocument* SoundDocController::openCallsDocument(const QString& path, QString* error)
{
    // Empty when the file does not exist. The loop then matches nothing, and the read below
    // decides the outcome.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    for (const auto& doc : m_callsDocuments) {
        if (doc && !doc->isClosing() && !wanted.isEmpty()
            && QFileInfo(doc->filePath()).canonicalFilePath() == wanted) {
            doc->showWindows();
            return doc;
        }
    }
    auto document = std::make_unique<QZCallsDocument>();
    document->setReferenceLibrary(ReferenceLibrary::standard());
    const auto address = SettingsStore::standard().stringValue(
        QLatin1String(SettingsKey::ReferenceLibraryDownloadAddress));
    if (address && !address->isEmpty())
        document->setReferenceDownloadAddress(*address);
    if (!document->readFromFile(path, QLatin1String(QZCallsDocument::kTypeName), error))
        return nullptr;
    RecentDocuments::standard().noteDocument(path);
    // Ownership passes to the controller only now; on a failed read the unique_ptr has already
    // deleted the document.
    QZCallsDocument* doc = document.release();
    doc->setParent(this);
    m_callsDocuments.append(doc);
    connect(doc, &DocumentBase::closed, this, [this](DocumentBase* closed) {
        // Also sweeps out entries whose document was deleted in the meantime.
        m_callsDocuments.removeIf(
            [closed](const QPointer<QZCallsDocument>& d) { return !d || d.data() == closed; });
        emit documentsChanged();
    });
    doc->makeWindowControllers();
    doc->showWindows();
    emit documentsChanged();
    return doc;
}

bool SoundDocController::hasOpenDocuments() const
{
    if (!documents().isEmpty())
        return true;
    for (const auto& doc : m_callsDocuments)
        if (doc && !doc->isClosing())
            return true;
    return false;
}

void SoundDocController::openDocumentWithDialog(QWidget* parent)
{
    const QStringList paths = QFileDialog::getOpenFileNames(
        parent, tr("Open"), RecentDocuments::standard().lastFolder(), openFilter());
    // The folder is remembered as soon as files are chosen, whether or not they open.
    if (!paths.isEmpty())
        RecentDocuments::standard().noteFolder(paths.first());
    m_openingFrom = parent ? parent->window() : nullptr;
    openDocuments(paths);
    m_openingFrom = nullptr;
}

SoundDocument* SoundDocController::newDocument()
{
    QString error;
    auto document = SoundDocument::makeUntitled(&error);
    if (!document) {
        presentError(nullptr, error);
        return nullptr;
    }
    return addDocument(std::move(document));
}

SoundDocument* SoundDocController::addDocument(std::unique_ptr<SoundDocument> document)
{
    // `document` must not be null, since it is used without a test. From here the QObject parent
    // owns it.
    SoundDocument* doc = document.release();
    doc->setParent(this);
    m_documents.append(doc);
    connect(
        doc, &DocumentBase::closed, this, [this](DocumentBase* closed) { documentClosed(closed); });
    connect(doc, &DocumentBase::childWindowsChanged, this, &SoundDocController::documentsChanged);
    connect(doc, &DocumentBase::fileChanged, this, &SoundDocController::documentsChanged);
    // The order matters: placeWindow() needs the window to exist and returns at once without one.
    // The document is already in the list by then, which is why placeWindow() skips it.
    doc->makeWindowControllers();
    placeWindow(*doc);
    doc->showWindows();
    emit documentsChanged();
    return doc;
}

void SoundDocController::placeWindow(SoundDocument& document)
{
    QMainWindow* window = document.window();
    if (!window)
        return;
    // Each new window below and to the right of the newest open one.
    QPoint position = kFirstWindowPosition;
    // Searches from the newest entry back to the first visible window. If that one stands at (60,
    // 60), the new window goes to (84, 84).
    for (qsizetype i = m_documents.size() - 1; i >= 0; --i) {
        SoundDocument* other = m_documents[i];
        if (other && other != &document && !other->isClosing() && other->window()
            && other->window()->isVisible()) {
            position = other->window()->pos() + QPoint(kCascadeStep, kCascadeStep);
            break;
        }
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The cascade starts over when fewer than 200 pixels would remain to the right or below.
        // With a right edge of 1919, x = 1719 is kept and x = 1720 goes back to the first
        // position.
        if (position.x() + 200 > area.right() || position.y() + 200 > area.bottom())
            position = kFirstWindowPosition;
    }
    // Shown there, its frame moved (or shrunk) onto the screen where the cascade reaches an edge.
    windowplacement::showOnScreen(window, nullptr, position);
}

void SoundDocController::documentClosed(QObject* document)
{
    m_documents.removeAll(nullptr);
    // The argument is only compared as a pointer, never dereferenced.
    m_documents.removeIf(
        [document](const QPointer<SoundDocument>& d) { return d.data() == document; });
    emit documentsChanged();
}

bool SoundDocController::closeAllDocuments()
{
    // Runs over the copy from documents(), because a closing document removes itself from
    // m_documents. Documents closed before the user cancels stay closed.
    for (SoundDocument* doc : documents()) {
        if (!doc->shouldClose())
            return false;
        doc->close();
    }
    // Copied for the same reason: the closed handler changes m_callsDocuments.
    for (const auto& doc : QList<QPointer<QZCallsDocument>>(m_callsDocuments)) {
        if (!doc || doc->isClosing())
            continue;
        if (!doc->shouldClose())
            return false;
        doc->close();
    }
    return true;
}

void SoundDocController::cancelSearches()
{
    for (SoundDocument* doc : documents())
        doc->cancelFindCalls();
}

DocumentBase* SoundDocController::busyDocument() const
{
    // The documents' own rule: a save or a message, or work on the sound that runs or waits.
    // A close that asks its questions counts too: a Quit waits until it has closed the window
    // or kept it open.
    for (SoundDocument* doc : documents())
        if ((doc->isWorking() || doc->isAskingToClose()) && !doc->isClosing())
            return doc;
    for (const auto& doc : m_callsDocuments)
        if (doc && doc->isWorking() && !doc->isClosing())
            return doc;
    return nullptr;
}

bool SoundDocController::canImportRaw()
{
    // True when the sound operations hold a raw import function.
    return bool(soundOperations().rawImport);
}

RawImportPanel* SoundDocController::rawImportPanel()
{
    // Made on first use and then kept. The signal is connected only at creation, so showing the
    // panel again does not import a chosen file twice.
    if (!m_rawImportPanel) {
        m_rawImportPanel = std::make_unique<RawImportPanel>();
        connect(m_rawImportPanel.get(), &RawImportPanel::fileChosen, this,
            &SoundDocController::importRawFile);
    }
    return m_rawImportPanel.get();
}

void SoundDocController::startRawImport()
{
    RawImportPanel* panel = rawImportPanel();
    panel->show();
    panel->raise();
    panel->activateWindow();
}

SoundDocument* SoundDocController::importRawFile()
{
    RawImportPanel* panel = rawImportPanel();
    const std::optional<QVariantMap> settings = panel->settingsDictionary();
    if (!settings)
        return nullptr;
    // A rate that is no number, or none a sound can have, would open a document that cannot be
    // shown or played: the panel stays open for a corrected rate.
    if (!panel->checkedSamplerate()) {
        presentError(
            panel, tr("The sample rate must be a whole number of hertz from 1 to 10 000 000."));
        return nullptr;
    }
    QString error;
    auto document = SoundDocument::makeFromRawImport(*settings, &error);
    // Hidden before the result is tested, so a failed import shows its message without the panel.
    // The panel object remains, and startRawImport() can show it again.
    panel->hide();
    if (!document) {
        presentError(nullptr, error);
        return nullptr;
    }
    return addDocument(std::move(document));
}

void SoundDocController::presentError(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Warning, tr("Sonvexa"), message, QMessageBox::Ok, parent);
    // Without a parent the box blocks the whole application, otherwise only the parent's window.
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // exec() runs its own event loop until the box is dismissed. Timers and other events go on
    // meanwhile, so a caller must not assume that a document it held before the call still exists.
    box.exec();
}
