#pragma once
// PreferencesWindow: the preferences, one pane per area. Most controls are bound to their settings
// key (they show the stored value, follow changes made elsewhere through the store's valueChanged
// signal, and write what the user sets); a few are driven by code: the colour check boxes (at most
// one channel on, enabled only for the tinted colour mode), the gain and spread read-outs, the
// adaptive MSE box (only for the second measurement algorithm), the threshold popup with its linear
// read-out and the two call-finder presets. Owned by the application delegate; main thread.

#include "sound/DefaultsKey.h"
#include "app/SonagramColorControls.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QTabWidget;
class SettingsStore;

class PreferencesWindow : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesWindow(SettingsStore& store, QWidget* parent = nullptr);

    // Brings the window to the front and refreshes the code-driven controls.
    void showPrefs();
    // Selects the pane `index`.
    void switchPrefs(int index);
    void selectCallFinderAlgo();
    void updateMainSonaSettings();
    // Keeps at most one colour channel on: the other two keys are written false.
    void selectColor(QCheckBox* sender);
    void updateSonaColors();
    // Writes the inverse of "FrequencyBand1Visible" and at once the value again, so every observer
    // of the key redraws while the value ends unchanged.
    void forceFBandUpdate();
    // The threshold popup's title mapped to the linear threshold and shown.
    void updateThreshold();
    void applyThresholdTitle(const QString& title);
    void setCallfinderDefaults();
    void setDefaults20();

    QTabWidget* prefsTabView() const { return m_prefsTabView; }
    QLabel* thresholdText() const { return m_thresholdText; }
    QComboBox* thresholdPopup() const { return m_thresholdPopup; }
    QCheckBox* adaptiveMSECheckbox() const { return m_adaptiveMSECheckbox; }
    QComboBox* algorithmPopup() const { return m_algorithmPopup; }
    // The colour mode, tint, gain and spread controls.
    SonagramColorControls* colorControls() const { return m_colors; }
    QPushButton* callfinderDefaultsButton() const { return m_callfinderDefaultsButton; }
    QPushButton* defaults20Button() const { return m_defaults20Button; }
    QPushButton* forceBandButton() const { return m_forceBandButton; }

private:
    QWidget* makeGeneralPane();
    QWidget* makeSonagramPane();
    QWidget* makeCallFinderPane();
    QWidget* makeFilterPane();
    QWidget* makeClassificationPane();
    QWidget* makeSoundPlayerPane();
    QWidget* makeWebPane();
    // A field for a web address under `key`: empty shows `programsOwn` as a hint, and an address that
    // is not secure is marked.
    QWidget* addressField(const QString& key, const QString& programsOwn);
    // Two-way bindings between a control and a key.
    void bind(QCheckBox* box, const QString& key, bool fallback);
    void bind(QCheckBox* box, DefaultsKey key); // the table's default while unset
    // A bound check box in a row of its own.
    QCheckBox* addCheckBox(QFormLayout* form, const QString& title, DefaultsKey key);
    void bind(QComboBox* popup, const QString& key);
    void bindTitle(QComboBox* popup, const QString& key);
    void bind(QSlider* slider, const QString& key, double scale, double fallback);
    void bind(QSlider* slider, DefaultsKey key, double scale);
    // A number under `key` (`fallback` shown while absent); with no decimals it is stored as an
    // integer.
    QWidget* numberField(
        const QString& key, double minimum, double maximum, int decimals, double fallback = 0.0);
    QWidget* numberField(DefaultsKey key, double minimum, double maximum, int decimals);
    // A button that shows the colour stored as data under `key` and lets the user choose another.
    QPushButton* colorWell(const QString& key);

    SettingsStore& m_store;
    QTabWidget* m_prefsTabView = nullptr;
    QLabel* m_thresholdText = nullptr;
    QComboBox* m_thresholdPopup = nullptr;
    QCheckBox* m_adaptiveMSECheckbox = nullptr;
    QComboBox* m_algorithmPopup = nullptr;
    SonagramColorControls* m_colors = nullptr;
    QPushButton* m_callfinderDefaultsButton = nullptr;
    QPushButton* m_defaults20Button = nullptr;
    QPushButton* m_forceBandButton = nullptr;
};
