/*
 * Shows the program's settings as tabs of controls tied both ways to the settings store. A control
 * loads its value when it is built, writes to the store as soon as the user changes it, and loads
 * again when the store reports a change of its key, so there is no Apply step and changes made
 * elsewhere show up here. A few controls need code beyond their binding: the threshold popup also
 * yields a linear value and redraws the open documents, and the measurement popup enables a check
 * box. showPrefs() refreshes these derived displays each time the window is brought up.
 */
#include "app/PreferencesWindow.h"
#include "framework/ApplicationMenus.h"

#include "app/AppDelegate.h"
#include "app/SettingsBindings.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/core/FirstLaunchSettings.h"
#include "app/core/TutorialCatalogue.h"
#include "calls/ui/ReferenceDownloader.h"
#include "framework/WindowPlacement.h"
#include "sound/ColorArchive.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {
// These titles are stored as they stand and matched by text when read back, so they are not
// translated. Changing one would leave a setting saved under the old title without a match.
const QStringList kThresholdTitles {QStringLiteral("-18 dB"), QStringLiteral("-24 dB"),
    QStringLiteral("-27 dB"), QStringLiteral("-30 dB"), QStringLiteral("-34 dB (BMU)"),
    QStringLiteral("-36 dB"), QStringLiteral("-42 dB"), QStringLiteral("-48 dB"),
    QStringLiteral("-54 dB"), QStringLiteral("-60 dB"), QStringLiteral("-66 dB")};

QString key(DefaultsKey k)
{
    return keyString(k);
}
} // namespace

// Qt::Window makes this a top-level window even when it has a parent. The store is used by
// reference and must outlive the window. All panes are built here, so the control pointers that
// the later methods use are set before any of them can be called.
PreferencesWindow::PreferencesWindow(SettingsStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_store(store)
{
    setWindowTitle(tr("Preferences"));
    // A window without a menu bar: Ctrl+W and Ctrl+Q would not reach it otherwise.
    applicationmenus::installWindowKeys(*this);
    m_prefsTabView = new QTabWidget(this);
    // Every pane's tab in sight: the window is as wide as the tabs need.
    m_prefsTabView->setUsesScrollButtons(false);
    // The order of the tabs fixes the indices that switchPrefs() takes, from 0 for General to 6
    // for Web.
    m_prefsTabView->addTab(makeGeneralPane(), tr("General"));
    m_prefsTabView->addTab(makeSonagramPane(), tr("Sonagram"));
    m_prefsTabView->addTab(makeCallFinderPane(), tr("Call Finder"));
    m_prefsTabView->addTab(makeFilterPane(), tr("Filters"));
    m_prefsTabView->addTab(makeClassificationPane(), tr("Classification"));
    m_prefsTabView->addTab(makeSoundPlayerPane(), tr("Sound Player"));
    m_prefsTabView->addTab(makeWebPane(), tr("Web"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_prefsTabView);
    m_prefsTabView->setCurrentIndex(0); // the "General" pane
}

// --- Bindings ------------------------------------------------------------------------------------

void PreferencesWindow::bind(QCheckBox* box, const QString& k, bool fallback)
{
    // The key doubles as the object name, so a control can be found by the setting it edits.
    box->setObjectName(k);
    settingsbindings::bindCheckBox(m_store, box, k, fallback);
}

// A DefaultsKey has a default of its own, so this overload needs no fallback from the caller.
void PreferencesWindow::bind(QCheckBox* box, DefaultsKey k)
{
    box->setObjectName(keyString(k));
    settingsbindings::bindCheckBox(m_store, box, k);
}

// The title belongs to the box and the row label stays empty, which lines the boxes up with the
// fields of the other rows. The form's parent widget takes ownership of the box.
QCheckBox* PreferencesWindow::addCheckBox(QFormLayout* form, const QString& title, DefaultsKey k)
{
    auto* box = new QCheckBox(title);
    bind(box, k);
    form->addRow(QString(), box);
    return box;
}

// The index is what gets stored, so the order of the items is part of the stored format. Titles
// may be translated or reworded freely, but a new choice belongs at the end.
void PreferencesWindow::bind(QComboBox* popup, const QString& k)
{
    popup->setObjectName(k);
    settingsbindings::bindIndex(m_store, popup, k);
}

// Stores the title instead of the index: items may be reordered, but not reworded or translated. A
// title that is missing or not in the list makes findText() return -1, and the popup then shows no
// choice.
void PreferencesWindow::bindTitle(QComboBox* popup, const QString& k)
{
    auto load = [this, popup, k]() {
        const QSignalBlocker block(popup);
        popup->setCurrentIndex(popup->findText(m_store.stringValue(k).value_or(QString())));
    };
    load();
    connect(&m_store, &SettingsStore::valueChanged, popup, [load, k](const QString& changed) {
        if (changed == k)
            load();
    });
    // activated is sent only for a choice by the user, so loading a value never writes it back.
    connect(popup, &QComboBox::activated, this,
        [this, popup, k](int) { m_store.setValue(k, popup->currentText()); });
}

// Unlike the overloads for check boxes and popups, the slider ones do not set the object name; the
// caller does that.
void PreferencesWindow::bind(QSlider* slider, const QString& k, double scale, double fallback)
{
    settingsbindings::bindSlider(m_store, slider, k, scale, fallback);
}

void PreferencesWindow::bind(QSlider* slider, DefaultsKey k, double scale)
{
    settingsbindings::bindSlider(m_store, slider, k, scale);
}

// Makes a spin box that follows one key in both directions. The number of decimals also decides
// the stored type: 0 writes integers, anything else writes doubles.
QWidget* PreferencesWindow::numberField(
    const QString& k, double minimum, double maximum, int decimals, double fallback)
{
    auto* field = new QDoubleSpinBox;
    field->setObjectName(k);
    // Range and decimals must be set before the first load. A new spin box runs from 0 to 99.99
    // with two decimals, so a stored 250 loaded earlier would be cut to 99.99.
    field->setRange(minimum, maximum);
    field->setDecimals(decimals);
    field->setKeyboardTracking(false); // write the finished number, not every keystroke
    auto load = [this, field, k, fallback]() {
        // Without the blocker, setValue() would send valueChanged and write the loaded number
        // back, possibly clamped or rounded. With a range of 0 to 250, a stored 300 is shown as
        // 250 and stays 300 in the store until the user edits the field.
        const QSignalBlocker block(field);
        field->setValue(m_store.doubleValue(k).value_or(fallback));
    };
    load();
    connect(&m_store, &SettingsStore::valueChanged, field, [load, k](const QString& changed) {
        if (changed == k)
            load();
    });
    // Whole-number keys stay integers in the store, so their typed readers keep working.
    connect(field, &QDoubleSpinBox::valueChanged, this, [this, k, decimals](double v) {
        // With decimals 0 a field showing 40 stores the integer 40; with decimals 2 a field
        // showing 0.5 stores the double 0.5.
        if (decimals == 0)
            m_store.setValue(k, qlonglong(std::llround(v)));
        else
            m_store.setValue(k, v);
    });
    return field;
}

// Takes the key's own default as the fallback, or 0 if that default cannot be read as a number.
// The spin box raises a fallback below `minimum` to the minimum.
QWidget* PreferencesWindow::numberField(DefaultsKey k, double minimum, double maximum, int decimals)
{
    return numberField(keyString(k), minimum, maximum, decimals,
        settingsconv::toDouble(defaultValue(k)).value_or(0.0));
}

// Builds a line edit with a warning label under it. `programsOwn` appears only as the placeholder
// and is never stored. Text that fails the check is stored all the same, with the warning shown,
// so the user can see and correct it.
QWidget* PreferencesWindow::addressField(const QString& k, const QString& programsOwn)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* field = new QLineEdit;
    field->setObjectName(k);
    field->setPlaceholderText(programsOwn);
    field->setMinimumWidth(360);
    auto* refused = new QLabel(tr("Not a secure web address: the program's own address is used."));
    refused->setStyleSheet(QStringLiteral("color: #b00000"));
    column->addWidget(field);
    column->addWidget(refused);
    auto load = [this, field, refused, k]() {
        const QString text = m_store.stringValue(k).value_or(QString());
        // setText() moves the cursor, so a focused field that already shows the stored text is
        // left alone. In every other case the field takes over the stored text.
        if (!field->hasFocus() || field->text() != text)
            field->setText(text);
        // An empty field is a valid choice and gives no warning; only text that checkedUrl() turns
        // down does.
        refused->setVisible(!text.trimmed().isEmpty() && !ReferenceDownloader::checkedUrl(text));
    };
    load();
    // An edit is stored when Return is pressed or the field loses the focus, with blanks at both
    // ends removed. This reload then puts the trimmed text into the field.
    connect(&m_store, &SettingsStore::valueChanged, field, [load, k](const QString& changed) {
        if (changed == k)
            load();
    });
    // Empty: the program's own address.
    connect(field, &QLineEdit::editingFinished, this,
        [this, field, k] { m_store.setValue(k, field->text().trimmed()); });
    return box;
}

// --- Panes ---------------------------------------------------------------------------------------

QWidget* PreferencesWindow::makeGeneralPane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    auto* fft = new QComboBox;
    fft->addItems({QStringLiteral("256"), QStringLiteral("512"), QStringLiteral("1024"),
        QStringLiteral("2048")});
    {
        // Bound by hand, since the stored value is the size itself and neither an index nor a
        // text. A stored 1024 is looked up as the text "1024" and selects index 2; a size not in
        // the list selects nothing.
        const QString k = key(DefaultsKey::OverviewSonaFFTSize);
        auto load = [this, fft, k]() {
            const QSignalBlocker block(fft);
            fft->setCurrentIndex(fft->findText(
                QString::number(m_store.intSetting(DefaultsKey::OverviewSonaFFTSize))));
        };
        load();
        connect(&m_store, &SettingsStore::valueChanged, fft, [load, k](const QString& c) {
            if (c == k)
                load();
        });
        connect(fft, &QComboBox::activated, this, [this, fft, k](int) {
            // The shown text is turned back into a number, so that integer readers of the key keep
            // working.
            m_store.setValue(k, qlonglong(fft->currentText().toLongLong()));
        });
    }
    form->addRow(tr("Overview FFT size:"), fft);

    auto* waveStyle = new QComboBox;
    waveStyle->setObjectName(key(DefaultsKey::OSZI_STYLE));
    // 0 draws lines; any other value, and none, the filled waveform.
    waveStyle->addItem(tr("Lines"), qlonglong(0));
    waveStyle->addItem(tr("Filled"), qlonglong(1));
    // The filled style stands selected before the binding looks at the store, in keeping with a
    // store that holds no value.
    waveStyle->setCurrentIndex(1);
    settingsbindings::bindTag(m_store, waveStyle, key(DefaultsKey::OSZI_STYLE), 1, true);
    form->addRow(tr("Waveform overview:"), waveStyle);

    addCheckBox(form, tr("Colour the calls in the overview"), DefaultsKey::MainSonaCallsColored);
    addCheckBox(form, tr("Do not load the calls file when opening a sound"),
        DefaultsKey::MainSonaCallsIgnored);
    addCheckBox(form, tr("Live spectrum of short selections"), DefaultsKey::MainSonaSpectrumLive);
    auto* autoCalc = new QComboBox;
    autoCalc->addItems(
        {tr("Never"), tr("When a call is selected"), tr("When the selection changes")});
    bind(autoCalc, key(DefaultsKey::DetailSonaAutoCalc));
    form->addRow(tr("Refresh detail sonagram:"), autoCalc);

    // The setting keys count the bands from 1, not 0. Start and range use no decimals and are
    // therefore stored as whole kHz.
    for (int n = 1; n <= 3; ++n) {
        auto* visible = new QCheckBox(tr("Frequency band %1").arg(n));
        bind(visible, SettingsKey::frequencyBandVisible(n), false);
        form->addRow(QString(), visible);
        form->addRow(
            tr("Start (kHz):"), numberField(SettingsKey::frequencyBandStartFreq(n), 0, 250, 0));
        form->addRow(
            tr("Range (kHz):"), numberField(SettingsKey::frequencyBandRangeFreq(n), 0, 250, 0));
    }
    for (int n = 1; n <= 3; ++n)
        form->addRow(
            tr("Colour of band %1:").arg(n), colorWell(SettingsKey::frequencyBandColor(n)));
    m_forceBandButton = new QPushButton(tr("Redraw Frequency Bands"));
    connect(m_forceBandButton, &QPushButton::clicked, this, &PreferencesWindow::forceFBandUpdate);
    form->addRow(QString(), m_forceBandButton);

    addCheckBox(
        form, tr("Show the call-finder threshold in the waveform"), DefaultsKey::MainWaveThreshold);
    addCheckBox(form, tr("X-ray look of the overview sonagram"), DefaultsKey::ImproveMainSona);
    addCheckBox(form, tr("Save measurements as an ardilon2 table (else csv)"),
        DefaultsKey::Saveardilon2Measurements);
    auto* separator = new QComboBox;
    // The stored values: 0 the system's, 1 a comma, 2 a point.
    separator->addItems({tr("As the system writes numbers"), tr("Comma"), tr("Point")});
    // Bound by index, so the order of the three items must match the stored values given above.
    bind(separator, QLatin1String(SettingsKey::DecimalSeparatorForExport));
    form->addRow(tr("Decimal separator of exports:"), separator);
    return pane;
}

// A button that shows a stored colour and opens a colour dialog when clicked. The colour is kept
// in the store as archived bytes; if they are missing or unreadable, the button keeps its plain
// look and the dialog starts from an invalid colour.
QPushButton* PreferencesWindow::colorWell(const QString& k)
{
    auto* well = new QPushButton;
    well->setObjectName(k);
    well->setFixedWidth(60);
    auto load = [this, well, k]() {
        const auto color = colorarchive::unarchive(m_store.dataValue(k).value_or(QByteArray()));
        // The property holds the colour on show, so that the click handler need not decode the
        // store again.
        well->setProperty("color", color ? *color : QColor());
        // HexArgb puts the alpha value first, so a half-transparent red becomes #80ff0000 and the
        // button shows the transparency too.
        well->setStyleSheet(color ? QStringLiteral("background-color: %1; border: 1px solid gray;")
                                        .arg(color->name(QColor::HexArgb))
                                  : QString());
    };
    load();
    connect(&m_store, &SettingsStore::valueChanged, well, [load, k](const QString& changed) {
        if (changed == k)
            load();
    });
    connect(well, &QPushButton::clicked, this, [this, well, k]() {
        QColorDialog dialog(well->property("color").value<QColor>(), this);
        dialog.setOption(QColorDialog::ShowAlphaChannel);
        // Cancelling leaves the store untouched. The button is not repainted here: it follows
        // through the store's signal, as it does for a change made elsewhere.
        if (dialog.exec() == QDialog::Accepted && dialog.selectedColor().isValid())
            m_store.setValue(k, colorarchive::archive(dialog.selectedColor()));
    });
    return well;
}

QWidget* PreferencesWindow::makeSonagramPane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    // The controls receive the form to lay themselves out in. The pointer is kept because
    // updateSonaColors(), updateMainSonaSettings() and selectColor() pass their work on to it.
    m_colors = new SonagramColorControls(
        m_store, form, SonagramColorControls::Arrangement::Stacked, pane);
    return pane;
}

QWidget* PreferencesWindow::makeCallFinderPane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    m_thresholdPopup = new QComboBox;
    m_thresholdPopup->addItems(kThresholdTitles);
    bindTitle(m_thresholdPopup, QLatin1String(SettingsKey::CallFinderGeneralThresholdUI));
    // Connected after bindTitle(), and Qt calls slots in the order of connection, so the new title
    // is already stored when updateThreshold() runs.
    connect(m_thresholdPopup, &QComboBox::activated, this, &PreferencesWindow::updateThreshold);
    // The label stays empty until applyThresholdTitle() fills it, either from showPrefs() or after
    // a choice in the popup.
    m_thresholdText = new QLabel;
    form->addRow(tr("Threshold:"), m_thresholdPopup);
    form->addRow(tr("Linear threshold:"), m_thresholdText);

    m_algorithmPopup = new QComboBox;
    m_algorithmPopup->addItems({tr("Standard"), tr("Adaptive")});
    bind(m_algorithmPopup, key(DefaultsKey::CallFinderMeasurementAlgorithm));
    // This connection follows the binding because selectCallFinderAlgo() reads the setting from
    // the store and not from the popup.
    connect(
        m_algorithmPopup, &QComboBox::activated, this, &PreferencesWindow::selectCallFinderAlgo);
    form->addRow(tr("Measurement:"), m_algorithmPopup);
    m_adaptiveMSECheckbox = new QCheckBox(tr("Adaptive MSE"));
    bind(m_adaptiveMSECheckbox, DefaultsKey::CallFinderUseAdaptiveMSE);
    form->addRow(QString(), m_adaptiveMSECheckbox);
    // Sets the starting state of the check box, so it has to come after the box is created and
    // bound.
    selectCallFinderAlgo();

    using namespace SettingsKey;
    form->addRow(tr("Minimum call interval (ms):"),
        numberField(QLatin1String(CallFinderMinimumCallIntervall), 0, 1000, 0));
    form->addRow(tr("Quality:"), numberField(QLatin1String(CallFinderGeneralQuality), 0, 100, 0));
    // Two decimals make this key a double in the store, while the interval and quality above are
    // written as integers.
    form->addRow(
        tr("Minimum call length (ms):"), numberField(QLatin1String(mincalllength), 0, 100, 2));
    form->addRow(
        tr("Minimum call distance:"), numberField(QLatin1String(mincalldist), 0, 10000, 0));
    form->addRow(tr("Hysteresis (%):"), numberField(QLatin1String(hystThres), 0, 100, 1));
    auto* useHystBox = new QCheckBox(tr("Use hysteresis"));
    bind(useHystBox, QLatin1String(useHyst), true);
    form->addRow(QString(), useHystBox);
    addCheckBox(form, tr("Adaptive hysteresis"), DefaultsKey::CallFinderUseAdaptiveHysterese);
    form->addRow(tr("Adaptive hysteresis factor:"),
        numberField(DefaultsKey::CallFinderAdaptiveHystereseFactor, 1, 100, 1));

    m_callfinderDefaultsButton = new QPushButton(tr("Standard Settings"));
    m_defaults20Button = new QPushButton(tr("Settings for Weak Calls"));
    // Both buttons change settings in the store without touching the controls; the fields follow
    // through their own reloads.
    connect(m_callfinderDefaultsButton, &QPushButton::clicked, this,
        &PreferencesWindow::setCallfinderDefaults);
    connect(m_defaults20Button, &QPushButton::clicked, this, &PreferencesWindow::setDefaults20);
    form->addRow(QString(), m_callfinderDefaultsButton);
    form->addRow(QString(), m_defaults20Button);
    return pane;
}

QWidget* PreferencesWindow::makeFilterPane()
{
    using namespace SettingsKey;
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    auto* low = new QCheckBox(tr("Low-pass filter before finding calls"));
    bind(low, QLatin1String(FilterFilesLowpassBeforeCallFinding), false);
    form->addRow(QString(), low);
    auto* lowKind = new QComboBox;
    // The stored value: 1 the Butterworth low-pass, any other the biquad.
    lowKind->addItems({tr("Biquad"), tr("Butterworth (12th order)")});
    // The index is stored, so the Butterworth filter has to remain the second item to keep the
    // value 1.
    bind(lowKind, QLatin1String(FilterLowpassType));
    form->addRow(tr("Low-pass filter:"), lowKind);
    form->addRow(
        tr("Low-pass cut-off (kHz):"), numberField(QLatin1String(FilterLowpassCutoff), 1, 250, 0));
    // A Q of 0 or less gives no usable filter; 1 is the value written at first launch.
    form->addRow(
        tr("Low-pass Q (biquad):"), numberField(QLatin1String(FilterLowpassQ), 0.1, 20, 2, 1.0));
    auto* high = new QCheckBox(tr("High-pass filter before finding calls"));
    bind(high, QLatin1String(FilterFilesHipassBeforeCallFinding), false);
    form->addRow(QString(), high);
    form->addRow(
        tr("High-pass cut-off (kHz):"), numberField(QLatin1String(FilterHipassCutoff), 1, 250, 0));
    form->addRow(tr("High-pass Q:"), numberField(QLatin1String(FilterHipassQ), 0.1, 20, 2, 1.0));
    return pane;
}

QWidget* PreferencesWindow::makeClassificationPane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    // Values from a DefaultsKey need no fallback here; numberField() takes the key's default.
    form->addRow(
        tr("Spread of the call images:"), numberField(DefaultsKey::CoreMLSonaSpread, 0.5, 3, 2));
    addCheckBox(form, tr("Correct the spread of call images of poor quality"),
        DefaultsKey::CoreMLSonaSpreadAutoCorrect);
    addCheckBox(form, tr("Leave calls of poor image quality out of the overview"),
        DefaultsKey::CoreMLDropLowQualityInOverview);
    // The alert's own check box only ever turns the warning off; here it can be had back.
    addCheckBox(form, tr("Do not show the warning on preliminary classifiers"),
        DefaultsKey::CoreMLPrelimWarning);

    auto* colours = new QLabel(
        tr("Colours of the classifier's call images and of the call inspector's sonagram:"));
    colours->setWordWrap(true);
    form->addRow(colours);
    // The ranges are balanced about the neutral setting: brightness runs equally far below and
    // above 0, contrast and gamma from a quarter to four times 1.
    form->addRow(tr("Brightness:"), numberField(DefaultsKey::ExtraSonaViewBrightness, -1, 1, 5));
    form->addRow(tr("Contrast:"), numberField(DefaultsKey::ExtraSonaViewContrast, 0.25, 4, 5));
    form->addRow(tr("Gamma:"), numberField(DefaultsKey::ExtraSonaViewGamma, 0.25, 4, 2));
    return pane;
}

QWidget* PreferencesWindow::makeSoundPlayerPane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    addCheckBox(form, tr("Start playing when the player opens"), DefaultsKey::AudioPlayerAutoPlay);
    // The players' volume runs from 0 to 1; the slider works in hundredths, like the player's own.
    auto* volume = new QSlider(Qt::Horizontal);
    volume->setObjectName(key(DefaultsKey::TimeExpansionVolume));
    volume->setRange(0, 100);
    // The factor of 100 links the stored volume to the slider: 0.35 in the store is position 35,
    // and position 100 is full volume, 1.
    bind(volume, DefaultsKey::TimeExpansionVolume, 100.0);
    form->addRow(tr("Time-expansion and real-time volume:"), volume);
    // The range of the player's heterodyne volume control.
    form->addRow(
        tr("Heterodyne volume (dB):"), numberField(DefaultsKey::HeterodyneVolume, -20, 40, 0));
    return pane;
}

// --- Code-driven controls ------------------------------------------------------------------------

void PreferencesWindow::showPrefs()
{
    // The active window is looked up before activateWindow() makes this one active, so the
    // placement can go by the window the user was working in.
    windowplacement::showOnScreen(this, QApplication::activeWindow());
    activateWindow();
    // A stored title takes the same path as a choice in the popup, which fills the linear value.
    // Without one the label is left as it is.
    if (const auto title
        = m_store.stringValue(QLatin1String(SettingsKey::CallFinderGeneralThresholdUI)))
        applyThresholdTitle(*title);
    // The colour controls are brought up to date on each showing, since this window may have been
    // hidden while the settings changed.
    updateSonaColors();
    updateMainSonaSettings();
}

// An index outside the tabs is ignored and the current pane stays: with seven tabs, 6 opens the
// last, while 7 and -1 do nothing.
void PreferencesWindow::switchPrefs(int index)
{
    if (index >= 0 && index < m_prefsTabView->count())
        m_prefsTabView->setCurrentIndex(index);
}

// Index 1 is the adaptive measurement, the only one for which the check box can be used. Disabling
// the box keeps its stored value, so it comes back unchanged.
void PreferencesWindow::selectCallFinderAlgo()
{
    m_adaptiveMSECheckbox->setEnabled(
        m_store.intSetting(DefaultsKey::CallFinderMeasurementAlgorithm) == 1);
}

void PreferencesWindow::updateMainSonaSettings()
{
    m_colors->showReadouts();
}

void PreferencesWindow::selectColor(QCheckBox* sender)
{
    m_colors->keepOneChannel(sender);
}

void PreferencesWindow::updateSonaColors()
{
    m_colors->enableTint();
}

// Makes everything that listens to the first band's visibility update, without changing the
// setting in the end. A single write of the present value might pass as no change, so the opposite
// goes first and the original last. With no stored value it writes true and then false, which
// leaves false in the store.
void PreferencesWindow::forceFBandUpdate()
{
    const QString k = SettingsKey::frequencyBandVisible(1);
    const bool value = m_store.boolValue(k).value_or(false);
    m_store.setValue(k, !value);
    m_store.setValue(k, value);
}

// The index is -1 while the stored title matches no item; there is then no title to apply.
void PreferencesWindow::updateThreshold()
{
    if (m_thresholdPopup->currentIndex() < 0)
        return;
    applyThresholdTitle(m_thresholdPopup->currentText());
}

void PreferencesWindow::applyThresholdTitle(const QString& title)
{
    // The title is applied to the store before the documents redraw, so that the threshold line is
    // drawn from the new value.
    const double value = firstlaunch::applyThresholdTitle(m_store, title);
    // The 'g' format shows up to ten significant digits and drops trailing zeros, so 0.5 appears
    // as 0.5.
    m_thresholdText->setText(QString::number(value, 'g', 10));
    // The waveform strips draw the threshold line.
    if (SoundDocController* controller = SoundDocController::shared())
        for (SoundDocument* doc : controller->documents())
            doc->redrawWaveform();
}

// Works on the store alone, so the call-finder fields show the new values when the store reports
// them.
void PreferencesWindow::setCallfinderDefaults()
{
    firstlaunch::setCallfinderDefaults(m_store);
}

void PreferencesWindow::setDefaults20()
{
    firstlaunch::setDefaults20(m_store);
}

// Each row pairs a key with the address used while the key is empty. That address comes from the
// code that owns it, so the placeholder always shows the current default.
QWidget* PreferencesWindow::makeWebPane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    form->addRow(new QLabel(
        tr("Addresses begin with https://. Leave a field empty for the program's own.")));
    form->addRow(tr("Reference library:"),
        addressField(QLatin1String(SettingsKey::ReferenceLibraryDownloadAddress),
            ReferenceDownloader::defaultAddress()));
    form->addRow(tr("Tutorial videos:"),
        addressField(QLatin1String(SettingsKey::TutorialServerAddress),
            tutorialcatalogue::defaultServerAddress()));
    form->addRow(tr("Manual:"),
        addressField(
            QLatin1String(SettingsKey::ManualAddress), AppDelegate::defaultManualAddress()));
    return pane;
}
