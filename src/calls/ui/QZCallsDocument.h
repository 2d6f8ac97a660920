#pragma once
// QZCallsDocument: a calls file opened on its own. It owns the calls (through the table model),
// the table's selection and the reference calls shown beside them; its window shows the call table,
// the overlay display and the call view. It steps through the calls with Tab and Shift-Tab from the
// drawing area, writes the measurement table beside the file, exports the drawing as an image and
// opens the call values window through a hook that a higher subsystem fills. No autosave.
// Owned by the document controller; main thread.

#include "calls/CallDensityGrid.h"
#include "calls/CallSelection.h"
#include "calls/CallTableModel.h"
#include "calls/CallsFileGuard.h"
#include "calls/ReferenceLibrary.h"
#include "calls/SettlingFile.h"
#include "calls/ui/CallOverlayProtocol.h"
#include "framework/DocumentBase.h"
#include "framework/core/DocumentJobs.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class Ardilon2Presenter;
class CallsDocumentWindow;
class ProgressController;
class WatchedFile;

class QZCallsDocument : public DocumentBase, public CallOverlayProtocol {
    Q_OBJECT
public:
    static constexpr const char* kTypeName = "qzCalls";
    // Files from this size on are read in a job behind a progress sheet; smaller ones at once.
    static constexpr int64_t backgroundReadMinimumBytes = int64_t(1) << 20;
    // Whether `path` names a calls file (by its extension).
    static bool isCallsFile(const QString& path);
    // The open-dialog filter of calls files.
    static QString openFilter();

    // The call values window, built by a higher subsystem: `make` creates it (a top-level window
    // owned by `parent`), `setDetails` shows a call's values (none: an empty table).
    struct CallDetailWindowHooks {
        std::function<QWidget*(QWidget* parent)> make;
        std::function<void(QWidget* window, std::optional<CallMeasurements::Values> details)>
            setDetails;
    };
    static void setCallDetailWindowHooks(CallDetailWindowHooks hooks);
    static CallDetailWindowHooks callDetailWindowHooks();

    explicit QZCallsDocument(QObject* parent = nullptr);
    ~QZCallsDocument() override;

    // --- Document --------------------------------------------------------------------------------
    bool readFromFile(const QString& path, const QString& typeName, QString* error) override;
    // Asks before it replaces its own file when that changed on disk since this document read or
    // wrote it (in another window or by another program), or when entries of it were left out.
    bool writeToFile(const QString& path, const QString& typeName, QString* error) override;
    // A large file (backgroundReadMinimumBytes) is read in a job behind a sheet on the window; its
    // calls are installed when the read ends.
    bool revertToSaved() override;
    void makeWindowControllers() override;
    QStringList writableTypes() const override;
    // Save and Save As of calls files; refused with a word while the calls are read.
    bool saveDocument();
    bool saveDocumentAs();
    // At work: a save or a message, a read of the file whose calls are installed when it ends
    // (Revert, or the file changed on disk), or the question about a changed file. Quit waits
    // for it, and so does Close (shouldClose asks again once the work has ended).
    bool isWorking() const override;
    bool shouldClose() override;
    // Whether a read of the file runs or waits whose calls are installed when it ends.
    bool isReadingCalls() const;
    // The guard of the document's file on disk.
    const CallsFileGuard& fileGuard() const { return *m_guard; }
    // The document's file, should another program still be writing it in pieces: a change is
    // read, or asked about, once the file reads or has stood still.
    SettlingFile& fileSettling() { return *m_settling; }

    // --- Calls and selection ---------------------------------------------------------------------
    CallTableModel* model() const { return m_model; }
    const std::vector<CallMeasurements>& callMeasures() const { return m_model->calls(); }
    const CallSelection& selectedCall() const { return m_selectedCall; }
    // Stores the selection; the delete button follows.
    void setSelectedCall(CallSelection selection);
    // Takes the table's selection, then both displays and the values window follow.
    void tableSelectionChanged();
    void highlightSelectedCalls();
    // Both displays draw the calls anew.
    void redrawCalls();
    void renumberCalls();
    void sortCalls(const QString& key, Qt::SortOrder order);
    void deleteSelectedCalls();

    // --- Editing (the table's selected rows) ----------------------------------------------------
    // Sets the start time of the selected calls to 0 and marks the document edited.
    void deleteCallStarts();
    // Puts the selected calls on the clipboard, the last selected row first.
    void copy();
    // Inserts the clipboard's calls after the first selected row (at the end without a selection);
    // they come without derived parameters. Anything else on the clipboard pastes nothing.
    void paste();
    // Asks for a file and writes the drawing area there as PNG or JPEG, by the file's extension.
    void saveImage();
    // The image format a file name asks for: "PNG" for .png, "JPEG" for .jpg and .jpeg, else none.
    static std::optional<QByteArray> imageFormatForPath(const QString& path);
    // Writes the drawing area at its present size to `path` in the format its extension names;
    // false (and a message naming the file and the reason) when the extension names none or
    // writing fails; an old file there then stays as it was.
    bool saveImageToFile(const QString& path);

    enum class Action { Delete, Copy, Paste, Other };
    bool validateUserInterfaceItem(Action action) const;

    // Tab and Shift-Tab from the drawing area.
    void keyDown(QKeyEvent* event) override;

    // --- Displays --------------------------------------------------------------------------------
    CallsDocumentWindow* windowController() const;
    // Segment 0 the overlay display, 1 the call view; moves the reference title and reloads it.
    void switchCallDisplay(int segment);
    int displaySegment() const;
    // The drawing area (with the call view in its lower left while shown) as an image of
    // width × height points; a null image when the size is empty.
    QImage overlayImage(int width, int height) const;
    // Writes overlayImage in `format` ("PNG", "JPEG") atomically; false (a console line, the reason
    // in `error`, an old file at `path` unchanged) when it fails.
    bool writeOverlayImage(const QString& path, const QByteArray& format, int width, int height,
        QString* error = nullptr) const;

    // --- Call values window
    // -----------------------------------------------------------------------
    void showCallDetails();
    QWidget* callDetailWindow() const { return m_callDetailWindow; }

    // --- Measurement table -----------------------------------------------------------------------
    // Writes the extended table beside the file; a failure is shown with the writer's message.
    bool saveardilon();
    Ardilon2Presenter* ardilon2Presenter() const { return m_ardilon2Presenter; }

    // --- Reference calls -------------------------------------------------------------------------
    // The library listed and loaded from (the program gives ReferenceLibrary::standard()); none at
    // first, which leaves only the fixed items of the reference menu.
    void setReferenceLibrary(std::optional<ReferenceLibrary> library);
    const std::optional<ReferenceLibrary>& referenceLibrary() const { return m_library; }
    void setReferenceDownloadAddress(const QString& address);
    // The item for no reference: clears the reference display and both titles.
    void clearReference();
    // The item for another calls file: lets the user pick one (titles unchanged).
    void loadOtherReferenceFile();
    // A library item: `relativePath` below the library.
    void loadInternalReference(const QString& relativePath);
    // Reads a reference file and draws it in the current display; nothing when it cannot be read.
    void loadReferenceFile(const QString& path);
    QString referenceTitle() const;
    QString referenceOverlayTitle() const;

    // A calls file as this document takes it: read, decoded, renumbered, its values computed.
    struct ReadCalls;

protected:
    void workingChanged(bool working) override;

private:
    // Reads `path` and takes the digest of its bytes; touches no widget, so it runs in a job too.
    // Calls equal to calls of `held` share their values with them.
    static ReadCalls readCallsFile(
        const QString& path, std::shared_ptr<const std::vector<CallMeasurements>> held);
    // Reads `path`; a large file in a job while the event loop turns behind a progress sheet.
    ReadCalls readCalls(const QString& path);
    // Makes what `path` gave this document's calls; false with the message when it gave none.
    bool installReadCalls(const QString& path, ReadCalls read, QString* error);
    void connectWindow();
    // The extended table of the calls as the calls file holds them (m_savedCalls), beside
    // `callsPath`; false with the reason when it was not written.
    bool writeTableOfSavedCalls(
        const QString& tablePath, const QString& callsPath, QString* reason) const;
    // The decimal separator the settings give measurement tables.
    static QString tableDecimalSeparator();
    // --- The file on disk (QZCallsDocumentFile.cpp) ---------------------------------------------
    // The guard found the file on disk changed by another window (`changedHere`) or program
    // (version `found`): without changes here it is read again, with them the user is asked
    // first. Work under way looks again once it has ended.
    void fileChangedOnDisk(bool changedHere, const CallsFileGuard::Version& found);
    // The question about that change, once the file reads or has stood still.
    void askAboutChangedFile(bool changedHere, const CallsFileGuard::Version& found);
    // Reads the file again (revertToSaved); `changedOnDisk`: because the guard found it changed,
    // and a read that fails while the file still changes is then not told of yet.
    bool readAgain(bool changedOnDisk);
    // While the calls are read, a save would write calls that the read replaces and an edit would
    // be replaced by them; while they are saved, the save's job copies them: neither is made, and
    // the user hears why (`notDone`). True when refused.
    bool refuseWhileReading(const QString& notDone);
    // Tells the user, once and without blocking the window, what the read left out.
    void presentLoadWarning();
    void clearReferenceLayers();
    void updateDeleteButton();
    // The table's selected rows, ascending; empty without a window.
    QList<int> selectedTableRows() const;
    // The same as a selection; a cleared one without a window.
    CallSelection tableSelection() const;
    // After the list changed: both displays draw the calls anew.
    void reloadCallDisplays();
    // Both displays show the calls, the overlay display `layers` when they were made already.
    void showCalls(std::optional<calldensity::Layers> layers);
    // The call view draws the list as it stands, and both displays show the selection.
    void followCalls();

    CallTableModel* m_model;
    // The overlay display's layers of the calls as read, made where they were read, until a
    // window shows them; dropped when the list changes before.
    std::optional<calldensity::Layers> m_readLayers;
    CallSelection m_selectedCall = CallSelection::none();
    QPointer<CallsDocumentWindow> m_windowController;
    QPointer<QWidget> m_callDetailWindow;
    Ardilon2Presenter* m_ardilon2Presenter = nullptr;
    // The calls as the calls file holds them, in its order: as last read or written (shared
    // with the save that wrote them).
    std::shared_ptr<const std::vector<CallMeasurements>> m_savedCalls
        = std::make_shared<const std::vector<CallMeasurements>>();
    // Entries of the file that were no calls and why; it is not replaced without asking then.
    int m_leftOutCalls = 0;
    QString m_leftOutDetail;
    QString m_loadWarning;
    std::optional<ReferenceLibrary> m_library;
    QString m_downloadAddress;
    // The document's file on disk: watched, and kept by the guard (the version this document
    // last read or wrote there, and a newer one it has heard of and not taken, so that it asks
    // about that version once).
    std::unique_ptr<WatchedFile> m_fileWatch;
    bool m_askingAboutChangedFile = false;
    // The question whether to save before closing is open: a change of the file is asked about
    // after it, never on top of it.
    bool m_askingToClose = false;
    // A save's job reads the calls now.
    bool m_writingFile = false;
    bool m_lookAgainAtFile = false;
    // A close asked for during a read or the question: asked again once they have ended.
    bool m_closeWaits = false;
    QPointer<ProgressController> m_readSheet;
    // Last: the reading jobs end before anything they could reach.
    std::unique_ptr<DocumentJobs> m_jobs;
    std::unique_ptr<DocumentJobs::Slot> m_revertJob;
    std::unique_ptr<CallsFileGuard> m_guard;
    std::unique_ptr<SettlingFile> m_settling = std::make_unique<SettlingFile>();
};
