/*
 * Shows a window with a plot of call distances beside the controls that shape it. The plot
 * consists of two layers whose callbacks read the slider, the field, the popup and the document's
 * calls while painting, so a change of any of them needs no more than a repaint request. The
 * slider and the field also write their values to the settings, where other displays pick them up.
 * A saved image is rendered from the same layers, with a caption drawn over it that records the
 * two levels.
 */
#include "detail/DistancePlotController.h"

#include "detail/ImageSavePanel.h"
#include "detail/LayerWidget.h"
#include "detail/QZSpectrumController.h"
#include "detail/core/CallLevels.h"
#include "detail/core/DistanceSearch.h"
#include "detail/core/ImageFile.h"
#include "sound/Checked.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QComboBox>
#include <QDebug>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {
QFont axisFont()
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
    return font;
}
} // namespace

DistancePlotController::DistancePlotController(SoundDocumentModels* source, SettingsStore* settings, QWidget* parent)
    : QZSubWindowController(parent)
    , m_delegate(source)
    , m_settings(settings)
{
    SettingsStore& store = settingsStore();
    auto* central = new QWidget(this);
    m_sourcedBSlider = new QSlider(Qt::Horizontal, central);
    m_sourcedBSlider->setRange(80, 140);
    m_sourcedBTextField = new QLabel(central);
    m_detectorFullScaleField = new QLineEdit(central);
    m_detectorFullScaleField->setMaximumWidth(60);
    m_yAxismaxPopup = new QComboBox(central);
    for (int k = 1; k <= 10; ++k)
        m_yAxismaxPopup->addItem(tr("%1 m").arg(10 * k));
    // Index 4 is the entry "50 m". The drawing code works from the index, not the text: the top of
    // the axis is 10 * (index + 1) metres.
    m_yAxismaxPopup->setCurrentIndex(4);
    auto* save = new QPushButton(tr("Save Image…"), central);
    auto* close = new QPushButton(tr("Close"), central);
    m_plotView = new LayerWidget(central);
    m_plotView->setMinimumSize(300, 200);

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(tr("Source level"), central));
    controls->addWidget(m_sourcedBSlider, 1);
    controls->addWidget(m_sourcedBTextField);
    controls->addWidget(new QLabel(tr("Detector full scale (dB SPL)"), central));
    controls->addWidget(m_detectorFullScaleField);
    controls->addWidget(m_yAxismaxPopup);
    controls->addWidget(save);
    controls->addWidget(close);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(controls);
    layout->addWidget(m_plotView, 1);
    setCentralWidget(central);
    resize(760, 420);

    m_axisLayer = OverviewLayer::create(QStringLiteral("axis"));
    m_axisLayer->setAutoresizes(true);
    m_axisLayer->setPaintCallback([this](QPainter& p, const OverviewLayer& l) { drawAxis(p, l); });
    m_distanceLayer = OverviewLayer::create(QStringLiteral("distance"));
    m_distanceLayer->setAutoresizes(true);
    m_distanceLayer->setPaintCallback([this](QPainter& p, const OverviewLayer& l) { drawDistances(p, l); });
    // The axis layer fills its whole area with white, so it has to come before the distance layer,
    // which it would otherwise cover.
    m_plotView->rootLayer()->addSublayer(m_axisLayer);
    m_plotView->rootLayer()->addSublayer(m_distanceLayer);

    const float sl = store.floatSetting(DefaultsKey::SourceLevelDistance);
    // The slider takes whole decibels and clamps to its range: a stored 118.4 becomes 118, a
    // stored 150 becomes 140. The label below is therefore built from the slider's value, not from
    // the stored one.
    m_sourcedBSlider->setValue(sonvexa::checkedInt<int>(std::round(double(sl))));
    m_sourcedBTextField->setText(tr("%1 (-20 dB @ 1 m)").arg(m_sourcedBSlider->value()));
    m_detectorFullScaleField->setText(QString::number(store.intSetting(DefaultsKey::FullScaleDistance)));

    // The signals are connected after the controls got their first values, so opening the window
    // does not write a rounded or clamped level back to the settings.
    connect(m_sourcedBSlider, &QSlider::valueChanged, this, &DistancePlotController::updateSourceLevelText);
    connect(m_detectorFullScaleField, &QLineEdit::textChanged, this, &DistancePlotController::updatePlot);
    // Both are the user's settings: the distance bars in the sound window follow them.
    connect(m_sourcedBSlider, &QSlider::valueChanged, this, [this](int level) {
        settingsStore().setValue(keyString(DefaultsKey::SourceLevelDistance), float(level));
    });
    connect(m_detectorFullScaleField, &QLineEdit::textChanged, this, [this](const QString& text) {
        bool ok = false;
        const int fs = text.trimmed().toInt(&ok);
        // Text that is no whole number, such as a field emptied while typing, leaves the stored
        // value alone; the plot uses the fallback of fullScale() meanwhile.
        if (ok)
            settingsStore().setValue(keyString(DefaultsKey::FullScaleDistance), qlonglong(fs));
    });
    connect(m_yAxismaxPopup, &QComboBox::currentIndexChanged, this, &DistancePlotController::updatePlot);
    connect(save, &QPushButton::clicked, this, &DistancePlotController::saveImage);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Without a document the window still opens, with its axis but no calls and no title of its
    // own.
    if (m_delegate) {
        setWindowTitle(windowTitleForDocumentDisplayName(m_delegate->displayName()));
        connect(m_delegate, &SoundDocumentModels::callsChanged, this, &DistancePlotController::updatePlot);
        // Calls found or put back anew, and a changed sound, are measured again while it is open.
        CallLevels::of(*m_delegate).follow(this);
    }
}

SettingsStore& DistancePlotController::settingsStore() const
{
    return m_settings ? *m_settings : SettingsStore::standard();
}

DistancePlotController::~DistancePlotController()
{
    qInfo().noquote() << "Deinit DistancePlotController";
}

QString DistancePlotController::windowTitleForDocumentDisplayName(const QString& displayName) const
{
    return displayName + tr(" - distance plot", "distance plot window title");
}

int DistancePlotController::fullScale() const
{
    bool ok = false;
    const int fs = m_detectorFullScaleField->text().trimmed().toInt(&ok);
    return ok ? fs : 96;
}

int DistancePlotController::sourceLevel() const
{
    return m_sourcedBSlider->value();
}

void DistancePlotController::updateSourceLevelText()
{
    // The label is set here and the repaint requested in one step, so the number shown and the
    // plot stay in agreement while the slider is dragged.
    m_sourcedBTextField->setText(tr("%1 (-20 dB @ 1 m)").arg(m_sourcedBSlider->value()));
    updatePlot();
}

void DistancePlotController::updatePlot()
{
    m_plotView->update();
}

void DistancePlotController::computeCallLevels()
{
    // Does not request a repaint itself; the plot is redrawn when the document emits callsChanged.
    if (m_delegate)
        CallLevels::of(*m_delegate).measure();
}

void DistancePlotController::drawAxis(QPainter& p, const OverviewLayer& layer) const
{
    const QRectF b = layer.bounds();
    p.fillRect(b, Qt::white);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    // The half-point inset puts the one-point frame on pixel centres and keeps it wholly inside
    // the layer.
    p.drawRect(b.adjusted(0.5, 0.5, -0.5, -0.5));
    // Black on the white plot in any palette.
    const QFont font = axisFont();
    spectrumdrawing::drawText(p, QPointF(b.width() - 15, 5), QStringLiteral("m"), font, Qt::black);
    // Labels and dashed lines come from the same list, so a label cannot drift from its line when
    // the view is resized.
    const auto lines = distancesearch::plotAxis(m_yAxismaxPopup->currentIndex(), b.height());
    for (const auto& line : lines)
        spectrumdrawing::drawText(p, QPointF(b.width() - 20, line.y), QString::number(line.label), font, Qt::black);
    QPen dashed(Qt::gray, 1);
    // Dash lengths count in pen widths: with a width of 1, two points drawn and two left out.
    dashed.setDashPattern({2, 2});
    p.setPen(dashed);
    for (const auto& line : lines)
        p.drawLine(QPointF(0, line.y), QPointF(b.width(), line.y));
}

void DistancePlotController::drawDistances(QPainter& p, const OverviewLayer& layer) const
{
    if (!m_delegate)
        return;
    const auto& calls = m_delegate->callMeasures();
    if (!calls || calls->empty())
        return;
    const QRectF b = layer.bounds();
    // The calls share the width equally, whatever their times: 8 calls on 760 points get columns
    // of 95 points.
    const double o = b.width() / double(calls->size());
    // A popup without a selection reports index -1, which is raised to 0 and gives an axis of 10 m
    // instead of a division by zero.
    const double yMax = 10.0 * (std::max(0, m_yAxismaxPopup->currentIndex()) + 1);
    // Distances scale linearly from 0: on a 50 m axis 200 points high, 25 m lies at 100. Nothing
    // is clamped, so a distance beyond the axis maximum falls outside the layer.
    auto y = [&](float d) { return b.height() * double(d) / yMax; };
    p.setPen(QPen(Qt::black, 1));
    for (const auto& c : distancesearch::plotColumns(*calls, float(sourceLevel()), float(fullScale()))) {
        // The place follows from the call's own index, so a call that yields no column would leave
        // a gap and not shift those after it.
        const double x0 = double(c.index) * o;
        // The two end strokes span the middle half of the column, from 23.75 to 71.25 in one 95
        // points wide; the upright joins them at its centre, and the mark for the middle distance
        // is 8 points wide around that centre.
        p.drawLine(QPointF(x0 + 0.25 * o, y(c.low)), QPointF(x0 + 0.75 * o, y(c.low)));
        p.drawLine(QPointF(x0 + 0.25 * o, y(c.high)), QPointF(x0 + 0.75 * o, y(c.high)));
        p.drawLine(QPointF(x0 + 0.5 * o, y(c.low)), QPointF(x0 + 0.5 * o, y(c.high)));
        p.fillRect(QRectF(x0 + 0.5 * o - 4, y(c.mid), 8, 4), Qt::black);
    }
}

QString DistancePlotController::caption() const
{
    return tr("source level (dB) ", "source level (dB)") + QString::number(sourceLevel())
        + tr(" - detector full scale at ") + QString::number(fullScale()) + QStringLiteral(" dB SPL");
}

QImage DistancePlotController::plotImage() const
{
    QImage image = m_plotView->renderImage();
    // A painter cannot draw on a null image, so it is returned without a caption and the caller
    // has to expect it.
    if (image.isNull())
        return image;
    QPainter painter(&image);
    // Turns the y axis upwards with the origin at the bottom left: a point at y lands at height -
    // y from the top, so the caption at height - 15 is placed 15 from the upper edge.
    painter.translate(0, image.height());
    painter.scale(1, -1);
    spectrumdrawing::drawText(painter, QPointF(3, image.height() - 15), caption(), axisFont(), Qt::black);
    return image;
}

bool DistancePlotController::writePlotImage(const QString& path, const QByteArray& format, QString* error) const
{
    return imagefile::write(path, plotImage(), format, error);
}

void DistancePlotController::saveImage()
{
    // The plot is rendered inside the callback, so the file shows the window's state at the time
    // of writing, not at the time the panel was opened.
    imagesavepanel::open(this, tr("Save Distance Plot"), [this](const QString& path, const QByteArray& format, QString* error) {
        return writePlotImage(path, format, error);
    });
}
