/*
 * Adds the colour mode, tint, gain and spread rows to a form and binds them to their settings
 * keys. Each control is bound before its own handler is connected; Qt runs slots in the order of
 * connection, so the store already holds the new value when the handler refreshes the display and
 * emits changed(). The tint boxes exclude one another through the store: keepOneChannel() writes
 * the other keys off, and the bindings clear their boxes.
 */
#include "app/SonagramColorControls.h"

#include "app/SettingsBindings.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

#include <cmath>

namespace {
QLabel* readout(QWidget* owner, bool compact)
{
    auto* label = new QLabel(owner);
    if (compact) {
        label->setMinimumWidth(36);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    return label;
}

void addSliderRow(
    QFormLayout* form, const QString& title, QSlider* slider, QLabel* label, bool compact)
{
    if (!compact) {
        form->addRow(title, slider);
        form->addRow(QString(), label);
        return;
    }
    // Made without a parent; the form takes ownership when the row is added.
    auto* row = new QHBoxLayout;
    row->addWidget(slider, 1);
    row->addWidget(label);
    form->addRow(title, row);
}
} // namespace

SonagramColorControls::SonagramColorControls(
    SettingsStore& store, QFormLayout* form, Arrangement arrangement, QWidget* owner)
    : QObject(owner)
    , m_store(store)
{
    using namespace settingsbindings;
    const bool compact = arrangement == Arrangement::Compact;

    m_colorPopup = new QComboBox(owner);
    // The item order is part of the stored setting: bindIndex saves the index, and enableTint()
    // takes index 1 as Tinted. A new item anywhere but at the end would change the meaning of
    // saved values.
    m_colorPopup->addItems({tr("Grey"), tr("Tinted"), QStringLiteral("SonaGrey"),
        QStringLiteral("SonaRed"), QStringLiteral("SonaBright"), tr("Hue")});
    m_colorPopup->setObjectName(keyString(DefaultsKey::MainSonaColorSpace));
    bindIndex(m_store, m_colorPopup, keyString(DefaultsKey::MainSonaColorSpace));
    connect(m_colorPopup, &QComboBox::activated, this, [this] {
        enableTint();
        emit changed();
    });
    form->addRow(tr("Colours:"), m_colorPopup);

    m_redCheckbox = new QCheckBox(tr("Red"), owner);
    m_greenCheckbox = new QCheckBox(tr("Green"), owner);
    m_blueCheckbox = new QCheckBox(tr("Blue"), owner);
    const std::pair<QCheckBox*, DefaultsKey> channels[]
        = {{m_redCheckbox, DefaultsKey::MainSonaRedBool},
            {m_greenCheckbox, DefaultsKey::MainSonaGreenBool},
            {m_blueCheckbox, DefaultsKey::MainSonaBlueBool}};
    auto* tintRow = compact ? new QHBoxLayout : nullptr;
    for (const auto& [box, k] : channels) {
        box->setObjectName(keyString(k));
        // Blue alone falls back to on, so the tint is blue while none of the three keys is stored.
        bindCheckBox(m_store, box, keyString(k), k == DefaultsKey::MainSonaBlueBool);
        // Qt emits clicked after toggled, so the binding has written this box's own key first.
        // Unlike toggled, clicked does not fire when a box is changed by setChecked. `box = box`
        // copies the pointer, since the loop variable is gone when the handler runs.
        connect(box, &QCheckBox::clicked, this, [this, box = box] {
            keepOneChannel(box);
            emit changed();
        });
        if (tintRow)
            tintRow->addWidget(box);
        else
            form->addRow(QString(), box);
    }
    if (tintRow) {
        tintRow->addStretch(1);
        form->addRow(tr("Tint:"), tintRow);
    }

    m_gainSlider = new QSlider(Qt::Horizontal, owner);
    m_gainSlider->setRange(-60, 60);
    // The spread is a factor; the slider works in hundredths.
    m_spreadSlider = new QSlider(Qt::Horizontal, owner);
    // With the scale of 100 below, this is a factor from 0.50 to 3.00.
    m_spreadSlider->setRange(50, 300);
    m_dBGainTextField = readout(owner, compact);
    m_spreadTextField = readout(owner, compact);
    bindSlider(m_store, m_gainSlider, keyString(DefaultsKey::MainSonadBGain), 1.0, 0.0);
    bindSlider(m_store, m_spreadSlider, keyString(DefaultsKey::MainSonaSpread), 100.0, 1.0);
    // After the bindings' own handlers: the read-outs show the value just written.
    for (QSlider* slider : {m_gainSlider, m_spreadSlider}) {
        // Without tracking, valueChanged waits for the release of a dragged slider, so the
        // read-out also stands still during the drag.
        slider->setTracking(!compact);
        connect(slider, &QSlider::valueChanged, this, [this] {
            showReadouts();
            emit changed();
        });
    }
    addSliderRow(form, tr("Gain (dB):"), m_gainSlider, m_dBGainTextField, compact);
    addSliderRow(form, tr("Spread:"), m_spreadSlider, m_spreadTextField, compact);

    // The bindings loaded their values with signals blocked, so no handler has run yet and the
    // first state must be set here.
    enableTint();
    showReadouts();
}

void SonagramColorControls::enableTint()
{
    const bool tinted = m_colorPopup->currentIndex() == 1;
    for (QCheckBox* box : {m_redCheckbox, m_greenCheckbox, m_blueCheckbox})
        box->setEnabled(tinted);
}

void SonagramColorControls::keepOneChannel(QCheckBox* sender)
{
    // A sender that is none of the three boxes writes nothing.
    if (sender == m_redCheckbox)
        settingsbindings::keepOneColorChannel(m_store, DefaultsKey::MainSonaRedBool);
    else if (sender == m_greenCheckbox)
        settingsbindings::keepOneColorChannel(m_store, DefaultsKey::MainSonaGreenBool);
    else if (sender == m_blueCheckbox)
        settingsbindings::keepOneColorChannel(m_store, DefaultsKey::MainSonaBlueBool);
}

void SonagramColorControls::showReadouts()
{
    // The gain is read from the store, not from the slider, and cut toward zero: a stored -3.7
    // reads -3, while the slider rounds to -4. The finite test comes first because converting NaN
    // or infinity to an integer is undefined.
    const double gain = m_store.defaultsFloat(DefaultsKey::MainSonadBGain).value_or(0.0f);
    m_dBGainTextField->setText(
        QString::number(std::isfinite(gain) ? qlonglong(std::trunc(gain)) : 0));
    // The spread comes from the slider position: 125 reads 1.25.
    m_spreadTextField->setText(QString::number(m_spreadSlider->value() / 100.0, 'f', 2));
}
