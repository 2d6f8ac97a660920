/*
 * Builds a row of controls that edits the display options of the detail sonagram through the
 * settings store. Data runs in two separate directions: a user's change goes from the control's
 * signal into the store, and showValues() brings settings into the controls with their signals
 * blocked. The row keeps no copy of the options apart from the colour, which the button can show
 * only as a swatch and the colour dialog needs as its starting value.
 */
#include "detail/DetailDisplayOptions.h"

#include "sound/ColorArchive.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

DetailDisplayOptions::DetailDisplayOptions(SettingsStore& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    m_callDisplay = new QCheckBox(tr("Call marks"), this);
    m_callInfo = new QCheckBox(tr("Call information"), this);
    m_callImprove = new QCheckBox(tr("Subtract marks"), this);
    m_callImprove->setToolTip(tr("The call marks are subtracted from the picture"));
    m_dotType = new QComboBox(this);
    // Adding the first item moves the index from −1 to 0. The signal is connected only further
    // down, so building the row does not write 0 over the stored dot type.
    m_dotType->addItems({tr("Open dots"), tr("Filled dots")});
    m_dotSize = new QSpinBox(this);
    m_dotSize->setRange(0, 10);
    m_dotSize->setPrefix(tr("Size "));
    m_callColor = new QPushButton(tr("Colour…"), this);
    m_waveDisplay = new QCheckBox(tr("Waveform"), this);
    m_dBHidden = new QCheckBox(tr("Hide dB scale"), this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_callDisplay);
    row->addWidget(m_callInfo);
    row->addWidget(m_callImprove);
    row->addWidget(m_dotType);
    row->addWidget(m_dotSize);
    row->addWidget(m_callColor);
    row->addSpacing(12);
    row->addWidget(m_waveDisplay);
    row->addWidget(m_dBHidden);
    row->addStretch(1);

    auto flag = [this](QCheckBox* box, DefaultsKey key) {
        connect(box, &QCheckBox::toggled, this,
            [this, key](bool on) { m_settings.setValue(keyString(key), on); });
    };
    flag(m_callDisplay, DefaultsKey::DetailSonaCallDisplay);
    flag(m_callInfo, DefaultsKey::DetailSonaCallInfo);
    flag(m_callImprove, DefaultsKey::DetailSonaCallImprove);
    flag(m_waveDisplay, DefaultsKey::DetailSonaWaveDisplay);
    // True under this key means that the scale is hidden, although the key's name reads the other
    // way.
    flag(m_dBHidden, DefaultsKey::DetailSonadBDisplay);
    connect(m_dotType, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt reports −1 when no item is current; that is not a dot type and must not be stored.
        if (index >= 0)
            m_settings.setValue(keyString(DefaultsKey::DetailSonaCallDotType), qlonglong(index));
    });
    connect(m_dotSize, &QSpinBox::valueChanged, this, [this](int size) {
        m_settings.setValue(keyString(DefaultsKey::DetailSonaCallDotSize), qlonglong(size));
    });
    connect(m_callColor, &QPushButton::clicked, this, &DetailDisplayOptions::chooseCallColor);
}

void DetailDisplayOptions::showValues(const DetailSonagramSettings& v)
{
    // Without the blockers, showing a value would store it again, and in its adjusted form: a
    // stored dot size of 25 appears as 10 and would be overwritten with 10.
    const QSignalBlocker b1(m_callDisplay), b2(m_callInfo), b3(m_callImprove), b4(m_dotType),
        b5(m_dotSize), b6(m_waveDisplay), b7(m_dBHidden);
    m_callDisplay->setChecked(v.callDisplay);
    m_callInfo->setChecked(v.callInfo);
    m_callImprove->setChecked(v.callImprove);
    // Any type other than 0 draws filled dots.
    m_dotType->setCurrentIndex(v.callDotType == 0 ? 0 : 1);
    // Clamped as 64 bits before the conversion to int; converted first, 4294967301 would typically
    // wrap to 5 instead of ending at 10.
    m_dotSize->setValue(int(std::clamp<int64_t>(v.callDotSize, m_dotSize->minimum(), m_dotSize->maximum())));
    m_waveDisplay->setChecked(v.waveDisplay);
    m_dBHidden->setChecked(v.dBScaleHidden);
    showColor(v.callColor);
}

void DetailDisplayOptions::showColor(const QColor& color)
{
    m_shownColor = color;
    QPixmap swatch(12, 12);
    // An invalid colour gives an empty swatch. The pixmap has to be filled in either case, since a
    // new one starts with undefined content.
    swatch.fill(color.isValid() ? color : QColor(Qt::transparent));
    m_callColor->setIcon(QIcon(swatch));
}

void DetailDisplayOptions::chooseCallColor()
{
    auto* dialog = new QColorDialog(m_shownColor, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    dialog->setWindowTitle(tr("Colour of the call marks"));
    // The choice goes to the store only. The swatch and m_shownColor stay as they are until
    // showValues() is next called.
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& color) {
        if (color.isValid())
            m_settings.setValue(
                keyString(DefaultsKey::DetailSonaCallColor), colorarchive::archive(color));
    });
    // open() returns at once, which is why the dialog lives on the heap and deletes itself on
    // closing.
    dialog->open();
}
