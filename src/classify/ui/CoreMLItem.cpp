/*
 * Builds and refreshes the widget for one classified call. The constructor lays out the picture
 * box, the labels and the delete button once, and afterwards showResults, showImage and
 * setSelected change only what those widgets show. The widget can therefore be handed on to
 * another call, so each of the three has to overwrite what the previous call left. Clicks and
 * deletions are reported to the outside as the position held at that moment.
 */
#include "classify/ui/CoreMLItem.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>

CoreMLItem::CoreMLItem(int position, QWidget* parent)
    : QFrame(parent)
    , m_position(position)
{
    setObjectName(QStringLiteral("CoreMLItem"));
    setFixedSize(515, 192);
    setAutoFillBackground(true);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    m_sonaView = new QLabel(this);
    // Two pixels more than the picture, for the one-pixel border on either side: 178 + 2 = 180.
    m_sonaView->setFixedSize(pictureSize + 2, pictureSize + 2);
    m_sonaView->setStyleSheet(QStringLiteral("background: white; border: 1px solid gray;"));
    m_sonaView->setAlignment(Qt::AlignCenter);
    grid->addWidget(m_sonaView, 0, 0, 5, 1);
    m_warningSign = new QLabel(m_sonaView);
    m_warningSign->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(20, 20));
    // A child of the picture box outside any layout, so it is placed by hand: y = 180 - 24 = 156,
    // and the 20-pixel icon ends 4 pixels above the lower edge.
    m_warningSign->move(3, pictureSize + 2 - 24);
    m_warningSign->hide();

    m_title = new QLabel(this);
    grid->addWidget(m_title, 0, 1, 1, 2);
    auto* image = new QLabel(tr("Sonagram"), this);
    auto* tabular = new QLabel(tr("Measurements"), this);
    QFont bold = image->font();
    bold.setBold(true);
    image->setFont(bold);
    tabular->setFont(bold);
    grid->addWidget(image, 1, 1);
    grid->addWidget(tabular, 1, 2);
    for (int i = 0; i < 6; ++i) {
        m_labels[i] = new QLabel(this);
        m_labels[i]->setMinimumWidth(150);
        // Fills column by column: 0 to 2 go to column 1 and 3 to 5 to column 2, so label 4 lands
        // in row 3, column 2.
        grid->addWidget(m_labels[i], 2 + i % 3, 1 + i / 3);
    }
    m_deleteButton = new QPushButton(tr("Delete Call"), this);
    // The position is read when the button is clicked, not captured here, so it is right after
    // setPosition too.
    connect(
        m_deleteButton, &QPushButton::clicked, this, [this] { emit deleteRequested(m_position); });
    grid->addWidget(m_deleteButton, 5, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    setSelected(false);
}

CoreMLItem::~CoreMLItem()
{
    qInfo("Deinit CoreMLItem");
}

void CoreMLItem::showResults(const CoreMLPerCallContainer& c)
{
    m_title->setText(tr("Call %1").arg(c.call.callNumber));
    // The order must match m_labels: three image answers, then three measurement answers.
    const QString texts[6]
        = {c.genusSona, c.allSpeciesSona, c.speciesSona, c.genusTab, c.allSpeciesTab, c.speciesTab};
    for (int i = 0; i < 6; ++i)
        m_labels[i]->setText(texts[i]);
    const speciesid::ItemColours colours = speciesid::itemColours(c);
    const auto paint = [this](QLabel* label, speciesid::LabelColour colour) {
        QPalette p = label->palette();
        // Without a match the item's own text colour is set again, which removes the green or teal
        // of a call shown before.
        p.setColor(QPalette::WindowText,
            colour == speciesid::LabelColour::green      ? green
                : colour == speciesid::LabelColour::teal ? teal
                                                         : palette().color(QPalette::WindowText));
        label->setPalette(p);
    };
    paint(sonaSpeciesAllLabel(), colours.image);
    paint(sonaSpeciesLabel(), colours.image);
    paint(tabSpeciesLabel(), colours.tabular);
    paint(tabMyotisLabel(), colours.tabular);
    m_warningSign->setVisible(c.sonaQualityIssueDetected);
    m_warningSign->raise();
}

QImage CoreMLItem::picture(const QImage& classifierImage)
{
    // A null image stays null, which showImage takes as an empty box.
    if (classifierImage.isNull())
        return {};
    return classifierImage.scaled(
        pictureSize, pictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void CoreMLItem::showImage(const QImage& picture)
{
    m_hasImage = !picture.isNull();
    m_sonaView->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
}

void CoreMLItem::setSelected(bool selected)
{
    // A style sheet polishes the item and its labels again: only a change is worth that.
    if (m_styled && selected == m_selected)
        return;
    m_styled = true;
    m_selected = selected;
    // Both states have a border of the same width, so selecting an item does not shift its
    // contents.
    setStyleSheet(selected
            ? QStringLiteral("QFrame#CoreMLItem { border: 2px solid red; }")
            : QStringLiteral("QFrame#CoreMLItem { border: 2px solid transparent; }"));
}

void CoreMLItem::mousePressEvent(QMouseEvent* event)
{
    QFrame::mousePressEvent(event);
    emit clicked(m_position);
}
