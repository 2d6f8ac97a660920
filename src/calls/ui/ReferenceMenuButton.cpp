/*
 * Fills a drop-down menu in two parts: fixed items added once by the constructor, and library
 * items that buildReferenceMenu throws away and makes anew. Choices leave as signals for the owner
 * to act on. setLibrary gives the same library to the menu and to the downloader, and a successful
 * download comes back through `finished` and leads to another rebuild.
 */
#include "calls/ui/ReferenceMenuButton.h"

#include "calls/ui/ReferenceDownloader.h"

#include <QAction>
#include <QMenu>
#include <QStyle>
#include <QTimer>

namespace {
constexpr const char* kTagProperty = "referenceTag";
constexpr const char* kPathProperty = "referencePath";
} // namespace

ReferenceMenuButton::ReferenceMenuButton(QWidget* parent)
    : QToolButton(parent), m_menu(new QMenu(this)),
      m_downloader(new ReferenceDownloader(ReferenceLibrary(QString()), this))
{
    setText(tr("Reference"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setMenu(m_menu);

    QAction* none = m_menu->addAction(tr("No Reference"));
    none->setProperty(kTagProperty, kNoReferenceTag);
    connect(none, &QAction::triggered, this, &ReferenceMenuButton::noReferenceChosen);
    QAction* other = m_menu->addAction(tr("Other Calls File…"));
    connect(other, &QAction::triggered, this, &ReferenceMenuButton::otherFileChosen);
    QAction* download = m_menu->addAction(tr("Download References…"));
    connect(download, &QAction::triggered, this, &ReferenceMenuButton::downloadReferences);
    m_menu->addSeparator();
    // The separator counts too, so this is 4: library items start at index 4, and a fixed item
    // added after this line would be removed by the next rebuild.
    m_initialItemCount = int(m_menu->actions().size());

    m_downloader->setPresentsMessages(true);
    connect(m_downloader, &ReferenceDownloader::finished, this, [this](bool ok, const QString&) {
        // A failed download changes nothing here. With `this` as the timer's context, the delayed
        // rebuild is dropped if the button is destroyed first.
        if (ok)
            QTimer::singleShot(500, this, [this] {
                buildReferenceMenu();
                emit libraryUpdated();
            });
    });
}

ReferenceMenuButton::~ReferenceMenuButton() = default;

void ReferenceMenuButton::setLibrary(std::optional<ReferenceLibrary> library)
{
    m_library = std::move(library);
    // Without a library the downloader keeps the one it had; downloadReferences then returns
    // before starting it.
    if (m_library)
        m_downloader->setLibrary(*m_library);
    buildReferenceMenu();
}

int ReferenceMenuButton::tag(const QAction* action)
{
    return action ? action->property(kTagProperty).toInt() : 0;
}

QString ReferenceMenuButton::representedObject(const QAction* action)
{
    return action ? action->property(kPathProperty).toString() : QString();
}

void ReferenceMenuButton::buildReferenceMenu()
{
    const QList<QAction*> actions = m_menu->actions();
    // `actions` is a copy of the menu's list, so removing items does not shift the indexes still
    // to come.
    for (qsizetype i = m_initialItemCount; i < actions.size(); ++i) {
        m_menu->removeAction(actions[i]);
        // A folder item's action belongs to its submenu and goes with it.
        if (QMenu* sub = actions[i]->menu())
            sub->deleteLater();
        else
            actions[i]->deleteLater();
    }
    if (!m_library)
        return;
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    for (const ReferenceFolder& folder : m_library->folders()) {
        QMenu* sub = m_menu->addMenu(folderIcon, folder.title);
        for (const ReferenceEntry& entry : folder.references) {
            QAction* item = sub->addAction(entry.title);
            item->setProperty(kPathProperty, entry.relativePath);
            // The handler holds its own copy of the path, because `entry` does not outlast the
            // loop.
            connect(item, &QAction::triggered, this,
                [this, path = entry.relativePath] { emit referenceChosen(path); });
        }
    }
}

void ReferenceMenuButton::downloadReferences()
{
    if (!m_library)
        return;
    m_downloader->start(m_downloadAddress.isEmpty() ? ReferenceDownloader::defaultAddress() : m_downloadAddress,
                        window());
}
