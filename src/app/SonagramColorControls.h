#pragma once
// SonagramColorControls: the colour mode, tint channels, gain and spread controls of the overview
// sonagram, bound to their settings keys, as both the display-settings popover and the preferences
// window show them. The tint boxes are enabled in colour mode 1 only and keep at most one channel
// on; the gain and spread read-outs follow their sliders. Owned by the widget it is built into;
// main thread.

#include <QObject>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QSlider;
class QWidget;
class SettingsStore;

class SonagramColorControls : public QObject {
    Q_OBJECT
public:
    // Compact: the popover's rows (tint boxes side by side, read-outs beside their sliders, the
    // sliders writing on release since every value renders the overview again). Stacked: one row
    // per control, as in the preferences.
    enum class Arrangement { Compact, Stacked };

    // Adds the rows to `form`, whose widget owns the controls.
    SonagramColorControls(
        SettingsStore& store, QFormLayout* form, Arrangement arrangement, QWidget* owner);

    QComboBox* colorPopup() const { return m_colorPopup; }
    QCheckBox* redCheckbox() const { return m_redCheckbox; }
    QCheckBox* greenCheckbox() const { return m_greenCheckbox; }
    QCheckBox* blueCheckbox() const { return m_blueCheckbox; }
    QSlider* gainSlider() const { return m_gainSlider; }
    QSlider* spreadSlider() const { return m_spreadSlider; }
    QLabel* dBGainTextField() const { return m_dBGainTextField; }
    QLabel* spreadTextField() const { return m_spreadTextField; }

    // The tint boxes enabled for colour mode 1 of the popup only.
    void enableTint();
    // After `sender` switched its own channel, the other two are written off.
    void keepOneChannel(QCheckBox* sender);
    // The gain (whole dB, 0 when not finite) and spread (two decimals) read-outs.
    void showReadouts();

signals:
    // The user changed one of the controls (after its value was written).
    void changed();

private:
    SettingsStore& m_store;
    QComboBox* m_colorPopup = nullptr;
    QCheckBox* m_redCheckbox = nullptr;
    QCheckBox* m_greenCheckbox = nullptr;
    QCheckBox* m_blueCheckbox = nullptr;
    QSlider* m_gainSlider = nullptr;
    QSlider* m_spreadSlider = nullptr;
    QLabel* m_dBGainTextField = nullptr;
    QLabel* m_spreadTextField = nullptr;
};
