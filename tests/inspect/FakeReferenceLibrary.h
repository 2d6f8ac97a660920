#pragma once
// A reference library held in memory over a temporary folder: the folders the menus list are set by
// the test, references resolve below the folder, and downloads finish when the test says so.

#include "inspect/core/InspectorReferenceLibrary.h"

#include <QDir>
#include <QStringList>

namespace inspecttest {

class FakeReferenceLibrary : public InspectorReferenceLibrary {
public:
    QString folder; // the library folder
    std::vector<Folder> listed;
    QStringList downloads; // every address a download started from
    bool downloading = false;

    explicit FakeReferenceLibrary(QString libraryFolder)
        : folder(std::move(libraryFolder))
    {
        setShared(this);
    }
    ~FakeReferenceLibrary() override { setShared(nullptr); }

    std::vector<Folder> folders() const override { return listed; }
    std::optional<QString> resolve(const QString& relativePath) const override
    {
        if (relativePath.isEmpty() || relativePath.contains(QStringLiteral("..")) || QDir::isAbsolutePath(relativePath))
            return std::nullopt;
        return QDir(folder).filePath(relativePath);
    }
    std::optional<QString> libraryFolder() const override { return folder; }
    bool startDownload(const QString& address, QWidget*) override
    {
        if (downloading)
            return false;
        downloads << address;
        downloading = true;
        return true;
    }
    bool isDownloading() const override { return downloading; }
    void finish(bool ok, const QString& message)
    {
        downloading = false;
        emit downloadFinished(ok, message);
    }
};

} // namespace inspecttest
