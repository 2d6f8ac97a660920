#pragma once
// FileListEntry: one recording of the browsed folder as the scan found it. A plain value record;
// any thread.

#include <QDateTime>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

struct FileListEntry {
    QString filename;   // last path component, with extension
    QString url;        // path of the recording
    QDateTime filedate; // modification date
    uint64_t filesize = 0; // bytes
    QString species;    // joined species text of the ".res" file; empty when there is none
    QString type;       // "audio" for every entry
    // The wave facts ("channelcount", "samplerate", "bps"); absent for raw recordings, empty for a
    // wave file without a format chunk in its first 3000 bytes.
    std::optional<QMap<QString, int64_t>> audioDict;

    FileListEntry(QString filename, QDateTime filedate, uint64_t filesize, QString species,
        QString type)
        : filename(std::move(filename))
        , filedate(std::move(filedate))
        , filesize(filesize)
        , species(std::move(species))
        , type(std::move(type))
    {
    }
};
