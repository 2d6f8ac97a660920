/*
 * Connects the manual call sheet to a sound document. The command opens a registered child window,
 * whose factory is addCallManually(); that either refuses with a beep or an alert, or makes a
 * sheet for the current selection and connects its end to addCallSheetDidEnd(). There a finished
 * record joins the document's calls, and the sheet is removed after a delay.
 */
#include "tools/AddCallCommand.h"

#include "app/DocumentActions.h"
#include "app/SoundDocument.h"
#include "sound/SettingsStore.h"
#include "tools/QZAddCall.h"
#include "tools/core/AddCallRecord.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace soundtools {
namespace {

void showOverlapAlert(SoundDocument& document)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QObject::tr("Call within selection"),
        QObject::tr("Call within selection"), QMessageBox::Ok, document.window());
    box->setInformativeText(
        QObject::tr("You have selected a call. You cannot add another call on top. Either change "
                    "your selection or delete the selected call first."));
    box->setDefaultButton(QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the box lives on the heap and deletes itself when closed. Being
    // window-modal, it blocks only this document's window.
    box->open();
}

} // namespace

void registerAddCallWindow()
{
    SoundDocument::registerChildWindow(
        toolwindows::AddCall,
        [](SoundDocument& document) -> QZSubWindowController* { return addCallManually(document); },
        [](const SoundDocument& document) {
            // An ended sheet waits half a second to be removed; it is not shown again.
            const auto* open = qobject_cast<const QZAddCall*>(document.childWindow(toolwindows::AddCall));
            return document.mySoundContainer() != nullptr && !(open && open->returnCode());
        },
        {},
        [](QZSubWindowController& window, SoundDocument&) {
            if (auto* sheet = qobject_cast<QZAddCall*>(&window))
                sheet->prepareSonagramStrip();
        });
    // Enabled only with a selection, like the other commands that work on the selected range;
    // a call under the selection is still refused with its alert when the command runs.
    documentactions::add({QStringLiteral("AddCall"), QStringLiteral("Analysis"),
        QCoreApplication::translate("ToolActions", "Add Call…"), {},
        [](SoundDocument& doc) { doc.showChildWindow(toolwindows::AddCall); },
        [](const SoundDocument& doc) {
            return doc.hasSelection() && doc.canShowChildWindow(toolwindows::AddCall);
        },
        true});
}

QZAddCall* addCallManually(SoundDocument& document)
{
    const SoundContainer* sound = document.mySoundContainer();
    // A missing sound counts as a beep, so *sound further down is reached only with a valid
    // pointer.
    const addcall::Refusal refusal = sound
        ? addcall::refusal(document.selectionStart(), document.selectionSize(),
            document.selectedCall(), document.callMeasures())
        : addcall::Refusal::beep;
    if (refusal == addcall::Refusal::beep) {
        QApplication::beep();
        return nullptr;
    }
    if (refusal == addcall::Refusal::alert) {
        showOverlapAlert(document);
        return nullptr;
    }
    QZAddCall::Source source {*sound, document.selectionStart(), document.selectionSize(),
        SonagramSettings::fromStore(SettingsStore::standard())};
    auto* sheet = new QZAddCall(std::move(source), document.window());
    // The document may be destroyed while the sheet is still there; the completion then does
    // nothing. With the sheet as context, the connection ends together with it.
    QPointer<SoundDocument> doc(&document);
    QObject::connect(sheet, &QZAddCall::sheetEnded, sheet, [doc, sheet](int code) {
        if (doc)
            addCallSheetDidEnd(*doc, *sheet, code);
    });
    return sheet;
}

void addCallSheetDidEnd(SoundDocument& document, QZAddCall& sheet, int returnCode)
{
    // A sheet that ends with 0 but holds no record leaves the calls unchanged.
    if (returnCode == 0 && sheet.newCallMeasurements()) {
        // No list yet counts as an empty one. The insertion works on a copy, so the document
        // changes only through setCallMeasures().
        std::vector<CallMeasurements> calls
            = document.callMeasures().value_or(std::vector<CallMeasurements>());
        // The selection start is the one at this moment, not the one the sheet was opened with;
        // callStart() stands in when no selection is left.
        addcall::insertCall(calls, *sheet.newCallMeasurements(),
            document.selectionStart().value_or(sheet.callStart()));
        // The new list goes in first, so that the overlay and the markers are renewed after the
        // document holds it.
        document.setCallMeasures(std::move(calls));
        document.updateCallOverlay();
        document.rebuildCallMarkers();
    }
    QPointer<QZAddCall> gone(&sheet);
    // With the document as context, the timer never fires once the document is destroyed; the
    // QPointer covers a sheet that was deleted earlier in some other way.
    QTimer::singleShot(500, &document, [gone]() {
        if (gone)
            gone->deleteLater();
    });
}

} // namespace soundtools
