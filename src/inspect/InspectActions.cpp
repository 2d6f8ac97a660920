/*
 * Connects the inspection windows to the rest of the application. registerInspectActions hands
 * over functions that later build or fill a window when a document asks for one, adds the Analysis
 * entries and registers the opener for measurement tables. The call list takes a path of its own:
 * its entry calls showCallList, which finds or makes the document's one popover and shows it
 * beside the sonagram strip.
 */
#include "inspect/InspectActions.h"
#include "framework/ApplicationMenus.h"

#include "app/ChildWindowIds.h"
#include "app/DocumentActions.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "calls/ui/QZCallsDocument.h"
#include "framework/WindowPlacement.h"
#include "inspect/CallListPopover.h"
#include "inspect/QZCallDetailWindowController.h"
#include "inspect/QZCallOverlay.h"
#include "inspect/QZCallsInspectorController.h"
#include "inspect/ardilon2Document.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>

namespace inspectactions {

namespace {

QString tr(const char* text)
{
    // Free functions have no class to give a translation context, so it is named here; the
    // translations must be filed under the same name.
    return QCoreApplication::translate("InspectActions", text);
}

// Where the call list opens beside (screen coordinates): the sonagram strip, else the document's
// window; empty without either.
QRect callListAnchor(SoundDocument& document)
{
    if (SoundWindowController* window = document.windowController())
        return window->stripAnchorRect(SoundWindowController::Strip::Sonagram);
    if (QWidget* window = document.window())
        return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    // showBeside takes an empty rectangle as no anchor and just puts the list on the screen.
    return {};
}

bool samePath(const QString& a, const QString& b)
{
    const QFileInfo fa(a), fb(b);
    // The canonical path resolves links and "..", so two spellings of one file match. It is empty
    // for a file that doesn't exist, which would make two different missing files equal, hence the
    // absolute paths in that case.
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

} // namespace

CallListPopover* callListOf(SoundDocument& document)
{
    QWidget* window = document.window();
    if (!window)
        return nullptr;
    // Closing the popover only hides it, so it is still a child of the window and is found again
    // with its choices and its detached state. Looking at direct children only leaves out popovers
    // deeper in the window.
    if (auto* existing = window->findChild<CallListPopover*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    // The document's window becomes the parent and so deletes the list with itself.
    auto* list = new CallListPopover(&document.models(), &SettingsStore::standard(), window);
    // A detached list is a window of its own: it closes with the document, not with the popup.
    QObject::connect(&document, &DocumentBase::closed, list, &QWidget::close);
    return list;
}

void showCallList(SoundDocument& document)
{
    if (CallListPopover* list = callListOf(document))
        list->showBeside(callListAnchor(document));
}

bool openMeasurementTable(const QString& path, QString* error)
{
    // A table already open from this file is brought forward rather than opened twice. Tables
    // without a path have no file to compare and are passed over.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* table = qobject_cast<ardilon2Document*>(top);
        if (table && !table->filePath().isEmpty() && samePath(table->filePath(), path)) {
            windowplacement::showOnScreen(table, nullptr);
            table->activateWindow();
            return true;
        }
    }
    std::unique_ptr<ardilon2Document> table = ardilon2Document::open(path, error);
    if (!table)
        return false;
    // From here the window deletes itself on closing, so the unique_ptr has to give it up;
    // otherwise it would be deleted at the end of this function.
    ardilon2Document* window = table.release();
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Centred over the window the user opened it from, on that window's screen.
    const SoundDocController* controller = SoundDocController::shared();
    // Without a controller, or when it names no window, the active window is used instead.
    QWidget* from = controller ? controller->openingFrom() : nullptr;
    windowplacement::showOnScreen(window, from ? from : QApplication::activeWindow());
    return true;
}

void registerInspectActions()
{
    // A calls document shows a call's values in the inspection windows' call values window.
    QZCallsDocument::setCallDetailWindowHooks({
        [](QWidget* parent) -> QWidget* {
            auto* window = new QZCallDetailWindowController(parent);
            // With this flag the widget is a window on the screen although it has a parent, which
            // still owns it.
            window->setWindowFlag(Qt::Window);
            // Made a window of its own here (elsewhere it is a pane): it takes the window keys.
            applicationmenus::installWindowKeys(*window);
            return window;
        },
        [](QWidget* window, std::optional<CallMeasurements::Values> details) {
            // A widget of another class is left alone. The values are set before the reload, and
            // an empty optional is passed on as well.
            if (auto* values = qobject_cast<QZCallDetailWindowController*>(window)) {
                values->setCallDetails(std::move(details));
                values->reloadData();
            }
        },
    });

    namespace Kind = childwindows;
    SoundDocument::registerChildWindow(
        Kind::Inspector,
        [](SoundDocument& doc) -> QZSubWindowController* {
            auto* inspector = new QZCallsInspectorController(
                &doc.models(), &SettingsStore::standard(), doc.window());
            // Closed, it goes: the next one opens at the offset the closed one stored.
            inspector->setAttribute(Qt::WA_DeleteOnClose);
            // Set before the inspector is handed back, so it has the library before it is first
            // shown.
            inspector->setReferenceLibrary(ReferenceLibrary::standard());
            return inspector;
        },
        {}, {},
        [](QZSubWindowController& window, SoundDocument& doc) {
            // The cast relies on the function above, which makes nothing but this class for the
            // Inspector id; change both together.
            static_cast<QZCallsInspectorController&>(window).showWindow(doc.window());
        });

    // Built like the inspector, but with the document's name as it is at that moment and without a
    // show function of its own.
    SoundDocument::registerChildWindow(
        inspectwindows::CallOverlay, [](SoundDocument& doc) -> QZSubWindowController* {
            auto* overlay
                = new QZCallOverlay(doc.displayName(), &SettingsStore::standard(), doc.window());
            overlay->setAttribute(Qt::WA_DeleteOnClose);
            overlay->setReferenceLibrary(ReferenceLibrary::standard());
            return overlay;
        });
    // The entry uses the id registered above twice: to show the window and to ask whether the
    // document can show it.
    documentactions::add(
        {QStringLiteral("CallOverlay"), QStringLiteral("Analysis"), tr("Call Overlay"), {},
            [](SoundDocument& doc) { doc.showChildWindow(inspectwindows::CallOverlay); },
            [](const SoundDocument& doc) {
                return doc.canShowChildWindow(inspectwindows::CallOverlay);
            },
            false});
    // The call list has no child window id, so this entry calls showCallList directly and gives no
    // such check.
    documentactions::add({QStringLiteral("CallList"), QStringLiteral("Analysis"), tr("Call list"),
        {}, [](SoundDocument& doc) { showCallList(doc); }, {}, false});

    // The handler returns true for a table brought forward as well as for one newly opened, and
    // false only when open gives none.
    SoundDocController::registerOpenHandler(
        ardilon2Document::fileExtensions(), ardilon2Document::openFilter(), &openMeasurementTable);
}

} // namespace inspectactions
