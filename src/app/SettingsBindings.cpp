/*
 * Ties a control to one settings key in both directions. A bind function hands follow() a closure
 * that reads the key into the control; follow() runs it at once and again whenever the store
 * reports that key as changed. A second connection writes what the user sets. Loading happens
 * under a QSignalBlocker, so showing a stored value is not written back as if the user had set it.
 * The DefaultsKey overloads look up the key text and the fallback, then call the string versions.
 */
#include "app/SettingsBindings.h"

#include "sound/SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace settingsbindings {

namespace {
// Runs `load` now and whenever `key` changes, for as long as `control` lives.
template <typename Load>
void follow(SettingsStore& store, QObject* control, const QString& key, Load load)
{
    load();
    // The control is the context object, so Qt drops this connection when the control is destroyed
    // and `load` never runs on a dangling pointer.
    QObject::connect(
        &store, &SettingsStore::valueChanged, control, [load, key](const QString& changed) {
            if (changed == key)
                load();
        });
}
} // namespace

void bindCheckBox(SettingsStore& store, QCheckBox* box, const QString& key, bool fallback)
{
    follow(store, box, key, [&store, box, key, fallback]() {
        // The blocker silences toggled for every listener, so other code does not hear of a change
        // that arrives through the store.
        const QSignalBlocker block(box);
        box->setChecked(store.boolValue(key).value_or(fallback));
    });
    QObject::connect(
        box, &QCheckBox::toggled, box, [&store, key](bool on) { store.setValue(key, on); });
}

void bindIndex(SettingsStore& store, QComboBox* popup, const QString& key)
{
    follow(store, popup, key, [&store, popup, key]() {
        const QSignalBlocker block(popup);
        const int64_t index = store.intValue(key).value_or(0);
        // The range is tested on the 64-bit value before it is narrowed. With 6 items, a stored 7
        // or -1 shows item 0; the stored value itself stays as it is.
        popup->setCurrentIndex(index >= 0 && index < popup->count() ? int(index) : 0);
    });
    QObject::connect(popup, &QComboBox::activated, popup,
        [&store, key](int index) { store.setValue(key, qlonglong(index)); });
}

void bindTag(
    SettingsStore& store, QComboBox* popup, const QString& key, int64_t fallback, bool writes)
{
    follow(store, popup, key, [&store, popup, key, fallback]() {
        const QSignalBlocker block(popup);
        const int index = popup->findData(qlonglong(store.intValue(key).value_or(fallback)));
        if (index >= 0)
            popup->setCurrentIndex(index);
    });
    if (writes)
        QObject::connect(popup, &QComboBox::activated, popup, [&store, popup, key](int) {
            store.setValue(key, qlonglong(popup->currentData().toLongLong()));
        });
}

void bindSlider(
    SettingsStore& store, QSlider* slider, const QString& key, double scale, double fallback)
{
    follow(store, slider, key, [&store, slider, key, scale, fallback]() {
        const QSignalBlocker block(slider);
        const double v = store.doubleValue(key).value_or(fallback) * scale;
        // Clamping before rounding keeps a huge value from overflowing the int. With scale 100 and
        // range 50 to 300, 1.256 becomes 126 and 4.0 becomes 300.
        slider->setValue(std::isfinite(v) ? int(std::lround(
                             std::clamp(v, double(slider->minimum()), double(slider->maximum()))))
                                          : slider->minimum());
    });
    // `scale` divides here, so it must not be zero.
    QObject::connect(slider, &QSlider::valueChanged, slider,
        [&store, key, scale](int value) { store.setValue(key, double(value) / scale); });
}

void bindCheckBox(SettingsStore& store, QCheckBox* box, DefaultsKey key)
{
    bindCheckBox(store, box, keyString(key), settingsconv::toBool(defaultValue(key)).value_or(false));
}

void bindTag(SettingsStore& store, QComboBox* popup, DefaultsKey key, bool writes)
{
    bindTag(store, popup, keyString(key), settingsconv::toInt(defaultValue(key)).value_or(0), writes);
}

void bindSlider(SettingsStore& store, QSlider* slider, DefaultsKey key, double scale)
{
    bindSlider(store, slider, keyString(key), scale, settingsconv::toDouble(defaultValue(key)).value_or(0.0));
}

void keepOneColorChannel(SettingsStore& store, DefaultsKey clicked)
{
    // Writes only the other two keys, so switching the clicked channel off leaves all three off.
    for (DefaultsKey channel : {DefaultsKey::MainSonaRedBool, DefaultsKey::MainSonaGreenBool,
             DefaultsKey::MainSonaBlueBool})
        if (channel != clicked)
            store.setValue(keyString(channel), false);
}

} // namespace settingsbindings
