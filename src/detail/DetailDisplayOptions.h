#pragma once
// DetailDisplayOptions: the row of display options under the detail sonagram: call marks, call
// information, call marks subtracted from the picture, dot style, dot size and colour, the waveform
// strip and the dB scale. Each control writes its setting at once; the window takes the change up
// through the store (its value, then a redraw) and this row shows changes made elsewhere.
//
// Owned by the detail sonagram window (QObject parent). Main thread.

#include "detail/core/DetailSonagramSettings.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class SettingsStore;

class DetailDisplayOptions : public QWidget {
    Q_OBJECT
public:
    DetailDisplayOptions(SettingsStore& settings, QWidget* parent = nullptr);

    // Shows the options of `value` without writing anything back.
    void showValues(const DetailSonagramSettings& value);

    QCheckBox* callDisplayBox() const { return m_callDisplay; }
    QCheckBox* callInfoBox() const { return m_callInfo; }
    QCheckBox* callImproveBox() const { return m_callImprove; }
    QComboBox* dotTypePopup() const { return m_dotType; }
    QSpinBox* dotSizeField() const { return m_dotSize; }
    QPushButton* callColorButton() const { return m_callColor; }
    QCheckBox* waveDisplayBox() const { return m_waveDisplay; }
    QCheckBox* dBScaleHiddenBox() const { return m_dBHidden; }

    // Opens the colour chooser for the call dots (window-modal; the choice is stored when accepted).
    void chooseCallColor();

private:
    void showColor(const QColor& color);

    SettingsStore& m_settings;
    QCheckBox* m_callDisplay = nullptr;
    QCheckBox* m_callInfo = nullptr;
    QCheckBox* m_callImprove = nullptr;
    QComboBox* m_dotType = nullptr;
    QSpinBox* m_dotSize = nullptr;
    QPushButton* m_callColor = nullptr;
    QCheckBox* m_waveDisplay = nullptr;
    QCheckBox* m_dBHidden = nullptr;
    QColor m_shownColor;
};
