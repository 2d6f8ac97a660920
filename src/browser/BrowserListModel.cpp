/*
 * Serves the entries of a FolderList as rows and caches their previews by path. A request for a
 * missing preview returns nothing and queues a job; when the job reports back, the image is stored
 * and the matching row announces a change, which makes the view ask again. The list is only
 * referenced, so whoever changes it has to call reload.
 */
#include "browser/BrowserListModel.h"

#include "browser/core/PreviewJobs.h"

BrowserListModel::BrowserListModel(const FolderList& list, PreviewJobs& jobs, QObject* parent)
    : QAbstractListModel(parent)
    , m_list(list)
    , m_jobs(jobs)
{
    connect(&m_jobs, &PreviewJobs::previewReady, this, &BrowserListModel::previewReady);
}

const FileListEntry* BrowserListModel::entry(int row) const
{
    const auto& files = m_list.audioFiles();
    if (!files || row < 0 || size_t(row) >= files->size())
        return nullptr;
    return &(*files)[size_t(row)];
}

int BrowserListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a child level, which a flat list does not have.
    if (parent.isValid() || !m_list.audioFiles())
        return 0;
    return int(m_list.audioFiles()->size());
}

QVariant BrowserListModel::data(const QModelIndex& index, int role) const
{
    const FileListEntry* e = entry(index.row());
    if (!e)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case FileNameRole:
        return e->filename;
    case SpeciesRole:
        return e->species;
    case DateRole:
        return e->filedate;
    case PathRole:
        return e->url;
    case PreviewRole: {
        const auto it = m_previews.constFind(e->url);
        if (it != m_previews.constEnd())
            return *it;
        // Asked for when the row is first drawn; the job renders off the main thread.
        m_jobs.request(e->url);
        return {};
    }
    default:
        return {};
    }
}

void BrowserListModel::reload()
{
    // The entries live in the FolderList, so an empty reset is enough to make the view read them
    // again.
    beginResetModel();
    endResetModel();
}

void BrowserListModel::clearPreviews()
{
    m_jobs.newGeneration();
    m_previews.clear();
}

void BrowserListModel::previewReady(const QString& path, const QImage& image)
{
    // Stored before the row is looked up, so an image for a recording the filter hides is ready
    // when it shows again.
    m_previews.insert(path, image);
    const auto& files = m_list.audioFiles();
    if (!files)
        return;
    for (size_t row = 0; row < files->size(); ++row) {
        if ((*files)[row].url == path) {
            const QModelIndex i = index(int(row));
            emit dataChanged(i, i, {PreviewRole});
        }
    }
}
