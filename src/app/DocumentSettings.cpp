#include "app/DocumentSettings.h"

#include "app/QZTimeAxisViewController.h"
#include "app/SettingsBindings.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "sound/SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cmath>

namespace {
constexpr int kFFTSizes[] = {256, 512, 1024, 2048};
constexpr int kAxisSpacings[] = {5, 10, 15, 20, 25, 50}; // kHz between labels

QString key(DefaultsKey k)
{
    return keyString(k);
}
} // namespace

DocumentSettings::DocumentSettings(SoundDocument& document, SettingsStore& store, QWidget* parent)
    : QWidget(parent, Qt::Popup)
    , m_delegate(&document)
    , m_store(store)
{
    using namespace settingsbindings;
    auto* form = new QFormLayout(this);
    form->setContentsMargins(16, 14, 16, 14);
    auto* title = new QLabel(tr("Overview Sonagram"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    form->addRow(title);

    m_sonagramFFTSizePopup = new QComboBox(this);
    for (int size : kFFTSizes)
        m_sonagramFFTSizePopup->addItem(QString::number(size), qlonglong(size));
    // The popover writes the size itself (updateSonaSize); the binding only shows it.
    bindTag(m_store, m_sonagramFFTSizePopup, DefaultsKey::OverviewSonaFFTSize, false);
    connect(m_sonagramFFTSizePopup, &QComboBox::activated, this, &DocumentSettings::updateSonaSize);
    form->addRow(tr("FFT size:"), m_sonagramFFTSizePopup);

    m_frequencyAxisPopup = new QComboBox(this);
    for (int spacing : kAxisSpacings)
        m_frequencyAxisPopup->addItem(tr("%1 kHz").arg(spacing), qlonglong(spacing));
    bindTag(m_store, m_frequencyAxisPopup, DefaultsKey::OverviewSonaFreqAxis, true);
    connect(m_frequencyAxisPopup, &QComboBox::activated, this, &DocumentSettings::changeAxis);
    form->addRow(tr("Frequency labels every:"), m_frequencyAxisPopup);

    m_colorPopup = new QComboBox(this);
    m_colorPopup->addItems({tr("Grey"), tr("Tinted"), QStringLiteral("SonaGrey"),
        QStringLiteral("SonaRed"), QStringLiteral("SonaBright"), tr("Hue")});
    bindIndex(m_store, m_colorPopup, key(DefaultsKey::MainSonaColorSpace));
    connect(m_colorPopup, &QComboBox::activated, this, &DocumentSettings::updateColor);
    form->addRow(tr("Colours:"), m_colorPopup);

    m_redCheckbox = new QCheckBox(tr("Red"), this);
    m_greenCheckbox = new QCheckBox(tr("Green"), this);
    m_blueCheckbox = new QCheckBox(tr("Blue"), this);
    bindCheckBox(m_store, m_redCheckbox, DefaultsKey::MainSonaRedBool);
    bindCheckBox(m_store, m_greenCheckbox, DefaultsKey::MainSonaGreenBool);
    bindCheckBox(m_store, m_blueCheckbox, DefaultsKey::MainSonaBlueBool);
    auto* channels = new QHBoxLayout;
    for (QCheckBox* box : {m_redCheckbox, m_greenCheckbox, m_blueCheckbox}) {
        connect(box, &QCheckBox::clicked, this, [this, box]() { selectColor(box); });
        channels->addWidget(box);
    }
    channels->addStretch(1);
    form->addRow(tr("Tint:"), channels);

    // The sliders write when released: every written value renders the overview again.
    m_gainSlider = new QSlider(Qt::Horizontal, this);
    m_gainSlider->setRange(-60, 60);
    m_gainSlider->setTracking(false);
    bindSlider(m_store, m_gainSlider, DefaultsKey::MainSonadBGain, 1.0);
    m_dBGainTextField = new QLabel(this);
    m_dBGainTextField->setMinimumWidth(36);
    m_dBGainTextField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(m_gainSlider, &QSlider::valueChanged, this, &DocumentSettings::updateMainSona);
    auto* gainRow = new QHBoxLayout;
    gainRow->addWidget(m_gainSlider, 1);
    gainRow->addWidget(m_dBGainTextField);
    form->addRow(tr("Gain (dB):"), gainRow);

    // The spread is a factor; the slider works in hundredths.
    m_spreadSlider = new QSlider(Qt::Horizontal, this);
    m_spreadSlider->setRange(50, 300);
    m_spreadSlider->setTracking(false);
    bindSlider(m_store, m_spreadSlider, DefaultsKey::MainSonaSpread, 100.0);
    m_spreadTextField = new QLabel(this);
    m_spreadTextField->setMinimumWidth(36);
    m_spreadTextField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(m_spreadSlider, &QSlider::valueChanged, this, &DocumentSettings::updateMainSona);
    auto* spreadRow = new QHBoxLayout;
    spreadRow->addWidget(m_spreadSlider, 1);
    spreadRow->addWidget(m_spreadTextField);
    form->addRow(tr("Spread:"), spreadRow);

    // Index 0 keeps every level; 1 … 4 cut from the strongest to the slightest.
    m_cutOffPopup = new QComboBox(this);
    m_cutOffPopup->addItems({tr("None"), tr("Strong"), tr("Medium"), tr("Light"), tr("Slight")});
    bindIndex(m_store, m_cutOffPopup, key(DefaultsKey::MainSonadBCutoff));
    form->addRow(tr("Cut-off:"), m_cutOffPopup);

    setFixedWidth(390);
    viewDidLoad();
}

DocumentSettings* DocumentSettings::of(SoundDocument& document)
{
    QWidget* window = document.window();
    if (!window)
        return nullptr;
    if (auto* existing
        = window->findChild<DocumentSettings*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new DocumentSettings(document, SettingsStore::standard(), window);
}

void DocumentSettings::showAtSettingsButton()
{
    adjustSize();
    QWidget* anchor = m_delegate && m_delegate->windowController()
        ? m_delegate->windowController()->settingsButton()
        : nullptr;
    if (anchor) {
        // Above the button, centred on it, as a popover hangs from its anchor's top edge.
        const QPoint top = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
        move(top.x() - width() / 2, top.y() - height());
    } else if (parentWidget()) {
        const QPoint centre = parentWidget()->mapToGlobal(parentWidget()->rect().center());
        move(centre.x() - width() / 2, centre.y() - height() / 2);
    }
    show();
    raise();
    m_sonagramFFTSizePopup->setFocus();
}

void DocumentSettings::viewDidLoad()
{
    // The popups have selected their stored items (256 and 15 while absent) through the bindings.
    const bool tinted = m_store.intSetting(DefaultsKey::MainSonaColorSpace) == 1;
    for (QCheckBox* box : {m_redCheckbox, m_greenCheckbox, m_blueCheckbox})
        box->setEnabled(tinted);
    const double gain = m_store.floatSetting(DefaultsKey::MainSonadBGain);
    m_dBGainTextField->setText(
        QString::number(std::isfinite(gain) ? qlonglong(std::trunc(gain)) : 0));
    m_spreadTextField->setText(QString::number(m_spreadSlider->value() / 100.0, 'f', 2));
}

void DocumentSettings::updateSonaSize()
{
    const int size = int(m_sonagramFFTSizePopup->currentData().toLongLong());
    if (size <= 0)
        return;
    m_store.setValue(key(DefaultsKey::OverviewSonaFFTSize), qlonglong(size));
    if (m_delegate && m_delegate->windowController())
        m_delegate->windowController()->overviewPanel()->setSonaHeight(size / 2);
    if (m_delegate)
        m_delegate->refreshOverviews(true);
}

void DocumentSettings::changeAxis()
{
    SoundWindowController* window = m_delegate ? m_delegate->windowController() : nullptr;
    if (!window)
        return;
    window->timeAxisController()->clearCallLabels();
    window->timeAxisController()->redraw();
    window->overviewPanel()->sonaOverviewController()->rebuildFrequencyAxis();
}

void DocumentSettings::updateColor()
{
    const bool tinted = m_colorPopup->currentIndex() == 1;
    for (QCheckBox* box : {m_redCheckbox, m_greenCheckbox, m_blueCheckbox})
        box->setEnabled(tinted);
    updateMainSona();
}

void DocumentSettings::selectColor(QCheckBox* sender)
{
    if (sender == m_redCheckbox)
        settingsbindings::keepOneColorChannel(m_store, DefaultsKey::MainSonaRedBool);
    else if (sender == m_greenCheckbox)
        settingsbindings::keepOneColorChannel(m_store, DefaultsKey::MainSonaGreenBool);
    else if (sender == m_blueCheckbox)
        settingsbindings::keepOneColorChannel(m_store, DefaultsKey::MainSonaBlueBool);
    updateMainSona();
}

void DocumentSettings::updateMainSona()
{
    const double gain = m_store.floatSetting(DefaultsKey::MainSonadBGain);
    m_dBGainTextField->setText(
        QString::number(std::isfinite(gain) ? qlonglong(std::trunc(gain)) : 0));
    m_spreadTextField->setText(QString::number(m_spreadSlider->value() / 100.0, 'f', 2));
    if (m_delegate && m_delegate->windowController())
        m_delegate->refreshOverviews(true);
}
