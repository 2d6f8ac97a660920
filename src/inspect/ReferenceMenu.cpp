/*
 * Refills the lower part of a menu from the shared reference library. Old entries are removed
 * first, then each folder becomes a submenu whose items hand their path and title to the caller's
 * function.
 */
#include "inspect/ReferenceMenu.h"

#include "inspect/core/InspectorReferenceLibrary.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>

namespace referencemenu {

void rebuild(QMenu* menu, int keep, const std::function<void(const QString&, const QString&)>& chosen)
{
    const QList<QAction*> items = menu->actions();
    // The list is a copy, so removing actions does not shift the indexes. With 5 items and keep 3,
    // those at 3 and 4 go.
    for (qsizetype i = keep; i < items.size(); ++i) {
        menu->removeAction(items[i]);
        // A submenu owns its own item.
        if (QMenu* submenu = items[i]->menu())
            delete submenu;
        else
            delete items[i];
    }
    const InspectorReferenceLibrary* library = InspectorReferenceLibrary::shared();
    if (!library)
        return;
    const QIcon folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    for (const InspectorReferenceLibrary::Folder& folder : library->folders()) {
        QMenu* submenu = menu->addMenu(folderIcon, folder.title);
        for (const InspectorReferenceLibrary::Reference& reference : folder.references) {
            QAction* item = submenu->addAction(reference.title);
            item->setData(reference.relativePath);
            // Path and title are captured by value, so an item does not depend on the library's
            // lists afterwards.
            QObject::connect(item, &QAction::triggered, menu,
                [chosen, path = reference.relativePath, title = reference.title] { chosen(path, title); });
        }
    }
}

} // namespace referencemenu
