#pragma once
// MultipleCallsWindow: the file overview of the species window: every classified call as an item,
// the file results by vote (image or measurement models, by the popup) and the report command.
// Owned by its NeuronalSpeciesID, which supplies the containers. Main thread.
//
// Only the items in view and a screen above and below them hold their picture: it is made again
// from the sound in a job when an item comes near the view, and let go when it leaves, so that the
// window holds a few pictures whatever the number of calls.

#include "framework/core/DocumentJobs.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <vector>

class CoreMLItem;
class NeuronalSpeciesID;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;

class MultipleCallsWindow : public QWidget {
    Q_OBJECT
public:
    explicit MultipleCallsWindow(NeuronalSpeciesID& owner);

    // Builds the items anew from the owner's containers.
    void reload();
    void setFields(const std::array<QString, 4>& texts);
    void markSelected(int position);

    QComboBox* fileResultsPopup() const { return m_popup; }
    QLineEdit* genusFirstResult() const { return m_fields[0]; }
    QLineEdit* genusSecondResult() const { return m_fields[1]; }
    QLineEdit* firstSpeciesResult() const { return m_fields[2]; }
    QLineEdit* secondSpeciesResult() const { return m_fields[3]; }
    QPushButton* reportButton() const { return m_reportButton; }
    const std::vector<CoreMLItem*>& items() const { return m_items; }
    // Whether pictures for the items near the view are still being made.
    bool makingPictures() const { return m_pictureTimer.isActive() || m_pictures.isRunning(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Gives the items near the view their pictures and takes them from the others.
    void showPicturesNearView();

    NeuronalSpeciesID& m_owner;
    QComboBox* m_popup = nullptr;
    QLineEdit* m_fields[4] {};
    QPushButton* m_reportButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_grid = nullptr;
    QGridLayout* m_gridLayout = nullptr;
    std::vector<CoreMLItem*> m_items;
    QTimer m_pictureTimer;
    DocumentJobs m_pictureJobs {nullptr, 1};
    DocumentJobs::Slot m_pictures {m_pictureJobs};
};
