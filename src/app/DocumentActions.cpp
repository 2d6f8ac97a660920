/*
 * Keeps two program-wide registries, the document commands in the order they were added and one
 * opener per AppCommand, and routes keys pressed on an edit's sheet to the commands that wait
 * their turn. Menu commands and passed keys share canRun as the rule for whether a command may
 * run.
 */
#include "app/DocumentActions.h"

#include "app/SoundDocument.h"
#include "framework/ProgressController.h"

#include <QPointer>

#include <algorithm>
#include <array>

namespace documentactions {
namespace {

std::vector<DocumentAction>& table()
{
    // Made at first use, so an action can be added at any point of start-up.
    static std::vector<DocumentAction> actions;
    return actions;
}

std::array<std::function<void()>, 3>& appHandlers()
{
    // AppCommand values index this array directly; a new one needs a larger size here and in
    // Registrations.
    static std::array<std::function<void()>, 3> handlers;
    return handlers;
}

} // namespace

void add(DocumentAction action)
{
    auto& actions = table();
    auto it = std::find_if(actions.begin(), actions.end(),
        [&](const DocumentAction& a) { return a.id == action.id; });
    // A replaced action keeps its place in the order.
    if (it != actions.end())
        *it = std::move(action);
    else
        actions.push_back(std::move(action));
}

void remove(const QString& id)
{
    auto& actions = table();
    actions.erase(std::remove_if(actions.begin(), actions.end(),
                      [&](const DocumentAction& a) { return a.id == id; }),
        actions.end());
}

const std::vector<DocumentAction>& all() { return table(); }

bool canRun(const DocumentAction& action, const SoundDocument* document)
{
    // A command without a run function is refused before its own rule is asked.
    if (!document || !action.run)
        return false;
    if (action.canRun)
        return action.canRun(*document);
    return document->mySoundContainer() != nullptr;
}

void passQueuedKeys(ProgressController& sheet, SoundDocument& document)
{
    QList<QKeySequence> keys;
    for (const DocumentAction& action : all())
        if (action.waitsItsTurn && !action.shortcut.isEmpty())
            keys.append(action.shortcut);
    if (keys.isEmpty())
        return;
    // The sheet gets the keys registered now, while the handler below searches the table as it is
    // when the key arrives.
    sheet.passKeys(keys);
    // Queued: the command runs after the key's delivery, as a menu command would.
    QObject::connect(
        &sheet, &ProgressController::keyPassed, &document,
        [target = QPointer<SoundDocument>(&document)](const QKeySequence& key) {
            // Delivery is queued, so the document may have gone or begun to close in between.
            if (!target || target->isClosing())
                return;
            for (const DocumentAction& action : all()) {
                if (action.waitsItsTurn && action.shortcut == key) {
                    if (canRun(action, target))
                        action.run(*target);
                    // The first command with this key ends the search even if it cannot run; a
                    // second one with the same key is not tried.
                    return;
                }
            }
        },
        Qt::QueuedConnection);
}

void setAppHandler(AppCommand command, std::function<void()> handler)
{
    appHandlers()[size_t(command)] = std::move(handler);
}

const std::function<void()>& appHandler(AppCommand command)
{
    // Empty when no opener was set; calling it then would throw, so test it first.
    return appHandlers()[size_t(command)];
}

Registrations registrations()
{
    // Both are copies, so later registrations do not alter what restore puts back.
    return {table(), appHandlers()};
}

void restore(Registrations registrations)
{
    table() = std::move(registrations.actions);
    appHandlers() = std::move(registrations.appHandlers);
}

} // namespace documentactions
