#include "framework/DocumentBase.h"
#include "framework/SaveFileDialog.h"

#include "framework/ChildWindowRegistry.h"
#include "framework/QZSubWindowController.h"
#include "framework/WindowPlacement.h"
#include "framework/core/DocumentTypes.h"
#include "framework/core/RecentDocuments.h"
#include "sound/FreedMemory.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPointer>
#include <QTimer>

// Holds back the mouse presses and clicks of one window, from the application's event filter (a
// filter on the window itself would not see the events of its child widgets).
class DocumentBase::ClickHold : public QObject {
public:
    explicit ClickHold(QWidget* window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~ClickHold() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!m_window || !widget || widget->window() != m_window)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A sheet on the window comes forward again, as it would for a click on it.
            for (QDialog* sheet : m_window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
                if (sheet->isVisible()) {
                    sheet->raise();
                    sheet->activateWindow();
                }
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::ContextMenu:
            return true;
        case QEvent::MouseMove:
            return static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
        default:
            return false;
        }
    }

private:
    QPointer<QWidget> m_window;
};

DocumentBase::DocumentBase(QObject* parent)
    : QObject(parent)
{
}

DocumentBase::~DocumentBase()
{
    m_closing = true; // for those who hear of the child windows leaving
    for (QZSubWindowController* child : childWindows())
        delete child;
    delete m_window.data();
    // What the document held (tens of thousands of calls take a gigabyte) is given back to the
    // system once freed: asked for after its parts, which go after this, have handed their frees
    // to the pool.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { freedmemory::giveBack(); }, Qt::QueuedConnection);
}

void DocumentBase::setFile(const QString& path, const QString& typeName)
{
    m_filePath = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    m_fileType = typeName;
    updateWindowTitle();
    emit fileChanged();
}

QString DocumentBase::displayName() const
{
    return m_filePath.isEmpty() ? tr("Untitled") : QFileInfo(m_filePath).fileName();
}

void DocumentBase::setEdited(bool edited)
{
    if (edited)
        ++m_changeCount;
    markSaved(edited ? m_savedChangeCount : m_changeCount);
}

void DocumentBase::markSaved(uint64_t changeCount)
{
    m_savedChangeCount = changeCount;
    const bool edited = m_changeCount != m_savedChangeCount;
    if (m_edited == edited)
        return;
    m_edited = edited;
    if (m_window)
        m_window->setWindowModified(edited);
    emit editedChanged(edited);
}

namespace {

// Moves a document's child windows with its window, each by the window's own move, so that they
// keep their places beside it (as child windows of a window do).
class ChildWindowsFollower : public QObject {
public:
    static constexpr const char* name = "sonvexaChildWindowsFollower";
    ChildWindowsFollower(DocumentBase& document, QWidget& window)
        : QObject(&window)
        , m_document(&document)
    {
        setObjectName(QString::fromLatin1(name));
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Move && m_document) {
            auto* move = static_cast<QMoveEvent*>(event);
            auto* window = static_cast<QWidget*>(watched);
            const QPoint delta = move->pos() - move->oldPos();
            // Not the first placing of a window that was never shown, nor a minimised one's.
            if (!delta.isNull() && window->isVisible() && !window->isMinimized())
                for (QZSubWindowController* child : m_document->childWindows())
                    if (child->isVisible() && !child->isMinimized() && !child->isMaximized()
                        && !child->isFullScreen())
                        child->move(child->pos() + delta);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<DocumentBase> m_document;
};

} // namespace

void DocumentBase::setWindow(QMainWindow* window)
{
    m_window = window;
    if (window
        && !window->findChild<QObject*>(
            QString::fromLatin1(ChildWindowsFollower::name), Qt::FindDirectChildrenOnly))
        new ChildWindowsFollower(*this, *window);
    updateWindowTitle();
}

void DocumentBase::updateWindowTitle()
{
    if (!m_window)
        return;
    m_window->setWindowTitle(displayName() + QStringLiteral("[*]"));
    m_window->setWindowModified(m_edited);
    m_window->setWindowFilePath(m_filePath);
}

void DocumentBase::showWindows()
{
    if (!m_window)
        return;
    // A window without a place of its own opens centred on the screen; every one fully on it.
    windowplacement::showOnScreen(m_window, nullptr);
    m_window->activateWindow();
}

void DocumentBase::addChildWindow(QZSubWindowController* child)
{
    if (!child || childWindows().contains(child))
        return;
    m_childWindows.append(Child {child, child});
    connect(child, &QObject::destroyed, this, [this](QObject* gone) {
        m_childWindows.removeIf([gone](const Child& c) { return c.object == gone; });
        emit childWindowsChanged();
    });
    connect(child, &QWidget::windowTitleChanged, this, &DocumentBase::childWindowsChanged);
    emit childWindowsChanged();
}

namespace {
const char* kChildKindProperty = "sonvexaChildKind";
} // namespace

bool DocumentBase::canShowRegisteredChild(const QByteArray& domain, const QByteArray& kind) const
{
    const ChildWindowType* type = ChildWindowRegistry::shared().type(domain, kind);
    // A child window needs the document's window to belong to.
    if (!type || !type->make || !m_window)
        return false;
    return !type->canShow || type->canShow(*this);
}

QZSubWindowController* DocumentBase::registeredChild(const QByteArray& kind) const
{
    for (QZSubWindowController* child : childWindows()) {
        const QVariant k = child->property(kChildKindProperty);
        if (k.isValid() && k.toByteArray() == kind)
            return child;
    }
    return nullptr;
}

bool DocumentBase::showRegisteredChild(const QByteArray& domain, const QByteArray& kind)
{
    if (!canShowRegisteredChild(domain, kind))
        return false;
    const ChildWindowType type = *ChildWindowRegistry::shared().type(domain, kind);
    if (QZSubWindowController* open = registeredChild(kind)) {
        windowplacement::showOnScreen(open, m_window);
        open->activateWindow();
        if (type.shownAgain)
            type.shownAgain(*open, *this);
        return true;
    }
    QZSubWindowController* child = type.make(*this);
    if (!child)
        return false;
    child->setProperty(kChildKindProperty, kind);
    addChildWindow(child);
    // Centred over the document's window below its menu bar, its frame kept on the screen; a kind
    // with a place of its own moves it there when shown first.
    windowplacement::showChildOf(child, m_window);
    if (type.shownFirst)
        type.shownFirst(*child, *this);
    return true;
}

QList<QZSubWindowController*> DocumentBase::childWindows() const
{
    QList<QZSubWindowController*> list;
    for (const Child& c : m_childWindows)
        list.append(c.window);
    return list;
}

void DocumentBase::noteWorking()
{
    const bool working = isWorking();
    if (working == m_shownWorking)
        return;
    m_shownWorking = working;
    if (!working)
        m_clickHold.reset();
    else if (!m_clickHold && m_window)
        m_clickHold = std::make_unique<ClickHold>(m_window);
    workingChanged(working);
    if (!working)
        announceIdleWhenDone();
}

// Marks a stretch in which the document's own event loop may turn; a close asked for meanwhile runs
// after the outermost one ends, from the event loop. The document is at work while it lasts.
class DocumentBase::ModalSection {
public:
    explicit ModalSection(const DocumentBase& document)
        : m_document(const_cast<DocumentBase*>(&document))
    {
        ++m_document->m_modalDepth;
        m_document->noteWorking();
    }
    ~ModalSection()
    {
        if (--m_document->m_modalDepth > 0)
            return;
        if (m_document->m_closePending)
            QTimer::singleShot(0, m_document, [document = m_document] { document->close(); });
        // Work that ended while the section lasted leaves the document idle only now.
        m_document->noteWorking();
    }
    ModalSection(const ModalSection&) = delete;
    ModalSection& operator=(const ModalSection&) = delete;

private:
    DocumentBase* m_document;
};

void DocumentBase::announceIdleWhenDone()
{
    // Not when a message followed at once (a failed save) or more work waits: idle comes when the
    // last of it ends.
    QTimer::singleShot(0, this, [this] {
        if (!isWorking())
            emit idle();
    });
}

bool DocumentBase::saveToFile(const QString& path, const QString& typeName, QString* error)
{
    // A save refused or failed wrote nothing: what a save still under way writes stays its own.
    const uint64_t writtenBefore = std::exchange(m_writtenChangeCount, m_changeCount);
    {
        ModalSection section(*this);
        if (!writeToFile(path, typeName, error)) {
            m_writtenChangeCount = writtenBefore;
            return false;
        }
    }
    setFile(path, typeName);
    // Changes made while the file was written are not in it.
    markSaved(m_writtenChangeCount);
    RecentDocuments::standard().noteDocument(path);
    return true;
}

bool DocumentBase::save()
{
    if (m_filePath.isEmpty() || !writableTypes().contains(m_fileType))
        return saveAs();
    QString error;
    if (saveToFile(m_filePath, m_fileType, &error))
        return true;
    presentError(error);
    return false;
}

bool DocumentBase::saveAs()
{
    const QStringList types = writableTypes();
    if (types.isEmpty())
        return false;
    QStringList filters;
    for (const QString& type : types)
        filters << documenttypes::filterForType(type);
    QString selected
        = types.contains(m_fileType) ? documenttypes::filterForType(m_fileType) : filters.first();
    QString proposed = m_filePath.isEmpty() ? RecentDocuments::standard().lastFolder() + QLatin1Char('/') + displayName()
                                            : QFileInfo(m_filePath).absolutePath()
            + QLatin1Char('/') + QFileInfo(m_filePath).completeBaseName();
    const QString type = documenttypes::typeForFilter(selected);
    proposed += QLatin1Char('.') + documenttypes::extensionForType(type);

    QString path = savefiledialog::getSaveFileName(
        m_window, tr("Save As"), proposed, filters.join(QStringLiteral(";;")), &selected);
    if (path.isEmpty())
        return false;
    RecentDocuments::standard().noteFolder(path);
    const QString chosenType = documenttypes::typeForFilter(selected);
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + documenttypes::extensionForType(chosenType);
    QString error;
    if (saveToFile(path, chosenType, &error))
        return true;
    presentError(error);
    return false;
}

bool DocumentBase::shouldClose()
{
    if (!m_edited)
        return true;
    return askToSave(
        tr("Do you want to save the changes made to the document “%1”?").arg(displayName()),
        tr("Your changes will be lost if you don't save them."), [this]() { return save(); });
}

void DocumentBase::close()
{
    if (m_closing)
        return;
    if (m_modalDepth > 0) {
        m_closePending = true;
        return;
    }
    m_closing = true;
    for (QZSubWindowController* child : childWindows())
        child->close();
    if (m_window) {
        m_window->hide();
        m_window->deleteLater();
    }
    emit closed(this);
    deleteLater();
}

bool DocumentBase::askToSave(
    const QString& question, const QString& consequence, const std::function<bool()>& save) const
{
    QMessageBox box(QMessageBox::Warning, tr("Sonvexa"), question,
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, m_window);
    box.setInformativeText(consequence);
    box.setDefaultButton(QMessageBox::Save);
    box.setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    switch (box.exec()) {
    case QMessageBox::Save:
        return save();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void DocumentBase::showNotice(
    bool warning, const QString& title, const QString& text, const QString& detail) const
{
    if (!m_window)
        return;
    auto* box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
        QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(detail);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

bool DocumentBase::askModal(const std::function<bool()>& question) const
{
    ModalSection section(*this);
    return question();
}

void DocumentBase::presentError(const QString& message) const
{
    // The user has closed the document; a message would only hold the close up. A save the user
    // cancelled has nothing to say.
    if (m_closePending || message.isEmpty())
        return;
    ModalSection section(*this);
    QMessageBox box(QMessageBox::Warning, tr("Sonvexa"), message, QMessageBox::Ok, m_window);
    box.setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
}
