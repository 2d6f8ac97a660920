#pragma once
// The window of a calls document: the call table beside the drawing area (overlay display, with the
// call view laid over its centre when switched in), the display switch, the reference menu and the
// delete button, and a small menu bar. It only lays out and forwards; the document wires the
// widgets to its model and actions. Owned by its document; main thread.

#include <QMainWindow>
#include <QPointer>

class CallsOverlayDisplay;
class QAbstractButton;
class QButtonGroup;
class QPushButton;
class QTableView;
class QZCallsCallViewController;
class QZCallsDocument;
class ReferenceMenuButton;

class CallsDocumentWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit CallsDocumentWindow(QZCallsDocument& document);

    QTableView* callTable() const { return m_callTable; }
    CallsOverlayDisplay* overlayView() const { return m_overlayView; }
    QZCallsCallViewController* callView() const { return m_callView; }
    ReferenceMenuButton* referencePopup() const { return m_referencePopup; }
    QPushButton* deleteButton() const { return m_deleteButton; }
    // The display switch: segment 0 the overlay display, 1 the call view.
    int selectedSegment() const;
    void setSelectedSegment(int segment);
    QAbstractButton* segmentButton(int segment) const;

    // Shows or hides the call view over the centre of the overlay display.
    void setCallViewShown(bool shown);
    bool isCallViewShown() const;

signals:
    // The user clicked a segment of the display switch.
    void displaySwitched(int segment);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void placeCallView();

    QZCallsDocument& m_document;
    QTableView* m_callTable = nullptr;
    CallsOverlayDisplay* m_overlayView = nullptr;
    QZCallsCallViewController* m_callView = nullptr;
    ReferenceMenuButton* m_referencePopup = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QButtonGroup* m_displaySwitch = nullptr;
};
