#pragma once
// VideoTutorialsPlayer: the tutorial window. It lists the instruction videos in two topic groups,
// shows the summary of the selected group or video, and opens the selected video in a player
// window that streams it from the tutorial server (whose base address is a setting). The player
// starts paused; its own controls start playback. The video's address is followed through its
// redirects here, each one checked before it is followed, and the player gets only the address
// they end at: a redirect that leaves https (or moves plain http to another host) is refused with
// a message in the player window.
//
// One per program run, made on first use of Window ▸ Tutorials and kept (showTutorials). Main
// thread.

#include "app/core/TutorialCatalogue.h"

#include <QMainWindow>
#include <QPointer>

#include <optional>
#include <vector>

class QLabel;
class QMediaPlayer;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QSlider;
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
    // The player window's message (a refused address); hidden while there is none.
    QLabel* playerMessage() const { return m_playerMessage; }

signals:
    // The selected video's address has been followed through its redirects: the player has its
    // source, or `playerMessage` says why it has none.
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
    // Follows `url` through its redirects and hands the address they end at to the current player.
    void resolveThenPlay(const QUrl& url);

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
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_probe;
};
