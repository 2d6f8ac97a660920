/*
 * Fills the sound window's menus with the editing tools by handing each one's titles and handler
 * to documentactions. A handler receives the document it is invoked on, takes its models and
 * passes them to the matching opener in SoundToolSheets. The sheet pointer an opener returns is
 * dropped, since the sheet deletes itself.
 */
#include "tools/ToolActions.h"

#include "app/DocumentActions.h"
#include "app/SoundDocument.h"
#include "tools/AddCallCommand.h"
#include "tools/CallGeneratorCommand.h"
#include "tools/SoundEditCommands.h"
#include "tools/SoundToolSheets.h"

#include <QCoreApplication>

namespace soundtools {

void registerToolActions()
{
    // Looks the text up at the moment of the call, so a translator has to be installed before
    // registration to affect these titles.
    auto tr = [](const char* text) { return QCoreApplication::translate("ToolActions", text); };
    auto target = [](SoundDocument& doc) -> SoundDocumentModels& { return doc.models(); };
    // Cut, Copy and Paste come first in the Edit menu, before the tools.
    soundediting::registerEditActions();
    documentactions::add({ QStringLiteral("Filter"), QStringLiteral("Edit"), tr("Filter…"), {},
        [target](SoundDocument& doc) { showFilterSheet(target(doc)); }, {}, true });
    documentactions::add({ QStringLiteral("GraphicalFilter"), QStringLiteral("Edit"),
        tr("Graphical Filter…"), {},
        [target](SoundDocument& doc) { showGraphicalFilterSheet(target(doc)); }, {}, false });
    documentactions::add({ QStringLiteral("Amplify"), QStringLiteral("Edit"), tr("Amplify…"), {},
        [target](SoundDocument& doc) { amplifySound(target(doc)); }, {}, false });
    const char* generateTitles[] = { "Generate Silence…", "Generate White Noise…", "Generate Sine…" };
    for (int tag = 0; tag < 3; ++tag) {
        // The tag is captured by value and becomes the generator sheet's tab index, so the order
        // of the titles must match the order of the tabs: tag 2 is Sine.
        documentactions::add({ QStringLiteral("Generate%1").arg(tag), QStringLiteral("Edit"),
            tr(generateTitles[tag]), {},
            [target, tag](SoundDocument& doc) { showGenerateSheet(target(doc), tag); }, {},
            tag == 0 });
    }
    registerAddCallWindow();
    registerCallGeneratorWindow();
}

} // namespace soundtools
