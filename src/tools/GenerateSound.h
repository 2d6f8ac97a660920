#pragma once
// GenerateSound: the tone generator sheet of a mono sound document. Silence, white noise or a
// sine (tabs) is written over the selection or inserted at the insert mark, with optional
// 1000-sample fades. Generate installs the result through the target (moving the calls after an
// insertion) and ends with code 1; Cancel, or nothing to generate (with the beep), ends with 0.
//
// Owned by the target's window (a window-modal child dialog). Main thread.

#include "tools/core/ToneGenerator.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QTabWidget;
class SoundDocumentModels;

class GenerateSound : public QDialog {
    Q_OBJECT
public:
    GenerateSound(SoundDocumentModels& target, QWidget* parent);

    QTabWidget* generatorTab() const { return m_generatorTab; }
    QLineEdit* durationWhite() const { return m_durationWhite; }
    QLineEdit* amplitudeWhite() const { return m_amplitudeWhite; }
    QLineEdit* amplitudeSinus() const { return m_amplitudeSinus; }
    QLineEdit* frequencySinus() const { return m_frequencySinus; }
    QCheckBox* overwriteBox() const { return m_overwriteBox; }
    QCheckBox* fadeInButton() const { return m_fadeInButton; }
    QCheckBox* fadeOutButton() const { return m_fadeOutButton; }

    bool overwrite() const { return m_overwrite; }
    // Also enables the duration field exactly when not overwriting.
    void setOverwrite(bool overwrite);

    // What the controls ask for.
    tonegenerator::ToneRequest request() const;

public slots:
    void generateAndEndSheet();
    void cancelSheet();

private:
    void windowDidLoad();

    SoundDocumentModels& m_target;
    bool m_overwrite = true;
    QTabWidget* m_generatorTab = nullptr;
    QLineEdit* m_durationWhite = nullptr;
    QLineEdit* m_amplitudeWhite = nullptr;
    QLineEdit* m_amplitudeSinus = nullptr;
    QLineEdit* m_frequencySinus = nullptr;
    QCheckBox* m_overwriteBox = nullptr;
    QCheckBox* m_fadeInButton = nullptr;
    QCheckBox* m_fadeOutButton = nullptr;
};
