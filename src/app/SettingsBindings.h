#pragma once
// Two-way bindings between a control and a key of the settings store: the control shows the stored
// value (and follows later changes of it) and writes what the user sets. Each binding lives as long
// as its control. Main thread.

#include "sound/DefaultsKey.h"

#include <QString>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QSlider;
class SettingsStore;

namespace settingsbindings {

// A Boolean; `fallback` while the key is absent.
void bindCheckBox(SettingsStore& store, QCheckBox* box, const QString& key, bool fallback);
// The item index of a popup (0 while absent or out of range).
void bindIndex(SettingsStore& store, QComboBox* popup, const QString& key);
// The data tag of the selected item (`fallback` while absent); the popup keeps its selection when
// no item carries the stored tag. Without `writes` the popup only shows the value.
void bindTag(
    SettingsStore& store, QComboBox* popup, const QString& key, int64_t fallback, bool writes);
// A number shown × `scale` on a slider (`fallback` while absent), written ÷ `scale`.
void bindSlider(
    SettingsStore& store, QSlider* slider, const QString& key, double scale, double fallback);

// The same for keys of the `DefaultsKey` table, whose default is the fallback.
void bindCheckBox(SettingsStore& store, QCheckBox* box, DefaultsKey key);
void bindTag(SettingsStore& store, QComboBox* popup, DefaultsKey key, bool writes);
void bindSlider(SettingsStore& store, QSlider* slider, DefaultsKey key, double scale);

// The colour channels of the tinted sonagram: after `clicked` (MainSonaRedBool, …GreenBool or
// …BlueBool) was switched by its box, the other two are switched off.
void keepOneColorChannel(SettingsStore& store, DefaultsKey clicked);

} // namespace settingsbindings
