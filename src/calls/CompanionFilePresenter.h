#pragma once
// Companion files beside a sound or calls file: the calls file (.qzCalls) and the measurement tables
// (.csv, .ardilon2) share the primary file's base name. A presenter derives the companion path from
// the primary one and, once watching, reports changes that other programs make to the companion file.
// Owned by its document; main thread.

#include "calls/WatchedFile.h"

#include <QObject>
#include <QString>

#include <optional>

class CompanionFilePresenter : public QObject {
    Q_OBJECT
public:
    // The primary file the user opened.
    const std::optional<QString>& pFileURL() const { return m_pFileURL; }
    // Setting it derives tFileURL: the last extension is replaced by the companion extension.
    void setPFileURL(const std::optional<QString>& path);
    // The companion file; absent while pFileURL is.
    const std::optional<QString>& tFileURL() const { return m_tFileURL; }

    std::optional<QString> presentedItemURL() const { return m_tFileURL; }
    std::optional<QString> primaryPresentedItemURL() const { return m_pFileURL; }

    const QString& companionExtension() const { return m_extension; }

    // Starts or stops watching the companion file (it may not exist yet).
    void setWatching(bool watching);
    bool isWatching() const { return m_watching; }

    // The companion path of `primaryPath` for `extension`: "rec.01.wav" → "rec.01.<extension>".
    static QString companionPath(const QString& primaryPath, const QString& extension);
    // When the companion's name would be longer than its folder takes (255 bytes on most disks),
    // as for a recording whose own name is nearly that long: why, for the user, naming the
    // companion as `what` ("calls file"); nothing when it fits.
    static std::optional<QString> nameTooLong(
        const QString& primaryPath, const QString& extension, const QString& what);

signals:
    // The companion file was created, changed or removed by someone.
    void presentedItemChanged();

protected:
    CompanionFilePresenter(QString extension, QString deinitLine, QObject* parent);
    ~CompanionFilePresenter() override;

private:
    void rewatch();

    const QString m_extension;
    const QString m_deinitLine;
    std::optional<QString> m_pFileURL;
    std::optional<QString> m_tFileURL;
    bool m_watching = false;
    WatchedFile m_watch;
};

// The calls file beside a sound or calls file.
class QZFilePresenter : public CompanionFilePresenter {
    Q_OBJECT
public:
    explicit QZFilePresenter(QObject* parent = nullptr);
};

// The CSV measurement table beside a sound or calls file.
class QZCSVPresenter : public CompanionFilePresenter {
    Q_OBJECT
public:
    explicit QZCSVPresenter(QObject* parent = nullptr);
};

// The ardilon2 measurement table beside a sound or calls file.
class Ardilon2Presenter : public CompanionFilePresenter {
    Q_OBJECT
public:
    explicit Ardilon2Presenter(QObject* parent = nullptr);
};
