#include "tools/SoundEditCommands.h"

#include "app/DocumentActions.h"
#include "app/SoundDocument.h"
#include "calls/ClipboardPayload.h"
#include "framework/ProgressController.h"
#include "tools/core/ClipboardCopies.h"
#include "tools/core/QZPastedSound.h"
#include "tools/core/SoundEdits.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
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

// Installs an edited sound and its calls, moved and made ready with their marks by the edit's
// work: the selection goes, the window follows the new length.
void install(SoundDocument& document, SoundContainer sound, SoundCallsModel::PreparedCalls calls,
    bool callRemoved, const callshift::SampleMoves& moves)
{
    document.setSelectionStart(std::nullopt);
    document.setSelectionSize(std::nullopt);
    document.replaceSound(std::move(sound));
    document.noteSamplesMoved(moves);
    document.installCalls(std::move(calls));
    if (callRemoved)
        document.setSelectedCall(std::nullopt);
}

// The work of a cut or paste: `change` edits the sound and the calls as they stand when the
// edit's turn comes (an earlier edit may still be running when it is asked for); `refused` runs
// when it changed nothing. The calls are copied and measured for their marks in the work, off the
// window's thread.
SoundDocument::EditWork editWork(SharedCalls calls, std::function<bool(soundedits::Edit&)> change,
    std::function<void()> refused = {})
{
    return [calls = std::move(calls), change = std::move(change), refused = std::move(refused)](
               SoundContainer& sound, const DocumentJobs::CancelFlag&) -> SoundDocument::EditApply {
        soundedits::Edit edit {std::move(sound), *calls, false, {}};
        const bool changed = change(edit);
        sound = std::move(edit.sound);
        if (!changed) {
            if (!refused)
                return {};
            return [refused](SoundDocument&, SoundContainer) { refused(); };
        }
        const audioHeader& header = sound.header();
        auto prepared = std::make_shared<SoundCallsModel::PreparedCalls>(SoundCallsModel::prepare(
            std::move(edit.calls), header.samplerate, header.timeExpansion));
        return [prepared, removed = edit.callRemoved, moves = std::move(edit.moves)](
                   SoundDocument& document, SoundContainer edited) {
            install(document, std::move(edited), std::move(*prepared), removed, moves);
        };
    };
}

// Puts an excerpt's bytes on the clipboard; beeps when the clipboard does not take them.
bool putOnClipboard(const QByteArray& bytes)
{
    if (clipboardpayload::write(
            QGuiApplication::clipboard(), QZPastedSound::pasteboardType(), bytes))
        return true;
    QApplication::beep();
    return false;
}

bool hasCompleteSelection(const SoundDocument& document)
{
    return document.mySoundContainer() && document.selectionStart() && document.selectionSize()
        && *document.selectionSize() > 0;
}

// A paste that waited for copies which put no sound on the clipboard says so.
void tellNothingCame(SoundDocument& document, const QString& source)
{
    QApplication::beep();
    if (!document.window())
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Paste"), tr("The sound was not pasted."),
        QMessageBox::Ok, document.window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(tr("The copy from “%1” put no sound on the clipboard.").arg(source));
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

} // namespace

void copy(SoundDocument& document)
{
    if (!document.mySoundContainer())
        return;
    // Copy takes its turn among the edits, so that it copies the selection and the sound the
    // edits before it left; a paste asked meanwhile, here or in another document, waits for it.
    QPointer<SoundDocument> target(&document);
    auto pending = clipboardcopies::begin(document.displayName());
    document.prepareSoundEdit(tr("Copying sound ..."), [target, pending]() {
        SoundDocument::EditWork work;
        if (!target || !hasCompleteSelection(*target))
            return work;
        const int channel = target->selectedChannel();
        const int64_t start = *target->selectionStart();
        const int64_t size = *target->selectionSize();
        // A short excerpt (up to about 1 MB at the usual minimum) is copied at once; a long one is
        // encoded in the background, behind the edit's sheet, and reaches the clipboard when it is
        // done.
        if (size < target->backgroundEditMinimum() / 16 || !target->editsInBackground()) {
            const auto bytes
                = soundedits::copyExcerptBytes(*target->mySoundContainer(), channel, start, size);
            if (!bytes)
                return work;
            ProgressSheet progress(*target, tr("Copying sound ..."));
            if (putOnClipboard(*bytes))
                pending->land(*bytes);
            return work;
        }
        work = [channel, start, size, pending](SoundContainer& sound,
                   const DocumentJobs::CancelFlag&) -> SoundDocument::EditApply {
            auto bytes = soundedits::copyExcerptBytes(sound, channel, start, size);
            if (!bytes)
                return {};
            return [bytes = std::move(*bytes), pending](SoundDocument&, SoundContainer) {
                if (putOnClipboard(bytes))
                    pending->land(bytes);
            };
        };
        return work;
    });
}

void paste(SoundDocument& document)
{
    if (!document.mySoundContainer())
        return;
    // Copies asked for before this paste and still on their way (in this document's queue or in
    // another's) are waited for, holding this document's turn: the paste gets what the last of
    // them copied, as if the user had waited for them.
    const clipboardcopies::Awaited awaited = clipboardcopies::awaitedNow();
    if (!awaited.empty())
        document.waitInTurn(tr("Pasting sound ..."),
            [awaited](SoundDocument::TurnKeeper keeper) { awaited.whenEnded([keeper]() {}); });
    // The clipboard and the insert mark are read when the paste's turn comes; the bytes are
    // shared with the clipboard, not copied, and decoded in the edit's work.
    QPointer<SoundDocument> target(&document);
    document.prepareSoundEdit(tr("Pasting sound ..."), [target, awaited]() {
        SoundDocument::EditWork work;
        if (!target || !target->mySoundContainer())
            return work;
        std::optional<QByteArray> bytes = awaited.bytes();
        if (!bytes)
            bytes = clipboardpayload::read(
                QGuiApplication::clipboard(), QZPastedSound::pasteboardType());
        const auto excerpt
            = bytes ? QZPastedSound::view(*bytes, false) : std::optional<QZPastedSound::View>();
        if (!excerpt || excerpt->pasteCount() <= 0) {
            if (!awaited.empty())
                tellNothingCame(*target, awaited.source());
            return work;
        }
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
            target->callsModel().sharedCallMeasures(),
            [bytes = *bytes, at = target->insertMark()](soundedits::Edit& edit) {
                const auto pasted = QZPastedSound::view(bytes);
                return pasted
                    && soundedits::pasteInto(edit, pasted->samples(), pasted->pasteCount(), at);
            },
            []() { QApplication::beep(); });
    });
}

void cutSound(SoundDocument& document)
{
    if (!document.mySoundContainer())
        return;
    // The selection is the one of the cut's turn: an edit before it (another cut, a paste) may
    // have taken it away, and the cut then cuts nothing and says so with the beep.
    const bool askedWithSelection = hasCompleteSelection(document);
    QPointer<SoundDocument> target(&document);
    document.prepareSoundEdit(
        tr("Cutting sound ..."), [target, askedWithSelection]() -> SoundDocument::EditWork {
            if (!target)
                return {};
            if (!hasCompleteSelection(*target)) {
                if (askedWithSelection)
                    QApplication::beep();
                return {};
            }
            return editWork(target->callsModel().sharedCallMeasures(),
                [start = *target->selectionStart(), size = *target->selectionSize()](
                    soundedits::Edit& edit) { return soundedits::cutFrom(edit, start, size); });
        });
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
    // A selection chosen while work runs waits its turn: a cut or copy asked after it is taken and
    // reads the selection at its own turn.
    auto selected = [](const SoundDocument& doc) {
        return hasCompleteSelection(doc) || (doc.mySoundContainer() && doc.hasWaitingChoice());
    };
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
