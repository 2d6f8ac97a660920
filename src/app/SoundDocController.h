#pragma once
// SoundDocController: the application's one document controller. It opens sound files as documents
// (one window each, cascading; opening an open file again brings its window forward), keeps the
// recent-documents list, imports raw sample files through its panel and closes all documents at
// quit. Errors of opening are shown to the user with the loading error's text.
//
// Made by the application delegate; the first one made is shared(). Main thread.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>
#include <memory>

class DocumentBase;
class QWidget;
class QZCallsDocument;
class RawImportPanel;
class SoundDocument;

class SoundDocController : public QObject {
    Q_OBJECT
public:
    explicit SoundDocController(QObject* parent = nullptr);
    ~SoundDocController() override;

    static SoundDocController* shared();

    QList<SoundDocument*> documents() const;
    SoundDocument* documentForPath(const QString& path) const;
    int maximumRecentDocumentCount() const;

    // Opens `path` (or brings its open document forward) and shows its window; on failure no
    // document opens and `error` holds the message.
    SoundDocument* openDocument(const QString& path, QString* error);
    // Opens each path (through its open handler, calls files as calls documents, else as a
    // sound), presenting every failure.
    void openDocuments(const QStringList& paths);
    // Opens `path` through the open handler of its extension, a calls file as a calls document,
    // else as a sound document; false with the message in `error` when nothing opened.
    bool openFile(const QString& path, QString* error);
    // Opens a calls file as a calls document (or brings its open document forward).
    QZCallsDocument* openCallsDocument(const QString& path, QString* error);
    // Whether any document (sound or calls) is open.
    bool hasOpenDocuments() const;

    // --- Files of other subsystems ---------------------------------------------------------------
    // Opens a file in a window of its own; false with the message in `error` when it cannot.
    using OpenHandler = std::function<bool(const QString& path, QString* error)>;
    // Files whose extension (without the dot, any case) is in `extensions` open through `handler`
    // instead of as sounds, from the open dialog, the recent documents and the command line;
    // `filter` ("Tables (*.csv)") joins the open dialog. A later registration of an extension
    // replaces the earlier one; a null handler removes the extensions.
    static void registerOpenHandler(
        const QStringList& extensions, const QString& filter, OpenHandler handler);
    // The handler of `path`'s extension; null when it opens as a sound.
    static OpenHandler openHandlerFor(const QString& path);
    // Every registration, to be put back later with setOpenHandlers (tests restore them after
    // each test).
    struct OpenHandlerEntry {
        QStringList extensions; // lower case
        QString filter;
        OpenHandler handler;
    };
    static std::vector<OpenHandlerEntry> openHandlerTable();
    static void setOpenHandlerTable(std::vector<OpenHandlerEntry> table);
    // The open dialog's filters: sound files, then each registered kind, then all files.
    static QString openFilter();
    // The open dialog (several files may be chosen).
    void openDocumentWithDialog(QWidget* parent);
    // The window whose open dialog chose the files now opening; null at other times. (Once the
    // dialog has closed, the window system may not have made that window active again yet.)
    QWidget* openingFrom() const { return m_openingFrom; }
    // File ▸ New.
    SoundDocument* newDocument();
    // Takes a made document, gives it its window and shows it.
    SoundDocument* addDocument(std::unique_ptr<SoundDocument> document);

    // Asks every edited document; false when the user cancelled one (then nothing more closes).
    bool closeAllDocuments();
    // An open document at work now (DocumentBase::isWorking: a save, a message, or work on its
    // sound that runs or waits), or null. Quit waits for it.
    DocumentBase* busyDocument() const;
    // Ends the searches for calls of every document (Quit does not wait for them).
    void cancelSearches();

    // --- Raw import ------------------------------------------------------------------------------
    static bool canImportRaw();
    RawImportPanel* rawImportPanel();
    void startRawImport();
    // Builds the dictionary from the panel and opens the document, or presents the error.
    SoundDocument* importRawFile();

    // Shows `message` to the user (window-modal on `parent` when given).
    static void presentError(QWidget* parent, const QString& message);

signals:
    void documentsChanged();

private:
    // Shows the new document window cascaded from the newest open one, on the screen.
    void placeWindow(SoundDocument& document);
    void documentClosed(QObject* document);

    QList<QPointer<SoundDocument>> m_documents;
    QList<QPointer<QZCallsDocument>> m_callsDocuments;
    std::unique_ptr<RawImportPanel> m_rawImportPanel;
    QPointer<QWidget> m_openingFrom;
};
