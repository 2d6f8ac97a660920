/*
 * Lists tutorials by topic and downloads a chosen video into a temporary file, which a media
 * player then plays. Selecting a row stores its address; the start button opens or reuses the
 * player window, replaces the media player and begins the download. The player gets the file once
 * it is complete and flushed. Redirects, declared length and received bytes are checked on the
 * way, and a failed check ends the download with a message. releaseVideo() is the shared cleanup
 * for a new start, a failure, a closed player window and destruction; it stops the reply and the
 * player before the file goes.
 */
#include "app/VideoTutorialsPlayer.h"

#include "calls/ui/CappedDownload.h"
#include "calls/ui/ReferenceDownloader.h"
#include "framework/WindowPlacement.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMediaPlayer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTemporaryFile>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <algorithm>
#include <limits>
#include <memory>

namespace {
// Each row stores two indexes into m_dataArray: its group, and its place in that group, or -1 for
// the group's own row. windowDidLoad() writes them and itemOf() reads them.
constexpr int kGroupRole = Qt::UserRole;
constexpr int kChildRole = Qt::UserRole + 1;

// The one tutorial window of the program, kept until the application object goes.
QPointer<VideoTutorialsPlayer>& sharedWindow()
{
    // The QPointer clears itself when the window is deleted, so showTutorials() can tell that it
    // must build a new one.
    static QPointer<VideoTutorialsPlayer> window;
    return window;
}

QLabel* wrappingLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
} // namespace

// The whole widget tree is built before the list is filled, because the selection handler writes
// to the labels, the pages and the button.
VideoTutorialsPlayer::VideoTutorialsPlayer(SettingsStore& store, QWidget* parent)
    : QMainWindow(parent)
    , m_store(store)
{
    setWindowTitle(tr("Tutorials"));
    resize(820, 460);

    auto* split = new QSplitter(Qt::Horizontal, this);
    m_videoSourceList = new QTreeWidget(split);
    m_videoSourceList->setHeaderHidden(true);
    m_videoSourceList->setColumnCount(1);
    m_videoSourceList->setMinimumWidth(220);
    m_videoSourceList->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_videoSourceList, &QTreeWidget::itemSelectionChanged, this,
        &VideoTutorialsPlayer::outlineViewSelectionDidChange);

    auto* content = new QWidget(split);
    content->setMinimumWidth(500);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(18, 16, 18, 16);
    m_detailsTabLabel = new QLabel(content);
    QFont heading = m_detailsTabLabel->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.15);
    m_detailsTabLabel->setFont(heading);
    layout->addWidget(m_detailsTabLabel);

    // The order in which pages are added matters: outlineViewSelectionDidChange() picks them by
    // number, 0 for no selection, 1 for a topic and 2 for a tutorial.
    m_selectionTab = new QStackedWidget(content);
    auto* none = new QLabel(tr("Select a topic or a tutorial on the left."), m_selectionTab);
    none->setAlignment(Qt::AlignCenter);
    none->setEnabled(false);
    m_selectionTab->addWidget(none);

    auto* topicPage = new QWidget(m_selectionTab);
    auto* topicLayout = new QVBoxLayout(topicPage);
    topicLayout->setContentsMargins(0, 8, 0, 0);
    m_topicSummaryField = wrappingLabel(topicPage);
    topicLayout->addWidget(m_topicSummaryField);
    topicLayout->addStretch(1);
    m_selectionTab->addWidget(topicPage);

    auto* videoPage = new QWidget(m_selectionTab);
    auto* videoLayout = new QVBoxLayout(videoPage);
    videoLayout->setContentsMargins(0, 8, 0, 0);
    m_tutorialSummaryField = wrappingLabel(videoPage);
    videoLayout->addWidget(m_tutorialSummaryField);
    videoLayout->addStretch(1);
    auto* startRow = new QHBoxLayout;
    m_startVideoText = new QLabel(tr("The video streams from the tutorial server."), videoPage);
    m_startVideoButton = new QPushButton(tr("Start Video"), videoPage);
    m_startVideoButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    connect(
        m_startVideoButton, &QPushButton::clicked, this, &VideoTutorialsPlayer::startVideoPlayer);
    startRow->addWidget(m_startVideoText, 1);
    startRow->addWidget(m_startVideoButton);
    videoLayout->addLayout(startRow);
    m_selectionTab->addWidget(videoPage);
    layout->addWidget(m_selectionTab, 1);

    split->addWidget(m_videoSourceList);
    split->addWidget(content);
    // Extra width goes to the details; the list keeps its own when the window grows.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    setCentralWidget(split);

    windowDidLoad();
    // A fresh tree has no selection and so sends no change signal; this call sets up the empty
    // page.
    outlineViewSelectionDidChange();
}

// This also cuts the connections of a running download, so its handlers cannot reach a window that
// is being destroyed.
VideoTutorialsPlayer::~VideoTutorialsPlayer()
{
    // The player lets go of the file before it is deleted.
    releaseVideo();
}

VideoTutorialsPlayer* VideoTutorialsPlayer::showTutorials()
{
    QPointer<VideoTutorialsPlayer>& window = sharedWindow();
    if (!window) {
        window = new VideoTutorialsPlayer(SettingsStore::standard());
        // Closing just hides the window, and the next showTutorials() brings back the same one
        // with its selection.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // The window has no parent to delete it. It is scheduled for deletion as the program
        // quits, since a widget must not outlive the application object.
        QObject::connect(
            qApp, &QCoreApplication::aboutToQuit, window.data(), &QObject::deleteLater);
    }
    windowplacement::showOnScreen(window, QApplication::activeWindow());
    window->activateWindow();
    return window;
}

// Null before the first showTutorials() and after the window has been deleted.
VideoTutorialsPlayer* VideoTutorialsPlayer::existing()
{
    return sharedWindow();
}

// A stored address is used when it passes checkedUrl(). A missing or blank one, such as three
// spaces, falls back to the default silently, and a refused one does so with a warning.
QUrl VideoTutorialsPlayer::serverAddress(const SettingsStore& store)
{
    const std::optional<QString> setting
        = store.stringValue(QLatin1String(SettingsKey::TutorialServerAddress));
    if (setting && !setting->trimmed().isEmpty()) {
        QString error;
        if (const std::optional<QUrl> url = ReferenceDownloader::checkedUrl(*setting, &error))
            return *url;
        qWarning("Tutorial server address \"%s\" refused: not a secure web address",
            qPrintable(*setting));
    }
    return QUrl(tutorialcatalogue::defaultServerAddress());
}

void VideoTutorialsPlayer::windowDidLoad()
{
    // The rows hold indexes into this array, so the array and the tree are rebuilt together.
    m_dataArray = tutorialcatalogue::build(serverAddress(m_store));
    m_videoSourceList->clear();
    for (size_t g = 0; g < m_dataArray.size(); ++g) {
        const OutlineItem& group = m_dataArray[g];
        auto* header = new QTreeWidgetItem(m_videoSourceList, {group.name});
        QFont bold = header->font(0);
        bold.setBold(true);
        header->setFont(0, bold);
        // For example, the header of the second group stores (1, -1) and its third tutorial stores
        // (1, 2).
        header->setData(0, kGroupRole, int(g));
        header->setData(0, kChildRole, -1);
        for (size_t c = 0; c < group.children.size(); ++c) {
            auto* row = new QTreeWidgetItem(header, {group.children[c].name});
            row->setData(0, kGroupRole, int(g));
            row->setData(0, kChildRole, int(c));
        }
    }
    // The second group first, then the first: both show their videos.
    if (QTreeWidgetItem* second = m_videoSourceList->topLevelItem(1))
        second->setExpanded(true);
    // Either lookup gives null when the catalogue has fewer groups, hence the tests.
    if (QTreeWidgetItem* first = m_videoSourceList->topLevelItem(0))
        first->setExpanded(true);
}

// The result points into m_dataArray and holds until windowDidLoad() rebuilds it. A null row or an
// index out of range gives null; (1, -1) gives the second group itself.
const OutlineItem* VideoTutorialsPlayer::itemOf(const QTreeWidgetItem* row) const
{
    if (!row)
        return nullptr;
    const int g = row->data(0, kGroupRole).toInt();
    const int c = row->data(0, kChildRole).toInt();
    if (g < 0 || size_t(g) >= m_dataArray.size())
        return nullptr;
    const OutlineItem& group = m_dataArray[size_t(g)];
    if (c < 0)
        return &group;
    return size_t(c) < group.children.size() ? &group.children[size_t(c)] : nullptr;
}

void VideoTutorialsPlayer::outlineViewSelectionDidChange()
{
    // Cleared first, so that no earlier video can be started from the empty page or a topic page.
    m_selectedContentURL.reset();
    const QList<QTreeWidgetItem*> rows = m_videoSourceList->selectedItems();
    const OutlineItem* item = rows.isEmpty() ? nullptr : itemOf(rows.first());
    if (!item) {
        m_detailsTabLabel->hide();
        m_selectionTab->setCurrentIndex(0);
        return;
    }
    if (item->isSection) {
        m_detailsTabLabel->setText(tr("Details for selected topic"));
        m_detailsTabLabel->show();
        m_topicSummaryField->setText(item->summary);
        m_selectionTab->setCurrentIndex(1);
        return;
    }
    m_detailsTabLabel->setText(tr("Details for selected tutorial"));
    m_detailsTabLabel->show();
    m_tutorialSummaryField->setText(item->summary);
    // A tutorial without an address still shows its summary, but the button and its text are
    // hidden.
    m_selectedContentURL = item->contentURL;
    const bool hasAddress = m_selectedContentURL.has_value();
    m_startVideoButton->setEnabled(hasAddress);
    m_startVideoButton->setVisible(hasAddress);
    m_startVideoText->setVisible(hasAddress);
    m_selectionTab->setCurrentIndex(2);
}

// Runs when the first video is started; later videos reuse the window. As a child with the
// Qt::Window flag it stands on its own on the desktop, yet is deleted together with the tutorial
// window.
void VideoTutorialsPlayer::makePlayerWindow()
{
    auto* window = new QWidget(this, Qt::Window);
    // A close must leave the window alive for reuse; eventFilter() uses that moment to drop the
    // video.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->resize(800, 500);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 6);
    m_videoPlayer = new QVideoWidget(window);
    m_videoPlayer->setMinimumSize(320, 180);
    layout->addWidget(m_videoPlayer, 1);

    // The player's own controls: play or pause, and the position.
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(8, 0, 8, 0);
    m_playButton = new QPushButton(window);
    m_playButton->setObjectName(QStringLiteral("playButton"));
    m_positionSlider = new QSlider(Qt::Horizontal, window);
    // An empty range leaves nothing to drag until the duration is known.
    m_positionSlider->setRange(0, 0);
    m_playerMessage = new QLabel(window);
    m_playerMessage->setWordWrap(true);
    m_playerMessage->hide();
    // Inserted at 0, with the progress bar at 1 below, so both lie above the video that was added
    // earlier.
    layout->insertWidget(0, m_playerMessage);
    m_downloadProgress = new QProgressBar(window);
    m_downloadProgress->setFormat(tr("Downloading the video … %p%"));
    m_downloadProgress->hide();
    layout->insertWidget(1, m_downloadProgress);
    controls->addWidget(m_playButton);
    controls->addWidget(m_positionSlider, 1);
    layout->addLayout(controls);
    // The player is looked up at each click because startVideoPlayer() replaces it for every
    // video.
    connect(m_playButton, &QPushButton::clicked, this, [this]() {
        if (!m_mediaPlayer)
            return;
        if (m_mediaPlayer->playbackState() == QMediaPlayer::PlayingState)
            m_mediaPlayer->pause();
        else
            m_mediaPlayer->play();
    });
    // `sliderMoved` comes from dragging and not from setValue(), so the position updates during
    // playback do not cause seeks.
    connect(m_positionSlider, &QSlider::sliderMoved, this, [this](int ms) {
        if (m_mediaPlayer)
            m_mediaPlayer->setPosition(ms);
    });
    m_videoPlayerWindow = window;
    window->installEventFilter(this);
}

bool VideoTutorialsPlayer::eventFilter(QObject* watched, QEvent* event)
{
    // A closed player window keeps no download and no file behind.
    if (watched == m_videoPlayerWindow && event->type() == QEvent::Close)
        releaseVideo();
    // The close event is passed on, so the window still closes after the cleanup.
    return QMainWindow::eventFilter(watched, event);
}

void VideoTutorialsPlayer::releaseVideo()
{
    if (m_download) {
        // Disconnected before the abort, because abort() emits `finished` and its handler would
        // otherwise report a failure and call back into this method.
        m_download->disconnect(this);
        m_download->abort();
        m_download->deleteLater();
    }
    if (m_mediaPlayer) {
        // The player is stopped and its source emptied before the file is reset, so it no longer
        // has the file open when the temporary file is removed.
        m_mediaPlayer->stop();
        m_mediaPlayer->setSource(QUrl());
    }
    m_videoFile.reset();
    // The bar exists from makePlayerWindow() on, while the destructor can get here without a video
    // ever having been started.
    if (m_downloadProgress)
        m_downloadProgress->hide();
}

void VideoTutorialsPlayer::startVideoPlayer()
{
    if (!m_selectedContentURL)
        return;
    // The window must exist before the rest runs, since the code below uses its message, slider
    // and video view.
    if (!m_videoPlayerWindow)
        makePlayerWindow();
    m_videoPlayerWindow->setWindowTitle(tr("Tutorial: %1").arg(m_selectedContentURL->fileName()));

    // A new player for every video; the window and its view stay.
    releaseVideo();
    if (m_mediaPlayer) {
        // The old player is deleted later, so its connections are cut now; a late signal from it
        // would otherwise change the controls of the new video.
        m_mediaPlayer->disconnect(this);
        m_mediaPlayer->stop();
        m_mediaPlayer->deleteLater();
    }
    m_mediaPlayer = new QMediaPlayer(this);
    // The audio output is a child of the player and goes with it.
    m_mediaPlayer->setAudioOutput(new QAudioOutput(m_mediaPlayer));
    m_mediaPlayer->setVideoOutput(m_videoPlayer);
    connect(m_mediaPlayer, &QMediaPlayer::playbackStateChanged, this,
        &VideoTutorialsPlayer::updatePlayerControls);
    connect(m_mediaPlayer, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        // Times are 64-bit milliseconds and the slider takes an int, so longer values are capped.
        // A video of 90 seconds gives a range of 0 to 90000.
        m_positionSlider->setRange(0, int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    });
    connect(m_mediaPlayer, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        // While the user holds the handle, playback does not pull it away.
        if (!m_positionSlider->isSliderDown())
            m_positionSlider->setValue(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    });
    // A video that cannot load says why instead of leaving the pane black.
    connect(m_mediaPlayer, &QMediaPlayer::errorOccurred, this,
        [this](QMediaPlayer::Error error, const QString& text) {
            if (error == QMediaPlayer::NoError)
                return;
            m_playerMessage->setText(tr("The video could not be played: %1")
                                         .arg(text.isEmpty() ? tr("the player gave no reason") : text));
            m_playerMessage->show();
        });
    // The old message is hidden before the download starts, because downloadThenPlay() can fail at
    // once and show a new one that must stay.
    m_playerMessage->hide();
    downloadThenPlay(*m_selectedContentURL);
    m_positionSlider->setRange(0, 0);
    updatePlayerControls();

    windowplacement::showOnScreen(m_videoPlayerWindow, this);
    m_videoPlayerWindow->activateWindow();
}

// Returns as soon as the request is running; the handlers below do the rest. Setting the player's
// source happens at the very end, in `finished`.
void VideoTutorialsPlayer::downloadThenPlay(const QUrl& url)
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    // Remembers which player this download is for, so that `finished` can tell whether it has been
    // replaced or deleted.
    const QPointer<QMediaPlayer> player = m_mediaPlayer;
    // Ends the attempt: the reply is cut off and the file removed before the message appears.
    // Callers build their text beforehand, as it may come from the reply or from m_videoFile. They
    // must return right after, since m_videoFile is then null.
    const auto fail = [this](const QString& message) {
        releaseVideo();
        m_playerMessage->setText(message);
        m_playerMessage->show();
        emit videoAddressSettled();
    };
    // The file keeps the video's extension: the backend may go by it.
    const QString suffix = QFileInfo(url.path()).suffix();
    // The X's become a unique part, so an address ending in "intro.mp4" gives a name like
    // "sonvexa-tutorial-Ab12Cd.mp4". An address without an extension gives a name without one.
    auto file = std::make_unique<QTemporaryFile>(
        QDir::temp().filePath(QStringLiteral("sonvexa-tutorial-XXXXXX")
            + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix)));
    if (!file->open()) {
        fail(tr("The video could not be downloaded: %1").arg(file->errorString()));
        return;
    }
    // Held by the window from here on, so that releaseVideo() can remove it at whatever stage the
    // download stops.
    m_videoFile = std::move(file);

    QNetworkRequest request(url);
    // Every redirect is judged before it is followed; the player gets only the bytes of this
    // request, never an address to fetch (and redirect) again on its own.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // After 30 seconds without data the reply ends with an error, which `finished` reports.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = m_network->get(request);
    // The bytes are counted and stored as they arrive, with the cap on what has arrived; the
    // network layer holds no more than a block of them meanwhile.
    auto download = std::make_shared<CappedDownload>(m_maxDownloadBytes);
    CappedDownload::limitBuffer(*reply);
    m_download = reply;
    // A range of 0 to 0 makes the bar show activity without a percentage until the total length is
    // known.
    m_downloadProgress->setRange(0, 0);
    m_downloadProgress->setValue(0);
    m_downloadProgress->show();

    // The reply already names the new address when it asks: remember where each hop starts.
    auto current = std::make_shared<QUrl>(url);
    connect(reply, &QNetworkReply::redirected, this,
        [this, reply, current, download, fail](const QUrl& to) {
            // A relative target is resolved against the current hop, and an accepted one becomes
            // the base for judging the next.
            const QUrl next = current->resolved(to);
            if (!ReferenceDownloader::redirectAllowed(*current, next)) {
                fail(tr("The video was not opened: its server sent it on to an address that is "
                        "not secure."));
                return;
            }
            *current = next;
            // Only the bytes of the address that is followed count.
            download->restart();
            // Whatever the redirecting answer left in the file is dropped. Resizing does not move
            // the write position to the start, so without the seek the next bytes could leave a
            // gap.
            m_videoFile->resize(0);
            m_videoFile->seek(0);
            // Under the user-verified policy the reply waits for this signal before it follows the
            // redirect.
            emit reply->redirectAllowed();
        });
    const QString tooLarge
        = tr("The video “%1” could not be downloaded: it is larger than %2.")
              .arg(url.fileName(), QLocale().formattedDataSize(m_maxDownloadBytes));
    // A declared length past the cap stops the download before its body arrives.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, download, tooLarge, fail] {
        if (download->declaresTooMuch(*reply))
            fail(tooLarge);
    });
    // Stores what has arrived; false after `fail` was called (the reply is then gone).
    const auto store = [this, reply, download, tooLarge, fail]() {
        // `Stored` lets the download go on. The other outcomes call `fail` and return false, after
        // which neither the reply nor the file may be used.
        switch (download->store(*reply, *m_videoFile)) {
        case CappedDownload::Outcome::Stored:
            return true;
        case CappedDownload::Outcome::TooLarge:
            // Without a declared length, or past a false one, the bytes themselves are counted.
            fail(tooLarge);
            return false;
        case CappedDownload::Outcome::NotStored:
            break;
        }
        fail(tr("The video could not be downloaded: %1").arg(m_videoFile->errorString()));
        return false;
    };
    // The result can be ignored: on false, `fail` has already disconnected the reply, so no
    // further data arrives here.
    connect(reply, &QNetworkReply::readyRead, this, [store] { store(); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (total <= 0)
            return; // no length known: the bar stays busy
        // The bar counts in thousandths, which keeps large byte counts out of its int range: 3 of
        // 12 million bytes gives 250. The cap holds it at 1000 if more arrives than was announced.
        m_downloadProgress->setRange(0, 1000);
        m_downloadProgress->setValue(int(std::min<qint64>(1000, received * 1000 / total)));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, player, store, fail] {
        // The reply's work is done, so its remaining signals are cut before the checks, and
        // deletion waits until this handler has returned.
        reply->disconnect(this);
        reply->deleteLater();
        // With no HTTP status the value is 0, which the range test below turns into a failure.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError) {
            fail(tr("The video could not be downloaded: %1").arg(reply->errorString()));
            return;
        }
        // An answer can arrive without a network error and still not be a video; a status outside
        // 200 to 299 is refused.
        if (status < 200 || status >= 300) {
            fail(tr("The video could not be downloaded: the server answered %1.").arg(status));
            return;
        }
        // Takes the bytes that are still waiting in the reply. On false, `fail` has already shown
        // the reason and emitted the signal.
        if (!store())
            return;
        // The player opens the file by name, so bytes still in the write buffer must reach it
        // first.
        if (!m_videoFile->flush()) {
            fail(tr("The video could not be downloaded: %1").arg(m_videoFile->errorString()));
            return;
        }
        m_downloadProgress->hide();
        // A player that has been deleted or replaced meanwhile does not get this file.
        if (player && player == m_mediaPlayer)
            player->setSource(QUrl::fromLocalFile(m_videoFile->fileName()));
        // Success ends with the same signal that `fail` emits, so a listener learns of the end of
        // the attempt either way.
        emit videoAddressSettled();
    });
}

// Empty before the first download and after releaseVideo(); during a download it names the file
// still being written.
QString VideoTutorialsPlayer::videoFileName() const
{
    return m_videoFile ? m_videoFile->fileName() : QString();
}

// Called at each start and on each change of playback state. A paused, stopped or missing player
// shows the play icon.
void VideoTutorialsPlayer::updatePlayerControls()
{
    const bool playing
        = m_mediaPlayer && m_mediaPlayer->playbackState() == QMediaPlayer::PlayingState;
    m_playButton->setIcon(
        style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    m_playButton->setToolTip(playing ? tr("Pause") : tr("Play"));
}
