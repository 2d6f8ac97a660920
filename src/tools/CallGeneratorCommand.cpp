/*
 * Connects the call generator sheet to a sound document. The command opens a registered child
 * window, whose factory showCallGenerator() gives the sheet the document's models and connects its
 * end to callGeneratorDidEnd(). That function renews the overviews if a call was generated and
 * deletes the sheet in either case.
 */
#include "tools/CallGeneratorCommand.h"

#include "app/DocumentActions.h"
#include "app/SoundDocument.h"
#include "tools/QZCallGenerator.h"

#include <QCoreApplication>
#include <QPointer>

namespace soundtools {

void registerCallGeneratorWindow()
{
    SoundDocument::registerChildWindow(
        toolwindows::CallGenerator,
        [](SoundDocument& document) -> QZSubWindowController* {
            return showCallGenerator(document);
        },
        [](const SoundDocument& document) {
            // An ended sheet waiting for deletion is not shown again.
            const auto* open
                = qobject_cast<const QZCallGenerator*>(document.childWindow(toolwindows::CallGenerator));
            // The first two conditions repeat those of showCallGenerator(), so the command is
            // disabled where that would return null.
            return document.mySoundContainer() != nullptr && document.window() != nullptr
                && !(open && open->returnCode());
        });
    documentactions::add({QStringLiteral("CallGenerator"), QStringLiteral("Edit"),
        QCoreApplication::translate("ToolActions", "Call Generator…"), {},
        [](SoundDocument& doc) { doc.showChildWindow(toolwindows::CallGenerator); },
        [](const SoundDocument& doc) { return doc.canShowChildWindow(toolwindows::CallGenerator); }, true});
}

QZCallGenerator* showCallGenerator(SoundDocument& document)
{
    if (!document.mySoundContainer() || !document.window())
        return nullptr;
    auto* sheet = new QZCallGenerator(&document.models(), document.window());
    // Turns null if the document is destroyed before the sheet ends; the sheet then only deletes
    // itself.
    QPointer<SoundDocument> doc(&document);
    QObject::connect(sheet, &QZCallGenerator::sheetEnded, sheet, [doc, sheet](int code) {
        if (doc)
            callGeneratorDidEnd(*doc, *sheet, code);
        else
            sheet->deleteLater();
    });
    return sheet;
}

void callGeneratorDidEnd(SoundDocument& document, QZCallGenerator& sheet, int returnCode)
{
    if (returnCode == 0) {
        document.updateOverviewLayout();
        document.refreshOverviews(true);
        document.setEdited(true);
    }
    // Runs from within the sheet's own signal, so the deletion has to wait for the event loop.
    sheet.deleteLater();
}

} // namespace soundtools
