#include "tools/SoundEditCommands.h"

#include "app/DocumentActions.h"
#include "app/SoundDocument.h"
#include "calls/ClipboardPayload.h"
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
    document.noteSamplesMoved(edit.moves);
    document.setCallMeasures(std::move(edit.calls));
    if (edit.callRemoved)
        document.setSelectedCall(std::nullopt);
    document.updateCallOverlay();
    document.rebuildCallMarkers();
}

// The work of a cut or paste: `change` edits the sound and the calls as they stand when the
// edit's turn comes (an earlier edit may still be running when it is asked for); `refused` runs
// when it changed nothing.
SoundDocument::EditWork editWork(soundedits::Calls calls,
    std::function<bool(soundedits::Edit&)> change, std::function<void()> refused = {})
{
    return [calls = std::move(calls), change = std::move(change), refused = std::move(refused)](
               SoundContainer& sound, const DocumentJobs::CancelFlag&) -> SoundDocument::EditApply {
        soundedits::Edit edit {std::move(sound), calls, false, {}};
        const bool changed = change(edit);
        sound = std::move(edit.sound);
        if (!changed) {
            if (!refused)
                return {};
            return [refused](SoundDocument&, SoundContainer) { refused(); };
        }
        return [calls = std::move(edit.calls), removed = edit.callRemoved,
                   moves = std::move(edit.moves)](SoundDocument& document, SoundContainer edited) {
            install(document, {std::move(edited), calls, removed, moves});
        };
    };
}

// Runs a cut or paste as one of the document's edits.
void runEdit(SoundDocument& document, const QString& message,
    std::function<bool(soundedits::Edit&)> change, std::function<void()> refused = {})
{
    QPointer<SoundDocument> target(&document);
    document.prepareSoundEdit(message, [target, change = std::move(change), refused]() {
        if (!target)
            return SoundDocument::EditWork();
        return editWork(target->callMeasures(), change, refused);
    });
}

// Puts an excerpt's bytes on the clipboard; beeps when the clipboard does not take them.
void putOnClipboard(const QByteArray& bytes)
{
    if (!clipboardpayload::write(
            QGuiApplication::clipboard(), QZPastedSound::pasteboardType(), bytes))
        QApplication::beep();
}

bool hasCompleteSelection(const SoundDocument& document)
{
    return document.mySoundContainer() && document.selectionStart() && document.selectionSize()
        && *document.selectionSize() > 0;
}

} // namespace

void copy(SoundDocument& document)
{
    // During a background edit the sound holds its header only: the copy reads it in its turn.
    if (!hasCompleteSelection(document))
        return;
    // Copy takes its turn among the edits, so that it copies the sound the edits before it left
    // and a paste after it finds its samples on the clipboard.
    QPointer<SoundDocument> target(&document);
    const int channel = document.selectedChannel();
    const int64_t start = *document.selectionStart();
    const int64_t size = *document.selectionSize();
    document.prepareSoundEdit(tr("Copying sound ..."), [target, channel, start, size]() {
        SoundDocument::EditWork work;
        if (!target || !target->mySoundContainer())
            return work;
        // A short excerpt (up to about 1 MB at the usual minimum) is copied at once; a long one is
        // encoded in the background, behind the edit's sheet, and reaches the clipboard when it is
        // done.
        if (size < target->backgroundEditMinimum() / 16 || !target->editsInBackground()) {
            const auto bytes
                = soundedits::copyExcerptBytes(*target->mySoundContainer(), channel, start, size);
            if (!bytes)
                return work;
            ProgressSheet progress(*target, tr("Copying sound ..."));
            putOnClipboard(*bytes);
            return work;
        }
        work = [channel, start, size](SoundContainer& sound,
                   const DocumentJobs::CancelFlag&) -> SoundDocument::EditApply {
            auto bytes = soundedits::copyExcerptBytes(sound, channel, start, size);
            if (!bytes)
                return {};
            return [bytes = std::move(*bytes)](
                       SoundDocument&, SoundContainer) { putOnClipboard(bytes); };
        };
        return work;
    });
}

void paste(SoundDocument& document)
{
    if (!document.mySoundContainer())
        return;
    // The clipboard is read when the paste's turn comes, so that a copy queued before it has put
    // its samples there; the bytes are shared with the clipboard, not copied, and decoded in the
    // edit's work.
    QPointer<SoundDocument> target(&document);
    document.prepareSoundEdit(tr("Pasting sound ..."), [target, at = document.insertMark()]() {
        SoundDocument::EditWork work;
        if (!target || !target->mySoundContainer())
            return work;
        const auto bytes
            = clipboardpayload::read(QGuiApplication::clipboard(), QZPastedSound::pasteboardType());
        if (!bytes)
            return work;
        const auto excerpt = QZPastedSound::view(*bytes, false);
        if (!excerpt || excerpt->pasteCount() <= 0)
            return work;
        // Samples inserted into one channel block would shift it against the other.
        if (target->mySoundContainer()->channelCount() != 1) {
            QApplication::beep();
            return work;
        }
        // A long sound's edit shows its own sheet while it runs; this one closes on the next turn
        // of the event loop, after the edit that runs at once.
        if (!target->editsInBackground()) {
            ProgressSheet progress(*target, tr("Pasting sound ..."));
        }
        return editWork(
            target->callMeasures(),
            [bytes = *bytes, at](soundedits::Edit& edit) {
                const auto pasted = QZPastedSound::view(bytes);
                return pasted
                    && soundedits::pasteInto(edit, pasted->samples(), pasted->pasteCount(), at);
            },
            []() { QApplication::beep(); });
    });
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
        QKeySequence::Cut, [](SoundDocument& doc) { cutSound(doc); }, selected, true, true});
    documentactions::add({QStringLiteral("Copy"), QStringLiteral("Edit"), tr("Copy"),
        QKeySequence::Copy, [](SoundDocument& doc) { copy(doc); }, selected, false, true});
    // Enabled with a sound: the clipboard is looked at when the command runs.
    documentactions::add({QStringLiteral("Paste"), QStringLiteral("Edit"), tr("Paste"),
        QKeySequence::Paste, [](SoundDocument& doc) { paste(doc); }, {}, false, true});
    documentactions::add({QStringLiteral("CopyFilename"), QStringLiteral("Edit"),
        tr("Copy File Name"), {}, [](SoundDocument& doc) { copyFilename(doc); },
        [](const SoundDocument& doc) { return !doc.filePath().isEmpty(); }, false});
}

} // namespace soundediting
