#pragma once
// What the call inspector and the call overlay window need of the reference call library: its
// folders with their reference files (for their menus), the file of a reference, its folder (for
// its age) and renewing it from a downloaded archive. Reference files are calls files, read by the
// calls-file reader. The library
// component implements it (or an adapter over it does); one is shared by the whole program and set
// at start-up. Main thread.

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class QWidget;
class SettingsStore;

class InspectorReferenceLibrary : public QObject {
    Q_OBJECT
public:
    struct Reference {
        QString title; // the file name without extension
        QString relativePath; // below the library folder, with the extension ("Myotis/X.qzCalls")
    };
    struct Folder {
        QString title;
        std::vector<Reference> references; // sorted by title
    };

    using QObject::QObject;
    ~InspectorReferenceLibrary() override = default;

    // The program's library; null when none was set (then the menus list no references and nothing
    // downloads).
    static InspectorReferenceLibrary* shared();
    // Installs the program's library (not owned; null removes it).
    static void setShared(InspectorReferenceLibrary* library);

    // The web address of the archive at `path` ("/…zip") on the host of the "ReferenceArchiveHost"
    // setting (scheme and host), or the program's own host.
    static QString archiveAddress(const SettingsStore* settings, const QString& path);

    // The folders below the library folder that are not hidden, each with its reference files, in
    // the order of a depth-first walk with sorted entries; empty without a library folder.
    virtual std::vector<Folder> folders() const = 0;
    // The file of a reference given by its path below the library; none for a path that leaves the
    // library.
    virtual std::optional<QString> resolve(const QString& relativePath) const = 0;
    // The library folder ("CallInspectorRef"); none when the platform names no place for it.
    virtual std::optional<QString> libraryFolder() const = 0;

    // Downloads the archive at `address` and expands it into the library (entries of the same name
    // are replaced, the library is never left half-written), with a progress sheet on `window`. A
    // download already running is left alone (false). Ends with downloadFinished.
    virtual bool startDownload(const QString& address, QWidget* window) = 0;
    virtual bool isDownloading() const = 0;

signals:
    // `ok`: the library was renewed; otherwise `message` says why not (empty: cancelled).
    void downloadFinished(bool ok, const QString& message);
};
