#pragma once
// MultipleCallsWindow: the file overview of the species window: every classified call as an item,
// the file results by vote (image or measurement models, by the popup) and the report command.
// Owned by its NeuronalSpeciesID, which supplies the containers. Main thread.
//
// Only the rows in view exist as item widgets (CallItemsView), and only the items in view and a
// screen above and below them have their picture: it is made again from the sound in a job when an
// item comes near the view, and let go when it leaves, so that the window holds a few widgets and
// pictures whatever the number of calls.

#include "calls/CallMeasurements.h"
#include "framework/core/DocumentJobs.h"

#include <QTimer>
#include <QWidget>

#include <QImage>

#include <array>
#include <map>
#include <optional>
#include <vector>

class CallItemsView;
class CoreMLItem;
class NeuronalSpeciesID;
class QComboBox;
class QLineEdit;
class QPushButton;

class MultipleCallsWindow : public QWidget {
    Q_OBJECT
public:
    explicit MultipleCallsWindow(NeuronalSpeciesID& owner);

    // Lists the owner's containers anew. The call selected stays selected wherever the reload
    // puts it, and shows no border while the list holds it nowhere.
    void reload();
    void setFields(const std::array<QString, 4>& texts);
    // Selects the item at `position` and remembers its call.
    void markSelected(int position);

    QComboBox* fileResultsPopup() const { return m_popup; }
    QLineEdit* genusFirstResult() const { return m_fields[0]; }
    QLineEdit* genusSecondResult() const { return m_fields[1]; }
    QLineEdit* firstSpeciesResult() const { return m_fields[2]; }
    QLineEdit* secondSpeciesResult() const { return m_fields[3]; }
    QPushButton* reportButton() const { return m_reportButton; }
    // The number of items listed, the items on show (by position), and the item showing
    // `position` (null when it is not in view).
    int itemCount() const;
    std::vector<CoreMLItem*> items() const;
    CoreMLItem* item(int position) const;
    CallItemsView* itemsView() const { return m_view; }
    // Whether the picture of `position` is held, for an item that shows or may soon show it.
    bool holdsPicture(int position) const { return m_pictureCache.count(position) > 0; }
    // Whether pictures for the items near the view are still being made.
    bool makingPictures() const { return m_pictureTimer.isActive() || m_pictures.isRunning(); }

signals:
    // The window is being closed.
    void closing();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Fills an item with the container of its position and the picture held for it.
    void fillItem(CoreMLItem& item) const;
    // Makes the pictures of the items near the view and lets go of the others.
    void showPicturesNearView();
    // The position of the selected call in the owner's containers, if they hold it.
    std::optional<int> positionOfSelectedCall() const;

    NeuronalSpeciesID& m_owner;
    QComboBox* m_popup = nullptr;
    QLineEdit* m_fields[4] {};
    QPushButton* m_reportButton = nullptr;
    CallItemsView* m_view = nullptr;
    // The call of the item selected last; kept through reloads, while the call is away too (a
    // new run lists it again at its end).
    std::optional<CallMeasurements> m_selectedCall;
    std::map<int, QImage> m_pictureCache;
    QTimer m_pictureTimer;
    DocumentJobs m_pictureJobs {nullptr, 1};
    DocumentJobs::Slot m_pictures {m_pictureJobs};
};
