#pragma once
// The catalogue of instruction videos: two topic groups with their videos, each video an address
// on the tutorial server. Plain values, any thread.

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

// One row of the catalogue: a topic group (with its videos as children) or a video.
struct OutlineItem {
    QString name;
    bool isSection = false;
    QString summary;
    std::optional<QUrl> contentURL; // none for a group
    std::vector<OutlineItem> children; // empty for a video
};

namespace tutorialcatalogue {

// The server the videos stream from when the setting holds no usable address.
QString defaultServerAddress();

// The groups with their videos, in list order; each video's address is `serverAddress` followed by
// its path ("/tutorials/…m4v").
std::vector<OutlineItem> build(const QUrl& serverAddress);

// `serverAddress` (no trailing slash) followed by `path`.
QUrl videoAddress(const QUrl& serverAddress, const QString& path);

} // namespace tutorialcatalogue
