#pragma once
// BrowserListModel: the browser grid's model over the shown entries of a FolderList, one row per
// recording. It keeps the item previews by path and asks its PreviewJobs for the ones not rendered
// yet when a row is first shown, so an image always lands on the entry it was rendered for, however
// the view reuses its items. Main thread.

#include "browser/core/FolderList.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>

class PreviewJobs;

class BrowserListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { FileNameRole = Qt::UserRole + 1, SpeciesRole, DateRole, PathRole, PreviewRole };

    BrowserListModel(const FolderList& list, PreviewJobs& jobs, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The list changed (scan, sort, filter): the view reloads.
    void reload();
    // A new folder: the previews of the old one are dropped and their jobs cancelled.
    void clearPreviews();

    bool hasPreview(const QString& path) const { return m_previews.contains(path); }

private:
    void previewReady(const QString& path, const QImage& image);
    const FileListEntry* entry(int row) const;

    const FolderList& m_list;
    PreviewJobs& m_jobs;
    QHash<QString, QImage> m_previews;
};
