#pragma once
// DocumentSettings: the display-settings popover of a sound window. It changes how the whole-file
// overview sonagram is drawn: its FFT size (which also sets the strip's height, one point per
// frequency row), the spacing of the frequency-axis labels, the colour mode with its colour
// channel, the gain, the contrast spread and the dB cut-off. The values are global settings, so
// every document follows; the popover redraws its own document at once.
//
// One per document, made on first use as a popup child of the document window; holds the document
// weakly. Main thread.

#include "app/SonagramColorControls.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class SettingsStore;
class SoundDocument;

class DocumentSettings : public QWidget {
    Q_OBJECT
public:
    DocumentSettings(SoundDocument& document, SettingsStore& store, QWidget* parent);

    // The popover of `document`, made on first use; null when the document has no window.
    static DocumentSettings* of(SoundDocument& document);
    // Shows the popover above the window's settings button (over the window without one).
    void showAtSettingsButton();

    SoundDocument* delegate() const { return m_delegate; }
    QComboBox* sonagramFFTSizePopup() const { return m_sonagramFFTSizePopup; }
    QComboBox* frequencyAxisPopup() const { return m_frequencyAxisPopup; }
    // The colour mode, tint, gain and spread controls.
    SonagramColorControls* colorControls() const { return m_colors; }
    QComboBox* cutOffPopup() const { return m_cutOffPopup; }

public slots:
    // The selected FFT size N is stored, the strip becomes N ÷ 2 points high and is rendered anew.
    void updateSonaSize();
    // The time labels and the frequency axis are drawn again with the stored spacing.
    void changeAxis();
    // The colour boxes are enabled in colour mode 1 only; then refresh.
    void updateColor();
    // Keeps at most one colour channel on (the clicked box's own key is set by its binding); then
    // refresh.
    void selectColor(QCheckBox* sender);
    // The gain and spread read-outs, and a new overview image of the document.
    void updateMainSona();

private:
    // A new overview image of the document, when it has a window.
    void refresh();

    QPointer<SoundDocument> m_delegate;
    SettingsStore& m_store;
    QComboBox* m_sonagramFFTSizePopup = nullptr;
    QComboBox* m_frequencyAxisPopup = nullptr;
    SonagramColorControls* m_colors = nullptr;
    QComboBox* m_cutOffPopup = nullptr;
};
