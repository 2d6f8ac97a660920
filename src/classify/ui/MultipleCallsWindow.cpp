#include "classify/ui/MultipleCallsWindow.h"

#include "classify/ui/CoreMLItem.h"
#include "classify/ui/NeuronalSpeciesID.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

MultipleCallsWindow::MultipleCallsWindow(NeuronalSpeciesID& owner)
    : QWidget(&owner, Qt::Window)
    , m_owner(owner)
{
    setWindowTitle(owner.documentDisplayName() + tr(" - file overview", "file overview window title"));
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* form = new QFormLayout;
    m_popup = new QComboBox(this);
    m_popup->addItems({tr("Sonagram classification"), tr("Measurement classification")});
    connect(m_popup, &QComboBox::activated, &owner, &NeuronalSpeciesID::combineResults);
    form->addRow(tr("File results:"), m_popup);
    const QString titles[4] = {tr("Group:"), tr("Second group:"), tr("Species:"), tr("Second species:")};
    for (int i = 0; i < 4; ++i) {
        m_fields[i] = new QLineEdit(this);
        m_fields[i]->setReadOnly(true);
        m_fields[i]->setMinimumWidth(320);
        form->addRow(titles[i], m_fields[i]);
    }
    head->addLayout(form);
    head->addStretch(1);
    m_reportButton = new QPushButton(tr("Create Report…"), this);
    connect(m_reportButton, &QPushButton::clicked, &owner, &NeuronalSpeciesID::generatePDF);
    head->addWidget(m_reportButton, 0, Qt::AlignBottom);
    layout->addLayout(head);

    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setWidgetResizable(true);
    m_grid = new QWidget(scroll);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(20, 10, 20, 10);
    m_gridLayout->setHorizontalSpacing(20);
    m_gridLayout->setVerticalSpacing(20);
    m_gridLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(m_grid);
    layout->addWidget(scroll, 1);
    resize(2 * 515 + 3 * 20 + 30, 700);

    m_pictureTimer.setSingleShot(true);
    m_pictureTimer.setInterval(0);
    connect(&m_pictureTimer, &QTimer::timeout, this, &MultipleCallsWindow::showPicturesNearView);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, &m_pictureTimer,
        qOverload<>(&QTimer::start));
}

void MultipleCallsWindow::reload()
{
    for (CoreMLItem* item : m_items)
        delete item;
    m_items.clear();
    const int count = m_owner.itemCount();
    const auto& containers = m_owner.perCallData();
    for (int i = 0; i < count && i < int(containers.size()); ++i) {
        auto* item = new CoreMLItem(i, m_grid);
        item->showResults(containers[size_t(i)]);
        connect(item, &CoreMLItem::clicked, this, [this](int position) {
            markSelected(position);
            m_owner.selectItem(position);
        });
        // Queued: the item is deleted by the reload that follows the deletion.
        connect(item, &CoreMLItem::deleteRequested, &m_owner, &NeuronalSpeciesID::deleteItem, Qt::QueuedConnection);
        m_gridLayout->addWidget(item, i / 2, i % 2);
        item->show();
        m_items.push_back(item);
    }
    // The pictures of the items before are of no use now.
    m_pictures.cancel();
    m_pictureTimer.start();
}

void MultipleCallsWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_pictureTimer.start();
}

void MultipleCallsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_pictureTimer.start();
}

void MultipleCallsWindow::showPicturesNearView()
{
    if (!isVisible())
        return;
    m_gridLayout->activate();
    const QWidget* viewport = m_scroll->viewport();
    const QRect view(m_grid->mapFrom(viewport, QPoint(0, 0)), viewport->size());
    const QRect near = view.adjusted(0, -view.height(), 0, view.height());
    const auto& containers = m_owner.perCallData();
    std::vector<std::pair<int, CoreMLPerCallContainer>> wanted;
    for (CoreMLItem* item : m_items) {
        const int position = item->position();
        if (!item->geometry().intersects(near)) {
            item->showImage({});
            continue;
        }
        if (!item->hasImage() && position < int(containers.size())
            && containers[size_t(position)].hasSonaImage())
            wanted.emplace_back(position, containers[size_t(position)]);
    }
    if (wanted.empty())
        return;
    using Picture = std::pair<int, QImage>;
    m_pictures.startWithParts<Picture, bool>(
        [wanted = std::move(wanted), source = m_owner.perCallRun().imageSource()](
            const DocumentJobs::CancelFlag& cancel, const std::function<void(Picture)>& post) {
            for (const auto& [position, container] : wanted) {
                if (cancel)
                    return false;
                post({position, CoreMLItem::picture(source(container))});
            }
            return true;
        },
        [this](Picture picture) {
            if (picture.first < int(m_items.size()))
                m_items[size_t(picture.first)]->showImage(picture.second);
        },
        [](bool) {});
}

void MultipleCallsWindow::setFields(const std::array<QString, 4>& texts)
{
    for (int i = 0; i < 4; ++i)
        m_fields[i]->setText(texts[size_t(i)]);
}

void MultipleCallsWindow::markSelected(int position)
{
    for (CoreMLItem* item : m_items)
        item->setSelected(item->position() == position);
}
