#pragma once
// MultipleCallsWindow: the file overview of the species window: every classified call as an item,
// the file results by vote (image or measurement models, by the popup) and the report command.
// Owned by its NeuronalSpeciesID, which supplies the containers. Main thread.

#include <QWidget>

#include <array>
#include <vector>

class CoreMLItem;
class NeuronalSpeciesID;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;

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

private:
    NeuronalSpeciesID& m_owner;
    QComboBox* m_popup = nullptr;
    QLineEdit* m_fields[4] {};
    QPushButton* m_reportButton = nullptr;
    QWidget* m_grid = nullptr;
    QGridLayout* m_gridLayout = nullptr;
    std::vector<CoreMLItem*> m_items;
};
