#include "app/DocumentSettings.h"

#include "app/QZTimeAxisViewController.h"
#include "app/SettingsBindings.h"
#include "app/SonagramColorControls.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "framework/WindowPlacement.h"
#include "sound/SettingsStore.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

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

    m_colors = new SonagramColorControls(
        m_store, form, SonagramColorControls::Arrangement::Compact, this);
    connect(m_colors, &SonagramColorControls::changed, this, &DocumentSettings::refresh);

    // Index 0 keeps every level; 1 … 4 cut from the strongest to the slightest.
    m_cutOffPopup = new QComboBox(this);
    m_cutOffPopup->addItems({tr("None"), tr("Strong"), tr("Medium"), tr("Light"), tr("Slight")});
    bindIndex(m_store, m_cutOffPopup, key(DefaultsKey::MainSonadBCutoff));
    form->addRow(tr("Cut-off:"), m_cutOffPopup);

    setFixedWidth(390);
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
    if (!anchor)
        anchor = parentWidget();
    // Above the button, centred on it, as a popover hangs from its anchor's top edge.
    if (anchor)
        windowplacement::showPopover(this, QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()),
            childplacement::PopoverEdge::Top);
    else
        windowplacement::showOnScreen(this, nullptr);
    m_sonagramFFTSizePopup->setFocus();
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
    m_colors->enableTint();
    updateMainSona();
}

void DocumentSettings::selectColor(QCheckBox* sender)
{
    m_colors->keepOneChannel(sender);
    updateMainSona();
}

void DocumentSettings::updateMainSona()
{
    m_colors->showReadouts();
    refresh();
}

void DocumentSettings::refresh()
{
    if (m_delegate && m_delegate->windowController())
        m_delegate->refreshOverviews(true);
}
