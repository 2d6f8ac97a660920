#pragma once
// The reference call library: calls files of known species, one folder per genus, inside the folder
// "CallInspectorRef" of the product folder "Sonvexa4" in the user's data location. The calls
// document and the call inspector both list it, load references from it and expand the downloaded
// archive into it. A value type naming one product folder (tests use a temporary one); reading and
// listing may run on any thread.

#include "calls/CallMeasurements.h"

#include <QString>

#include <optional>
#include <vector>

struct ReferenceEntry {
    QString title; // the file name without ".qzCalls"
    QString relativePath; // path below "CallInspectorRef", with the extension ("Myotis/X.qzCalls")
};

struct ReferenceFolder {
    QString title; // the folder's name
    QString relativePath; // path below "CallInspectorRef"
    std::vector<ReferenceEntry> references; // sorted by title
};

class ReferenceLibrary {
public:
    // A library in `productFolder` (the folder that holds "CallInspectorRef").
    explicit ReferenceLibrary(QString productFolder);

    // The product folder "Sonvexa4" in the user's data location, created with its parents when
    // missing (a failure to create is ignored); no value when the platform names no data location.
    static std::optional<QString> standardProductFolder();
    // The library of standardProductFolder(), or no value.
    static std::optional<ReferenceLibrary> standard();

    static constexpr const char* kFolderName = "CallInspectorRef";
    static constexpr const char* kReferenceSuffix = ".qzCalls";

    const QString& productFolder() const { return m_productFolder; }
    // productFolder()/CallInspectorRef; it may not exist yet.
    QString libraryFolder() const;

    // Every folder below the library that is not hidden (no leading "."), visited depth first with
    // the entries of each folder sorted by name, so the list is the same on every machine. Each
    // folder lists its own reference files; folders at any depth are listed, files lying directly
    // in the library are not. Hidden folders are left out with their contents, and symbolic links
    // are not followed. Empty without a library folder.
    std::vector<ReferenceFolder> folders() const;

    // The file of a reference given as its path below the library, with or without ".qzCalls"
    // (the shown title "Myotis/X" or the menu's "Myotis/X.qzCalls"). No value for a path that is
    // empty, absolute, holds ".." or a backslash, or that resolves (through links too) to a place
    // outside the library.
    std::optional<QString> resolve(const QString& relativePath) const;

    // The shown title of a reference path: every ".qzCalls" removed ("Myotis/X.qzCalls" → "Myotis/X").
    static QString titleForPath(const QString& relativePath);

private:
    QString m_productFolder;
};

namespace referencelibrary {

// The calls of a reference file through the calls-file reading rule, in file order; their numbers
// stay as stored. Entries the rule refuses are skipped. No value when the file is no property list
// whose root is an array.
std::optional<std::vector<CallMeasurements>> loadReferenceFile(const QString& path);

} // namespace referencelibrary
