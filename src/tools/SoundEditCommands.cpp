#include "tools/SoundEditCommands.h"

#include "app/DocumentActions.h"
#include "app/SoundDocument.h"
#include "framework/ProgressController.h"
#include "tools/core/QZPastedSound.h"
#include "tools/core/SoundEdits.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

namespace soundediting {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SoundEditCommands", text);
}

// A window-modal dialog shown on the window: another command's sheet (a tool sheet, a progress
// sheet) that must not be covered or closed by ours.
bool hasSheet(const QWidget* window)
{
    for (const QDialog* d : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (d->isVisible() && d->windowModality() != Qt::NonModal)
            return true;
    return false;
}

// The progress sheet of copy and paste: shown only on a window without a sheet, closed on the next
// turn of the event loop, and only the one this command opened.
class ProgressSheet {
public:
    ProgressSheet(SoundDocument& document, const QString& message)
    {
        if (document.window() && !hasSheet(document.window()))
            m_sheet = document.showProgressSheet(message);
    }
    ~ProgressSheet()
    {
        if (!m_sheet)
            return;
        QPointer<ProgressController> sheet = m_sheet;
        QTimer::singleShot(0, sheet, [sheet]() {
            if (sheet)
                sheet->close();
        });
    }
    ProgressSheet(const ProgressSheet&) = delete;
    ProgressSheet& operator=(const ProgressSheet&) = delete;

private:
    QPointer<ProgressController> m_sheet;
};

// Installs an edited sound and its calls: the selection goes, the window follows the new length,
// the call marks are rebuilt from the moved calls.
void install(SoundDocument& document, soundedits::Edit edit)
{
    document.setSelectionStart(std::nullopt);
    document.setSelectionSize(std::nullopt);
    document.replaceSound(std::move(edit.sound));
    document.setCallMeasures(std::move(edit.calls));
    if (edit.callRemoved)
        document.setSelectedCall(std::nullopt);
    document.updateCallOverlay();
    document.rebuildCallMarkers();
}

// Runs a cut or paste as one of the document's edits: `change` edits the sound and the calls as
// they stand when the edit's turn comes (an earlier edit may still be running when it is asked
// for); `refused` runs when it changed nothing.
void runEdit(SoundDocument& document, const QString& message,
    std::function<bool(soundedits::Edit&)> change, std::function<void()> refused = {})
{
    QPointer<SoundDocument> target(&document);
    document.prepareSoundEdit(message, [target, change = std::move(change), refused]() {
        SoundDocument::EditWork work;
        if (!target)
            return work;
        work = [calls = target->callMeasures(), change, refused](SoundContainer& sound,
                   const DocumentJobs::CancelFlag&) -> SoundDocument::EditApply {
            soundedits::Edit edit {std::move(sound), calls, false};
            const bool changed = change(edit);
            sound = std::move(edit.sound);
            if (!changed) {
                if (!refused)
                    return {};
                return [refused](SoundDocument&, SoundContainer) { refused(); };
            }
            return [calls = std::move(edit.calls), removed = edit.callRemoved](
                       SoundDocument& document, SoundContainer edited) {
                install(document, {std::move(edited), calls, removed});
            };
        };
        return work;
    });
}

bool hasCompleteSelection(const SoundDocument& document)
{
    return document.mySoundContainer() && document.selectionStart() && document.selectionSize()
        && *document.selectionSize() > 0;
}

} // namespace

void copy(SoundDocument& document)
{
    // During a background edit the sound holds its header only.
    if (!hasCompleteSelection(document) || !document.hasSamples())
        return;
    const auto excerpt = soundedits::copyExcerpt(*document.mySoundContainer(),
        document.selectedChannel(), *document.selectionStart(), *document.selectionSize());
    if (!excerpt)
        return;
    ProgressSheet progress(document, tr("Copying sound ..."));
    if (!excerpt->writeToClipboard(QGuiApplication::clipboard()))
        QApplication::beep();
}

void paste(SoundDocument& document)
{
    const SoundContainer* sound = document.mySoundContainer();
    if (!sound)
        return;
    const auto pasted = QZPastedSound::readFromClipboard(QGuiApplication::clipboard());
    if (!pasted || pasted->pasteCount() <= 0)
        return;
    // Samples inserted into one channel block would shift it against the other.
    if (sound->channelCount() != 1) {
        QApplication::beep();
        return;
    }
    // A long sound's edit shows its own sheet while it runs.
    std::optional<ProgressSheet> progress;
    if (!document.editsInBackground())
        progress.emplace(document, tr("Pasting sound ..."));
    runEdit(
        document, tr("Pasting sound ..."),
        [pasted = *pasted, at = document.insertMark()](soundedits::Edit& edit) {
            return soundedits::pasteInto(edit, pasted, at);
        },
        []() { QApplication::beep(); });
}

void cutSound(SoundDocument& document)
{
    if (!hasCompleteSelection(document))
        return;
    runEdit(document, tr("Cutting sound ..."),
        [start = *document.selectionStart(), size = *document.selectionSize()](
            soundedits::Edit& edit) { return soundedits::cutFrom(edit, start, size); });
}

void copyFilename(SoundDocument& document)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    if (!document.filePath().isEmpty())
        clipboard->setText(QFileInfo(document.filePath()).fileName());
}

void registerEditActions()
{
    auto selected = [](const SoundDocument& doc) { return hasCompleteSelection(doc); };
    documentactions::add({QStringLiteral("Cut"), QStringLiteral("Edit"), tr("Cut"),
        QKeySequence::Cut, [](SoundDocument& doc) { cutSound(doc); }, selected, true});
    documentactions::add({QStringLiteral("Copy"), QStringLiteral("Edit"), tr("Copy"),
        QKeySequence::Copy, [](SoundDocument& doc) { copy(doc); },
        [](const SoundDocument& doc) { return hasCompleteSelection(doc) && doc.hasSamples(); },
        false});
    // Enabled with a sound: the clipboard is looked at when the command runs.
    documentactions::add({QStringLiteral("Paste"), QStringLiteral("Edit"), tr("Paste"),
        QKeySequence::Paste, [](SoundDocument& doc) { paste(doc); }, {}, false});
    documentactions::add({QStringLiteral("CopyFilename"), QStringLiteral("Edit"),
        tr("Copy File Name"), {}, [](SoundDocument& doc) { copyFilename(doc); },
        [](const SoundDocument& doc) { return !doc.filePath().isEmpty(); }, false});
}

} // namespace soundediting
