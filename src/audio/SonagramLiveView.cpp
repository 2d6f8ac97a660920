/*
 * Feeds live images into a layer tree and paints it. The view has to be shown first: until
 * showEvent() has run setupLayers(), update() drops its image and paintEvent() leaves plain black.
 * After that update() changes only the image and the line's position and asks for a repaint, which
 * renders the tree.
 */
#include "audio/SonagramLiveView.h"

#include "sound/Checked.h"

#include <QPainter>
#include <QPaintEvent>

SonagramLiveView::SonagramLiveView(std::function<double()> sampleRate, QWidget* parent)
    : QWidget(parent)
    , m_sampleRate(std::move(sampleRate))
{
    setMinimumSize(200, 120);
}

void SonagramLiveView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_sonaLayer)
        setupLayers();
}

void SonagramLiveView::setupLayers()
{
    m_root = OverviewLayer::create(QStringLiteral("live"));
    m_root->setFrame(QRectF(0, 0, width(), height()));
    auto border = OverviewLayer::create(QStringLiteral("border"));
    border->setFrame(m_root->bounds());
    border->setBorder(1.0, palette().color(QPalette::WindowText));
    border->setAutoresizes(true);
    m_root->addSublayer(border);

    m_sonaLayer = OverviewLayer::create(QStringLiteral("sona"));
    m_sonaLayer->setFrame(m_root->bounds());
    m_sonaLayer->setContentsFlipped(true); // row 0 (0 Hz) at the bottom
    m_sonaLayer->setAutoresizes(true);
    m_root->addSublayer(m_sonaLayer);

    m_hetFreqLayer = OverviewLayer::create(QStringLiteral("hetFreq"));
    m_hetFreqLayer->setFrame(QRectF(0, 0, m_root->frame().width(), 1.0));
    m_hetFreqLayer->setBackgroundColor(Qt::red);
    m_hetFreqLayer->setMasksToBounds(true);
    m_root->addSublayer(m_hetFreqLayer); // last: above the sonagram
}

void SonagramLiveView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_root)
        m_root->setFrame(QRectF(0, 0, width(), height())); // the line keeps the width it was made with
}

void SonagramLiveView::update(const QImage& image, double heterodyneFreq)
{
    if (!m_sonaLayer)
        return;
    m_sonaLayer->setContents(image);
    const double rate = m_sampleRate ? m_sampleRate() : 0.0;
    // Half the rate is the top edge: at 384000 Hz and a height of 200, 48000 Hz lies at 48000 /
    // 192000 * 200 = 50, counted from the bottom.
    const double y = sonvexa::safeDivide(heterodyneFreq, rate * 0.5) * height();
    m_hetFreqLayer->setPosition(QPointF(m_hetFreqLayer->position().x(), y));
    // Qualified because the two-argument update() of this class hides the one that asks for a
    // repaint.
    QWidget::update();
}

void SonagramLiveView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    if (!m_root)
        return;
    // The shift has to come before the flip: together they take layer height y to height() - y, so
    // 50 of 200 is drawn at widget row 150.
    painter.translate(0, height()); // layer points: bottom-left origin, y up
    painter.scale(1, -1);
    m_root->render(painter);
}
