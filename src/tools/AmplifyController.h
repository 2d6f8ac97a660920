#pragma once
// AmplifyController: the amplify sheet of a sound document. It only collects a gain, its unit
// (item 0 dB, item 1 percent) and the selection-only box and ends with code 1 (Amplify) or 0
// (Cancel); soundtools::amplifySheetDidEnd applies it.
//
// Owned by the target's window (a window-modal child dialog). Main thread.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

class AmplifyController : public QDialog {
    Q_OBJECT
public:
    explicit AmplifyController(QWidget* parent);

    QCheckBox* filterSelectionOnly() const { return m_filterSelectionOnly; }
    QLineEdit* amplifyValueField() const { return m_amplifyValueField; }
    QComboBox* amplifyType() const { return m_amplifyType; }

    // The field as a 32-bit float (no number reads 0), the unit index and the box.
    float value() const;
    int unitIndex() const;
    bool selectionOnly() const;

public slots:
    void amplify();
    void cancelSheet();

private:
    QCheckBox* m_filterSelectionOnly = nullptr;
    QLineEdit* m_amplifyValueField = nullptr;
    QComboBox* m_amplifyType = nullptr;
};
