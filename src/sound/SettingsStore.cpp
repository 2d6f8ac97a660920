#include "sound/SettingsStore.h"

#include "sound/AtomicFile.h"
#include "sound/OutsideFile.h"
#include "sound/PlistCodec.h"
#include "sound/SettingsFile.h"

#include <QDebug>
#include <QDir>
#include <QFileDevice>
#include <QHash>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cmath>
#include <limits>

#include <unistd.h>

namespace {

// The settings files that were not read whole (a value skipped, or nothing read): before one is
// written anew, a copy of it is kept beside it, and the program tells the user once what was left
// out. One object with its own lock: QSettings reads and writes through plain functions, on
// whichever thread syncs.
class UnreadFiles {
public:
    struct File {
        SettingsStore::Unread unread;
        bool copyPending = false; // the file as read is to be kept before it is written
        bool told = false;
    };

    static UnreadFiles& instance()
    {
        static UnreadFiles files;
        return files;
    }
    void noteRead(const QString& path, const settingsfile::ReadResult& read)
    {
        QMutexLocker lock(&m_mutex);
        if (read.whole()) {
            // Read whole again (written anew, or mended): nothing more to keep; what the user
            // has not been told yet stays to be told.
            if (auto it = m_files.find(path); it != m_files.end())
                it->copyPending = false;
            return;
        }
        File file;
        for (const auto& [key, reason] : read.skipped)
            if (!read.values.contains(key) && !file.unread.keys.contains(key))
                file.unread.keys << key;
        file.unread.nothingRead = read.values.isEmpty() && !read.failure.isEmpty();
        file.unread.failure = read.failure;
        file.copyPending = true;
        m_files.insert(path, file);
    }
    bool copyPending(const QString& path)
    {
        QMutexLocker lock(&m_mutex);
        return m_files.value(path).copyPending;
    }
    void noteCopy(const QString& path, const QString& copyPath)
    {
        QMutexLocker lock(&m_mutex);
        if (auto it = m_files.find(path); it != m_files.end()) {
            it->copyPending = false;
            it->unread.copyPath = copyPath;
        }
    }
    // The file was not opened: what is at its place is no settings file.
    void noteRefused(const QString& path, const QString& reason)
    {
        QMutexLocker lock(&m_mutex);
        File file;
        file.unread.nothingRead = true;
        file.unread.refusal = reason;
        m_files.insert(path, file);
    }
    // What was left out of the file and not told yet, which is then told.
    std::optional<File> take(const QString& path)
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_files.find(path);
        if (it == m_files.end() || it->told)
            return std::nullopt;
        it->told = true;
        return *it;
    }

private:
    QMutex m_mutex;
    QHash<QString, File> m_files;
};

QString fileNameOf(const QIODevice& device)
{
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return file ? file->fileName() : QString();
}

bool readPlist(QIODevice& device, QSettings::SettingsMap& map)
{
    const QString path = fileNameOf(device);
    const settingsfile::ReadResult read = settingsfile::read(device.readAll());
    UnreadFiles::instance().noteRead(path, read);
    // Settings load before any window: the log names the file and each key passed over.
    for (const auto& [key, reason] : read.skipped)
        qWarning().noquote() << "Settings file" << path << "- the value of" << key
                             << "was not read and is left out:" << reason;
    if (read.values.isEmpty() && !read.failure.isEmpty()) {
        qWarning().noquote() << "Settings file not read:" << path << read.failure;
        return false;
    }
    if (!read.failure.isEmpty())
        qWarning().noquote() << "Settings file" << path
                             << "was read only in part; what could not be read is left out:"
                             << read.failure;
    for (auto it = read.values.cbegin(); it != read.values.cend(); ++it)
        map.insert(it.key(), it.value());
    return true;
}

// Keeps the bytes of the settings file at `path` in a new file of ours beside it, named so that it
// says what it is; never over an existing file. False (with `error`) when no copy could be made.
bool keepCopy(const QString& path, QString* copyPath, QString* error)
{
    QFile original(path);
    if (!original.exists())
        return true; // nothing to keep
    if (!outsidefile::openForReading(original, error, plistcodec::kMaxInputBytes))
        return false;
    const QByteArray bytes = original.readAll();
    const QFileDevice::Permissions permissions = original.permissions();
    original.close();
    for (int n = 1; n <= 100; ++n) {
        *copyPath = path + QStringLiteral(".not-read-whole.sonvexa-copy")
            + (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        QFile copy(*copyPath);
        // NewOnly: a file of that name, whoever made it, stays as it is.
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (copy.exists())
                continue;
            *error = copy.errorString();
            return false;
        }
        copy.setPermissions(permissions);
        QString reason;
        if (atomicfile::writeAll(copy, bytes.constData(), bytes.size(), &reason) && copy.flush()
            && ::fsync(copy.handle()) == 0) {
            copy.close();
            return true;
        }
        *error = reason.isEmpty() ? copy.errorString() : reason;
        copy.close();
        copy.remove(); // ours: made just now
        return false;
    }
    *error = QStringLiteral("too many copies beside it");
    return false;
}

bool writePlist(QIODevice& device, const QSettings::SettingsMap& map)
{
    QVariantMap dict;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        dict.insert(it.key(), it.value());
    // A file that would not read back is not written: QSettings then keeps the old one.
    QString error;
    const QByteArray bytes = plistcodec::encodeVerified(dict, plistcodec::Format::Xml, &error);
    if (bytes.isEmpty()) {
        qWarning().noquote() << "Settings not saved:" << error;
        return false;
    }
    // What was not read is not lost: the file as it is now is kept beside it first.
    const QString path = fileNameOf(device);
    if (UnreadFiles::instance().copyPending(path)) {
        QString copy;
        if (!keepCopy(path, &copy, &error)) {
            qWarning().noquote() << "Settings not saved:" << path
                                 << "was not read whole and no copy of it could be kept:" << error;
            return false;
        }
        qWarning().noquote() << "Settings file" << path << "was not read whole; it is kept as"
                             << copy << "and written anew";
        UnreadFiles::instance().noteCopy(path, copy);
    }
    return device.write(bytes) == bytes.size();
}

QSettings::Format plistFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("plist"), readPlist, writePlist);
    return format;
}

QString& standardPath()
{
    static QString path;
    return path;
}

} // namespace

namespace settingsconv {

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

std::optional<double> toDouble(const QVariant& v)
{
    if (!isNumber(v))
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<int64_t> toInt(const QVariant& v)
{
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int ||
        v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::Bool)
        return v.toLongLong();
    if (v.typeId() == QMetaType::ULongLong) {
        if (v.toULongLong() > uint64_t(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return int64_t(v.toULongLong());
    }
    const auto d = toDouble(v);
    if (!d || std::trunc(*d) != *d || *d < -9.2e18 || *d > 9.2e18)
        return std::nullopt;
    return int64_t(*d);
}

std::optional<bool> toBool(const QVariant& v)
{
    const auto d = toDouble(v);
    if (!d || (*d != 0.0 && *d != 1.0))
        return std::nullopt;
    return *d != 0.0;
}

std::optional<float> toFloat(const QVariant& v)
{
    const auto d = toDouble(v);
    if (!d || std::fabs(*d) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return float(*d);
}

} // namespace settingsconv

namespace {

// Why what is at `path` is no settings file the store may read or write; empty when it is one or
// there is none.
QString refusalOfSettingsFile(const QString& path)
{
    const QString reason = outsidefile::refusalBeforeReading(path, plistcodec::kMaxInputBytes);
    return outsidefile::isRefusalOfWhatIsThere(reason) ? reason : QString();
}

} // namespace

SettingsStore::SettingsStore(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(filePath)
{
    // QSettings opens the file itself, and would wait on a named pipe for ever, or replace a
    // device with its file: the settings then live in a folder of their own instead.
    if (const QString refusal = refusalOfSettingsFile(filePath); !refusal.isEmpty()) {
        qWarning().noquote() << "Settings file not opened:" << filePath << refusal;
        m_standIn = std::make_unique<QTemporaryDir>();
        UnreadFiles::instance().noteRefused(filePath, refusal);
    }
    m_settings = std::make_unique<QSettings>(
        m_standIn ? m_standIn->filePath(QStringLiteral("settings.plist")) : filePath,
        plistFormat());
    m_settings->setFallbacksEnabled(false);
}

SettingsStore::~SettingsStore()
{
    sync();
}

void SettingsStore::leaveFileIfNoLongerAFile()
{
    if (m_standIn)
        return;
    const QString refusal = refusalOfSettingsFile(m_filePath);
    if (refusal.isEmpty())
        return;
    // Another program put something at the file's place that is neither read nor written over:
    // the settings move to a folder of their own. Every change was written at once, so the old
    // store goes with nothing left to write there.
    qWarning().noquote() << "Settings file no longer written:" << m_filePath << refusal;
    auto standIn = std::make_unique<QTemporaryDir>();
    auto settings = std::make_unique<QSettings>(
        standIn->filePath(QStringLiteral("settings.plist")), plistFormat());
    settings->setFallbacksEnabled(false);
    for (const QString& key : m_settings->allKeys())
        settings->setValue(key, m_settings->value(key));
    m_settings = std::move(settings);
    m_standIn = std::move(standIn);
}

SettingsStore& SettingsStore::standard()
{
    static SettingsStore* store = [] {
        QString path = standardPath();
        if (path.isEmpty()) {
            const QString folder =
                QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                QStringLiteral("/Sonvexa");
            QDir().mkpath(folder);
            path = folder + QStringLiteral("/Sonvexa.plist");
        }
        // Lives until the process ends; QSettings writes it back as changes are made.
        return new SettingsStore(path);
    }();
    return *store;
}

void SettingsStore::setStandardFilePath(const QString& filePath)
{
    standardPath() = filePath;
}

QString SettingsStore::filePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_standIn ? m_filePath : m_settings->fileName();
}

std::optional<QVariant> SettingsStore::object(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    if (!m_settings->contains(key))
        return std::nullopt;
    return m_settings->value(key);
}

bool SettingsStore::setValue(const QString& key, const QVariant& value, QString* error)
{
    // A value the file cannot hold would make every later save of the store fail: refuse it here.
    QString reason;
    if (plistcodec::encodeVerified(QVariantMap{{key, value}}, plistcodec::Format::Xml, &reason).isEmpty()) {
        qWarning().noquote() << "Setting" << key << "refused:" << reason;
        if (error)
            *error = reason;
        return false;
    }
    {
        QMutexLocker lock(&m_mutex);
        leaveFileIfNoLongerAFile();
        m_settings->setValue(key, value);
        m_settings->sync();
    }
    emit valueChanged(key);
    return true;
}

void SettingsStore::remove(const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        leaveFileIfNoLongerAFile();
        m_settings->remove(key);
        m_settings->sync();
    }
    emit valueChanged(key);
}

std::optional<SettingsStore::Unread> SettingsStore::takeUnread()
{
    QMutexLocker lock(&m_mutex);
    const QString path = m_standIn ? m_filePath : m_settings->fileName();
    auto file = UnreadFiles::instance().take(path);
    if (!file)
        return std::nullopt;
    // The user is told where the file as it was is kept: keep it now if no write has yet.
    if (file->copyPending) {
        QString copy;
        if (keepCopy(path, &copy, &file->unread.copyError)) {
            UnreadFiles::instance().noteCopy(path, copy);
            file->unread.copyPath = copy;
        }
    }
    return file->unread;
}

bool SettingsStore::sync()
{
    QMutexLocker lock(&m_mutex);
    leaveFileIfNoLongerAFile();
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

int64_t SettingsStore::intSetting(DefaultsKey key) const
{
    return defaultsInt(key).value_or(settingsconv::toInt(defaultValue(key)).value_or(0));
}

bool SettingsStore::boolSetting(DefaultsKey key) const
{
    return defaultsBool(key).value_or(settingsconv::toBool(defaultValue(key)).value_or(false));
}

float SettingsStore::floatSetting(DefaultsKey key) const
{
    return defaultsFloat(key).value_or(settingsconv::toFloat(defaultValue(key)).value_or(0.0f));
}

double SettingsStore::doubleSetting(DefaultsKey key) const
{
    return defaultsDouble(key).value_or(settingsconv::toDouble(defaultValue(key)).value_or(0.0));
}

QString SettingsStore::stringSetting(DefaultsKey key) const
{
    return defaultsString(key).value_or(defaultValue(key).toString());
}

std::optional<int64_t> SettingsStore::intValue(const QString& key) const
{
    const auto v = object(key);
    return v ? settingsconv::toInt(*v) : std::nullopt;
}

std::optional<bool> SettingsStore::boolValue(const QString& key) const
{
    const auto v = object(key);
    return v ? settingsconv::toBool(*v) : std::nullopt;
}

std::optional<double> SettingsStore::numberValue(const QString& key) const
{
    const auto v = object(key);
    return v ? settingsconv::toDouble(*v) : std::nullopt;
}

std::optional<float> SettingsStore::floatValue(const QString& key) const
{
    const auto v = object(key);
    return v ? settingsconv::toFloat(*v) : std::nullopt;
}

std::optional<QByteArray> SettingsStore::dataValue(const QString& key) const
{
    const auto v = object(key);
    if (!v || v->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v->toByteArray();
}

std::optional<QString> SettingsStore::stringValue(const QString& key) const
{
    const auto v = object(key);
    if (!v || v->typeId() != QMetaType::QString)
        return std::nullopt;
    return v->toString();
}

std::optional<double> SettingsStore::doubleValue(const QString& key) const
{
    return numberValue(key);
}
