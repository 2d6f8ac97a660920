#pragma once
// The reference call menu: a tool button whose menu holds fixed items (no reference, another calls
// file, the download of the library) followed by one item per library folder, each with a submenu
// of the folder's reference files sorted by title. It only offers choices; its owner loads and draws
// references. It also runs the library download and rebuilds itself half a second after a download
// succeeded. Main thread.

#include "calls/ReferenceLibrary.h"

#include <QToolButton>

#include <optional>

class QMenu;
class ReferenceDownloader;

class ReferenceMenuButton : public QToolButton {
    Q_OBJECT
public:
    // The tag of the item that stands for no reference.
    static constexpr int kNoReferenceTag = 99;

    explicit ReferenceMenuButton(QWidget* parent = nullptr);
    ~ReferenceMenuButton() override;

    // The library listed; without one the menu holds only its fixed items.
    void setLibrary(std::optional<ReferenceLibrary> library);
    const std::optional<ReferenceLibrary>& library() const { return m_library; }
    // The archive's address (read from the settings by the owner).
    void setDownloadAddress(const QString& address) { m_downloadAddress = address; }
    ReferenceDownloader* downloader() const { return m_downloader; }

    // Rebuilds the library part of the menu.
    void buildReferenceMenu();

    QMenu* referenceMenu() const { return m_menu; }
    // Number of fixed items at the top of the menu.
    int initialItemCount() const { return m_initialItemCount; }
    // The tag of an item (0 when it has none), and the relative path a reference item stands for.
    static int tag(const QAction* action);
    static QString representedObject(const QAction* action);

    // Starts the library download (the fixed item does the same).
    void downloadReferences();

signals:
    // A library reference was chosen: its path below the library, with the extension.
    void referenceChosen(const QString& relativePath);
    // The item for no reference was chosen.
    void noReferenceChosen();
    // The item for another calls file was chosen.
    void otherFileChosen();
    // The library changed on disk and the menu was rebuilt.
    void libraryUpdated();

private:
    QMenu* m_menu = nullptr;
    int m_initialItemCount = 0;
    std::optional<ReferenceLibrary> m_library;
    QString m_downloadAddress;
    ReferenceDownloader* m_downloader = nullptr;
};
