#pragma once
// SonagramMarkerList: the markers of a detail sonagram window beyond their drawing: the marker list
// popover (a table of comments and label corners, the comment of the selected marker, delete), the
// comment sheet of a new marker, keeping the markers on their samples when the picture is rendered
// anew, and marker list files.
//
// Owned by its QZSonagramWindow, whose `userMarkers` it edits. Main thread.

#include "detail/core/SonagramMarkerMath.h"
#include "framework/core/DocumentJobs.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <optional>
#include <vector>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QTableWidget;
class QToolButton;
class QWidget;
class QZSonagramWindow;

class SonagramMarkerList : public QObject {
    Q_OBJECT
public:
    explicit SonagramMarkerList(QZSonagramWindow* window);
    ~SonagramMarkerList() override;

    // The window's "Markers" button with the list and file commands.
    QToolButton* menuButton() const { return m_menuButton; }
    QWidget* markerPopover() const { return m_popover; }
    QTableWidget* markerTable() const { return m_table; }
    QLineEdit* markerField() const { return m_markerField; }
    QLabel* markerHelpField() const { return m_helpField; }
    QDialog* markerPanel() const { return m_panel; }
    QLineEdit* markerCommentField() const { return m_commentField; }

    void showMarkerPopover();
    void closeMarkerPopover();
    // The comment of the selected marker from markerField.
    void saveMarkerText();
    // Beeps without a selected marker.
    void deleteSelectedMarker();
    // The label corner (0 … 3) or side (1 = right) of the marker in `row`, or of the selected one.
    void updateAttachment(int row, int index);
    void updateOrientation(int row, int index);
    void reloadTable();

    // Asks for the comment of the marker just finished; the label goes to `pointer`.
    void beginComment(const QPointF& pointer);
    // Puts every marker on its samples for the picture on display: always with `force`, otherwise
    // when the FFT size, the overlap, the rendered range or the view size changed since the last
    // placement.
    void updateMarkerPositions(bool force);

    // Marker files. Without markers nothing is written (false, no error).
    bool writeMarkers(const QString& path, QString* error = nullptr) const;
    // Replaces the markers by the file's; a file that is no marker list changes nothing and the
    // error names it. A file from backgroundReadMinimumBytes on is read in a job behind a sheet:
    // true then, and a refusal shows once the read ends.
    bool readMarkers(const QString& path, QString* error = nullptr);
    static constexpr qint64 backgroundReadMinimumBytes = qint64(1) << 20;
    // The save panel's start: the document's folder and base name (empty for an unsaved one).
    QString suggestedPath() const;
    void saveMarkers();
    void loadMarkers();

signals:
    // The comment sheet has ended and the new marker's label is in place.
    void commentEnded();

private:
    void selectionChanged();
    void finishComment(const QPointF& pointer);
    int targetRow(int row) const;
    bool takeReadMarkers(const QString& path, std::optional<std::vector<SonagramMarker>> markers,
        QString reason, QString* error);

    QPointer<QZSonagramWindow> m_window;
    QToolButton* m_menuButton = nullptr;
    QWidget* m_popover = nullptr;
    QTableWidget* m_table = nullptr;
    QLineEdit* m_markerField = nullptr;
    QLabel* m_helpField = nullptr;
    QDialog* m_panel = nullptr;
    QLineEdit* m_commentField = nullptr;
    std::optional<markermath::Frame> m_placedFrame;
    QPointF m_commentPointer;
    // Last: a list read in the background ends before anything it could reach.
    DocumentJobs m_jobs;
    DocumentJobs::Slot m_markersJob {m_jobs};
};
