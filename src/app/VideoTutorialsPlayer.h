#pragma once
// VideoTutorialsPlayer: the tutorial window. It lists the instruction videos in two topic groups,
// shows the summary of the selected group or video, and opens the selected video in a player
// window, fetched from the tutorial server (whose base address is a setting). The player starts
// paused; its own controls start playback. The video is downloaded here, with its progress shown
// in the player window, into a temporary file that the player then plays: each redirect is checked
// before it is followed (one that leaves https, or moves plain http to another host, is refused
// with a message in the player window), and the media backend makes no request of its own, so it
// plays exactly the bytes of the checked request. Like the reference library's download, the video
// has a cap on its size: one whose declared length or whose bytes pass it is stopped at once, with
// a message, and its partial file deleted. The file goes when the player window closes, when
// another video replaces it, or with the window.
//
// One per program run, made on first use of Window ▸ Tutorials and kept (showTutorials). Main
// thread.

#include "app/core/TutorialCatalogue.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMediaPlayer;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QSlider;
class QTemporaryFile;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QVideoWidget;
class SettingsStore;

class VideoTutorialsPlayer : public QMainWindow {
    Q_OBJECT
public:
    explicit VideoTutorialsPlayer(SettingsStore& store, QWidget* parent = nullptr);
    ~VideoTutorialsPlayer() override;

    // Makes the window on first use (kept for the program's life) and brings it to the front.
    static VideoTutorialsPlayer* showTutorials();
    // The window made by showTutorials, or null.
    static VideoTutorialsPlayer* existing();

    // The server's base address: the setting when it is https (or http to a loopback host),
    // otherwise the default https address.
    static QUrl serverAddress(const SettingsStore& store);

    QTreeWidget* videoSourceList() const { return m_videoSourceList; }
    // Page 0: nothing selected, 1: a topic group, 2: a video.
    QStackedWidget* selectionTab() const { return m_selectionTab; }
    QLabel* detailsTabLabel() const { return m_detailsTabLabel; }
    QLabel* topicSummaryField() const { return m_topicSummaryField; }
    QLabel* tutorialSummaryField() const { return m_tutorialSummaryField; }
    QPushButton* startVideoButton() const { return m_startVideoButton; }
    QLabel* startVideoText() const { return m_startVideoText; }
    const std::vector<OutlineItem>& dataArray() const { return m_dataArray; }
    const std::optional<QUrl>& selectedContentURL() const { return m_selectedContentURL; }

    // The player window and its parts; null before the first video was started.
    QWidget* videoPlayerWindow() const { return m_videoPlayerWindow; }
    QVideoWidget* videoPlayer() const { return m_videoPlayer; }
    QMediaPlayer* mediaPlayer() const { return m_mediaPlayer; }
    // The player window's message (a refused address, a failed download); hidden while there is
    // none.
    QLabel* playerMessage() const { return m_playerMessage; }
    // The download's progress in the player window; shown while the video is being fetched.
    QProgressBar* downloadProgress() const { return m_downloadProgress; }
    // The temporary file the current video is downloaded into or played from; empty when none.
    QString videoFileName() const;

    // The largest video accepted, in bytes (512 MiB unless changed).
    void setMaxDownloadBytes(qint64 bytes) { m_maxDownloadBytes = bytes; }
    qint64 maxDownloadBytes() const { return m_maxDownloadBytes; }

signals:
    // The selected video's download has ended: the player has the downloaded file as its source,
    // or `playerMessage` says why it has none.
    void videoAddressSettled();

public slots:
    // Opens the selected video in the player window, paused; nothing without a selected video.
    void startVideoPlayer();
    // The details follow the selected row.
    void outlineViewSelectionDidChange();

private:
    // Builds the catalogue and lists it with both groups expanded.
    void windowDidLoad();
    const OutlineItem* itemOf(const QTreeWidgetItem* row) const;
    void makePlayerWindow();
    void updatePlayerControls();
    // Downloads `url` (following only the redirects that pass the check) into a temporary file and
    // hands that file to the current player.
    void downloadThenPlay(const QUrl& url);
    // Stops a download under way, takes the file from the player and deletes it.
    void releaseVideo();
    bool eventFilter(QObject* watched, QEvent* event) override;

    SettingsStore& m_store;
    QTreeWidget* m_videoSourceList = nullptr;
    QStackedWidget* m_selectionTab = nullptr;
    QLabel* m_detailsTabLabel = nullptr;
    QLabel* m_topicSummaryField = nullptr;
    QLabel* m_tutorialSummaryField = nullptr;
    QPushButton* m_startVideoButton = nullptr;
    QLabel* m_startVideoText = nullptr;
    std::vector<OutlineItem> m_dataArray;
    std::optional<QUrl> m_selectedContentURL;

    QPointer<QWidget> m_videoPlayerWindow;
    QVideoWidget* m_videoPlayer = nullptr;
    QMediaPlayer* m_mediaPlayer = nullptr;
    QPushButton* m_playButton = nullptr;
    QSlider* m_positionSlider = nullptr;
    QLabel* m_playerMessage = nullptr;
    QProgressBar* m_downloadProgress = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_download;
    std::unique_ptr<QTemporaryFile> m_videoFile; // the downloaded video the player plays
    qint64 m_maxDownloadBytes = qint64(512) << 20;
};
