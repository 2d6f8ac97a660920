#pragma once
// Fixtures of the reference library tests: ZIP archives made in memory with libzip (hostile ones
// too), small reference calls files and a look at a folder tree.

#include "calls/CallsFile.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace reftest {

struct ZipEntry {
    QString name;
    QByteArray data; // ignored for folders (names ending in "/")
    bool symlink = false;
    bool stored = false; // no compression, so the bytes can be found and damaged
};

inline QByteArray makeZip(const std::vector<ZipEntry>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_source_keep(buffer);
    for (const ZipEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_int64_t index;
        if (e.name.endsWith(QLatin1Char('/'))) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the bytes only when the archive is closed and frees its copy itself.
            void* copy = std::malloc(size_t(e.data.size()) + 1);
            std::memcpy(copy, e.data.constData(), size_t(e.data.size()));
            zip_source_t* src = zip_source_buffer(archive, copy, zip_uint64_t(e.data.size()), 1);
            index = zip_file_add(archive, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (e.stored)
                zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
        if (e.symlink)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
    }
    zip_close(archive);
    QByteArray bytes;
    if (zip_source_open(buffer) == 0) {
        char chunk[4096];
        zip_int64_t n;
        while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, qsizetype(n));
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

// A calls file of `count` calls numbered 1 … count: a 5 ms sweep from 80 to 40 kHz.
inline QByteArray referenceCalls(int count, float size = 5.0f)
{
    std::vector<CallMeasurements> calls;
    for (int n = 1; n <= count; ++n) {
        CallMeasurements::Values v{{QStringLiteral("Start"), 10.0f * float(n)},
            {QStringLiteral("Size"), size},
            {QStringLiteral("SFreq"), 80.0f},
            {QStringLiteral("EFreq"), 40.0f}};
        calls.emplace_back(v, n, QString(), 0.0f, 0.0f, std::nullopt);
    }
    return callsfile::encode(calls);
}

inline void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// Every path below `root` (hidden ones too), relative, sorted, with the contents of files.
inline QStringList tree(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QString line = QDir(root).relativeFilePath(path);
        QFile f(path);
        if (it.fileInfo().isFile() && f.open(QIODevice::ReadOnly))
            line += QLatin1Char('=') + QString::fromLatin1(f.readAll().toHex().left(64));
        out << line;
    }
    out.sort();
    return out;
}

} // namespace reftest
