#pragma once
// QZCallOverlay: the call overlay window of a sound document. Its large view draws a frequency grid
// (2 points per kHz) and, over it, the calls of a reference file, each laid out on the overlay grid
// (50 rows of 5 kHz, 120 columns of 0.5 ms, aligned at the call's end) with its cells in the
// reference colour at an opacity of their share of the call's points; the calls of one file are
// drawn over one another. A second view shows the grid of the frequency histograms. The reference
// pop-up offers "No Reference", a file dialog and the reference library; a button renews the
// library from the overlay archive.
//
// Made by the sound document for its "CallOverlay" child window. Main thread.

#include "framework/QZSubWindowController.h"
#include "inspect/core/CallOverlayGrid.h"

#include <QColor>
#include <QPointer>

#include <vector>

class QMessageBox;
class QToolButton;
class SettingsStore;
class QZCallHistoView;

class QZCallOverlay : public QZSubWindowController {
    Q_OBJECT
public:
    // The tag of the pop-up item that only clears the reference.
    static constexpr int kClearTag = 99;

    // `documentName` is the sound document's display name; `settings` holds the archive's host and
    // must outlive the window.
    QZCallOverlay(const QString& documentName, SettingsStore* settings, QWidget* parent = nullptr);
    ~QZCallOverlay() override;

    static QString windowTitleForDocumentDisplayName(const QString& displayName);

    QWidget* overlayView() const { return m_overlayView; }
    QZCallHistoView* histoView() const { return m_histoView; }
    QToolButton* referencePopup() const { return m_referencePopup; }
    int initialItemCount() const { return m_initialItemCount; }

    // The reference's calls as drawn, one grid per call with at least one counted point.
    const std::vector<calloverlay::Grid>& referenceGrids() const { return m_referenceGrids; }
    const QString& referenceTitle() const { return m_referenceTitle; }
    QColor referenceColor() const;

    void buildReferenceMenu();
    // The pop-up's fixed items: tag 99 clears the reference; the other asks for a file. Both remove
    // the shown reference first.
    void loadReferenceCalls(int tag);
    // A library item: shows `title` and draws the reference at `relativePath` below the library.
    void loadInternalReference(const QString& relativePath, const QString& title);
    // Draws the calls of the reference file at `path` (a file that is no calls file draws nothing).
    void loadReferenceFile(const QString& path);
    void clearReference();
    // Downloads the overlay archive into the reference library.
    void downloadReferences();
    QString referenceArchiveAddress() const;
    const QString& lastMessage() const { return m_lastMessage; }

    // The drawing of the two views (y down, the views' sizes).
    void drawOverlay(QPainter& painter, const QSize& size) const;
    void drawHistogram(QPainter& painter, const QSize& size) const;

    // Key events of the views; no key has a function of its own here.
    void keyDown(QKeyEvent* event);

private:
    void downloadFinished(bool ok, const QString& message);
    void showMessage(const QString& text);
    bool darkAppearance() const;

    SettingsStore* m_settings;
    QWidget* m_overlayView = nullptr;
    QZCallHistoView* m_histoView = nullptr;
    QToolButton* m_referencePopup = nullptr;
    QToolButton* m_downloadButton = nullptr;
    int m_initialItemCount = 0;
    std::vector<calloverlay::Grid> m_referenceGrids;
    QString m_referenceTitle;
    QPointer<QMessageBox> m_message;
    QString m_lastMessage;
    bool m_downloadRequested = false;
};

// The view of the histogram grid; it draws through its window.
class QZCallHistoView : public QWidget {
    Q_OBJECT
public:
    explicit QZCallHistoView(QZCallOverlay* controller, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {600, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QZCallOverlay* m_controller;
};
