#pragma once
// QZCallOverlay: the call overlay window of a sound document. Its large view draws a frequency grid
// (2 points per kHz) and, over it, the calls of a reference file, each laid out on the overlay grid
// (50 rows of 5 kHz, 120 columns of 0.5 ms, aligned at the call's end) with its cells in the
// reference colour at an opacity of their share of the call's points; the calls of one file are
// drawn over one another. A second view shows the grid of the frequency histograms. The reference
// pop-up offers no reference, another calls file, the download of the overlay archive into the
// reference library, and the library's references.
//
// Made by the sound document for its "CallOverlay" child window. Main thread.

#include "calls/CallDensityGrid.h"
#include "calls/ReferenceLibrary.h"
#include "calls/ui/CallOverlayProtocol.h"
#include "framework/QZSubWindowController.h"

#include <QColor>
#include <QPointer>

#include <vector>

class QMessageBox;
class QZCallHistoView;
class QZCallOverlayView;
class ReferenceMenuButton;
class SettingsStore;

class QZCallOverlay : public QZSubWindowController, public CallOverlayProtocol {
    Q_OBJECT
public:
    // `documentName` is the sound document's display name; `settings` holds the archive's host and
    // must outlive the window.
    QZCallOverlay(const QString& documentName, SettingsStore* settings, QWidget* parent = nullptr);
    ~QZCallOverlay() override;

    static QString windowTitleForDocumentDisplayName(const QString& displayName);

    QZCallOverlayView* overlayView() const { return m_overlayView; }
    QZCallHistoView* histoView() const { return m_histoView; }
    ReferenceMenuButton* referencePopup() const { return m_referenceButton; }

    // The library the pop-up lists and loads from (none at first: only the fixed items).
    void setReferenceLibrary(std::optional<ReferenceLibrary> library);

    // The reference's calls as drawn, the counted cells of each call.
    const std::vector<std::vector<calldensity::Cell>>& referenceCalls() const { return m_referenceCalls; }
    const QString& referenceTitle() const { return m_referenceTitle; }
    QColor referenceColor() const;

    // The pop-up's fixed items, each removing the shown reference first: no reference (also clears
    // the title) and another calls file (asks for it).
    void clearReference();
    void loadOtherReferenceFile();
    // A library item: shows its title and draws the reference at `relativePath` below the library.
    void loadInternalReference(const QString& relativePath);
    // Draws the calls of the reference file at `path` (a file that is no calls file draws nothing).
    void loadReferenceFile(const QString& path);
    // The overlay archive's address: "/Sonvexa/RefObjects.zip" on the reference library's host.
    QString referenceArchiveAddress() const;
    const QString& lastMessage() const { return m_lastMessage; }

    // The drawing of the two views (y down, the views' sizes).
    void drawOverlay(QPainter& painter, const QSize& size) const;
    void drawHistogram(QPainter& painter, const QSize& size) const;

    // Key events of the overlay view; no key has a function of its own here.
    void keyDown(QKeyEvent* event) override;

private:
    void removeReference();
    void showMessage(const QString& text);
    bool darkAppearance() const;

    SettingsStore* m_settings;
    QZCallOverlayView* m_overlayView = nullptr;
    QZCallHistoView* m_histoView = nullptr;
    ReferenceMenuButton* m_referenceButton = nullptr;
    std::vector<std::vector<calldensity::Cell>> m_referenceCalls;
    QString m_referenceTitle;
    QPointer<QMessageBox> m_message;
    QString m_lastMessage;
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
