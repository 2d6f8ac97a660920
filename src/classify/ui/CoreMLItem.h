#pragma once
// CoreMLItem: one classified call in the multiple-calls window (515 × 192): its classifier image,
// a warning sign when the image quality was outside the band, and the six labels, the species
// labels coloured green where a pair agrees and teal where all four do. Clicking selects it (a red
// border) and its call in the document; its button deletes the call. The overview hands an item
// another position as it scrolls (setPosition, then showResults and showImage). Main thread.

#include "classify/CoreMLPerCallContainer.h"

#include <QColor>
#include <QFrame>

class QLabel;
class QPushButton;

class CoreMLItem : public QFrame {
    Q_OBJECT
public:
    static inline const QColor green {52, 199, 89};
    static inline const QColor teal {48, 176, 199};

    CoreMLItem(int position, QWidget* parent = nullptr);
    ~CoreMLItem() override;

    int position() const { return m_position; }
    void setPosition(int position) { m_position = position; }
    // Fills the warning sign, the labels and their colours; the picture comes apart (showImage).
    void showResults(const CoreMLPerCallContainer& container);
    // The call's classifier image as the item shows it (178 × 178); a null image empties the box.
    void showImage(const QImage& picture);
    bool hasImage() const { return m_hasImage; }
    // The size of the picture in the box, and the picture of a classifier image (any thread).
    static constexpr int pictureSize = 178;
    static QImage picture(const QImage& classifierImage);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QLabel* sonaView() const { return m_sonaView; }
    QLabel* warningSign() const { return m_warningSign; }
    QLabel* sonaGroup2Label() const { return m_labels[0]; }
    QLabel* sonaSpeciesAllLabel() const { return m_labels[1]; }
    QLabel* sonaSpeciesLabel() const { return m_labels[2]; }
    QLabel* tabGroupLabel() const { return m_labels[3]; }
    QLabel* tabSpeciesLabel() const { return m_labels[4]; }
    QLabel* tabMyotisLabel() const { return m_labels[5]; }
    QPushButton* deleteButton() const { return m_deleteButton; }

signals:
    void clicked(int position);
    void deleteRequested(int position);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int m_position;
    bool m_selected = false;
    bool m_styled = false;
    bool m_hasImage = false;
    QLabel* m_sonaView = nullptr;
    QLabel* m_warningSign = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_labels[6] {};
    QPushButton* m_deleteButton = nullptr;
};
