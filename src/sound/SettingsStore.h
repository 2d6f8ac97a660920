#pragma once
// SettingsStore: the per-user settings, typed (integer, double, Boolean, string, array, dictionary,
// data) and kept in a property-list file so that types survive restarts. Emits valueChanged(key)
// after every change made through it.
//
// A value in the file that cannot be read costs only its key, which the log names with the file;
// takeUnread says once what was left out, for the program to tell the user.
// Before the store writes over a file it did not read whole, it keeps the file as it was beside it,
// as "<file>.not-read-whole.sonvexa-copy" (or "…-2" and on: an existing file is never replaced);
// when no copy can be made, it does not write.
// A folder, a named pipe, a device or a file past what the reader takes at the file's place is
// never opened nor written over: the settings then live until the program ends, and takeUnread
// tells why.
//
// The program uses one store, `standard()`; tests point it (or their own instance) at a temporary
// folder. Any thread may read and write; the signal is emitted on the writing thread.

#include "sound/DefaultsKey.h"

#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>

class SettingsStore : public QObject {
    Q_OBJECT
public:
    explicit SettingsStore(const QString& filePath, QObject* parent = nullptr);
    ~SettingsStore() override;

    // The process-wide store. Its file is the one given to setStandardFilePath, otherwise
    // "Sonvexa.plist" in the user's configuration folder.
    static SettingsStore& standard();
    // Must be called before the first use of standard() to take effect.
    static void setStandardFilePath(const QString& filePath);

    QString filePath() const;

    // The stored object, or no value when the key is absent.
    std::optional<QVariant> object(const QString& key) const;
    bool contains(const QString& key) const { return object(key).has_value(); }
    // Refuses (false, `error`, nothing changes) a value that the settings file cannot hold so that it
    // reads back, such as a text with a control character.
    bool setValue(const QString& key, const QVariant& value, QString* error = nullptr);
    void remove(const QString& key);
    // Writes pending changes to the file; false when they could not be written (the old file stays).
    bool sync();

    // What a reading of the store's file left out, to tell the user.
    struct Unread {
        QStringList keys; // the keys whose values were not read, in the file's order
        bool nothingRead = false; // nothing could be read: every setting is at its default
        QString failure; // what else of the file could not be read; empty when nothing
        QString copyPath; // where the file as it was is kept; empty when it is not
        QString copyError; // why no copy could be kept (then the store does not write)
        // Why the file was not opened at all (what is at its place is no settings file); the
        // settings are then kept only until the program ends.
        QString refusal;
    };
    // Once for each reading of the file that left something out: what it left out, with the copy
    // of the file as it was, which is kept now unless a write kept it already. No value when
    // nothing was left out or it was taken before.
    std::optional<Unread> takeUnread();

    // Typed getters: no value when the key is absent or holds a value that does not convert.
    std::optional<int64_t> defaultsInt(DefaultsKey key) const { return intValue(keyString(key)); }
    std::optional<bool> defaultsBool(DefaultsKey key) const { return boolValue(keyString(key)); }
    std::optional<double> defaultsNumber(DefaultsKey key) const { return numberValue(keyString(key)); }
    std::optional<float> defaultsFloat(DefaultsKey key) const { return floatValue(keyString(key)); }
    std::optional<QByteArray> defaultsData(DefaultsKey key) const { return dataValue(keyString(key)); }
    std::optional<QString> defaultsString(DefaultsKey key) const { return stringValue(keyString(key)); }
    std::optional<double> defaultsDouble(DefaultsKey key) const { return doubleValue(keyString(key)); }

    // The stored value, or the key's one default (`defaultValue`) while it holds none of that type.
    int64_t intSetting(DefaultsKey key) const;
    bool boolSetting(DefaultsKey key) const;
    float floatSetting(DefaultsKey key) const;
    double doubleSetting(DefaultsKey key) const;
    QString stringSetting(DefaultsKey key) const;

    // The same conversions for keys read by their literal names.
    std::optional<int64_t> intValue(const QString& key) const;
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<double> numberValue(const QString& key) const;
    std::optional<float> floatValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;

signals:
    void valueChanged(const QString& key);

private:
    // Moves the settings to the stand-in when what is at the file's place is no longer a file
    // the store may read and write; before each write.
    void leaveFileIfNoLongerAFile();

    mutable QMutex m_mutex;
    const QString m_filePath;
    // Where the settings live when the file's place holds no settings file.
    std::unique_ptr<QTemporaryDir> m_standIn;
    std::unique_ptr<QSettings> m_settings;
};

// The conversion rules behind the getters, usable on any stored value. A number converts to an
// integer only when it is whole and in range, to a Boolean only when it is 0 or 1, to a float or a
// double when it is finite in range; strings, data, arrays and dictionaries convert only to their own
// type.
namespace settingsconv {
bool isNumber(const QVariant& v);
std::optional<int64_t> toInt(const QVariant& v);
std::optional<bool> toBool(const QVariant& v);
std::optional<float> toFloat(const QVariant& v);
std::optional<double> toDouble(const QVariant& v);
} // namespace settingsconv
