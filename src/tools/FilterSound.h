#pragma once
// FilterSound: the filter sheet of a sound document. A band-, low- or high-pass (tabs) by the
// direct method, the block biquad or the block DCT (popup), on the active channel or its
// selection. The direct method runs on the main thread under a wait cursor; the block methods run
// as a document job behind the sheet's spinning progress bar. A run ends the sheet with code 1 after
// installing the filtered copy through the target, or with code 0 after a refusal alert.
//
// Owned by the target's window (a window-modal child dialog). Main thread.

#include "framework/core/DocumentJobs.h"
#include "tools/core/FilterSoundEngine.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;
class SoundDocumentModels;

class FilterSound : public QDialog {
    Q_OBJECT
public:
    FilterSound(SoundDocumentModels& target, QWidget* parent);
    ~FilterSound() override;

    // Shows a refusal; a message box unless replaced (tests record the alert instead).
    using AlertPresenter = std::function<void(const filtersound::FilterAlert&)>;
    void setAlertPresenter(AlertPresenter presenter) { m_presentAlert = std::move(presenter); }

    QComboBox* filterType() const { return m_filterType; }
    QTabWidget* filterTabView() const { return m_filterTabView; }
    QCheckBox* filterSelectionOnly() const { return m_filterSelectionOnly; }
    QProgressBar* filterProgress() const { return m_filterProgress; }
    QLineEdit* bpLower() const { return m_bpLower; }
    QLineEdit* bpUpper() const { return m_bpUpper; }
    QLineEdit* lpLower() const { return m_lpLower; }
    QLineEdit* lpBandwidth() const { return m_lpBandwidth; }
    QSlider* lpSliderBandwidth() const { return m_lpSlider; }
    QLineEdit* hpLower() const { return m_hpLower; }
    QLineEdit* hpBandwidth() const { return m_hpBandwidth; }
    QSlider* hpSliderBandwidth() const { return m_hpSlider; }
    bool selectionOnly() const { return m_selectionOnly; }
    bool isRunning() const { return m_running; }

    // The fields as numbers (no number reads 0).
    filtersound::FilterFields fields() const;

public slots:
    // Runs the method of the popup.
    void filter();
    // The direct method on the selected tab with the current selectionOnly, whatever the popup.
    void filterAlt();
    // Any method's filtering as one edit of the document.
    void runAsEdit(const filtersound::FilterRequest& request);
    void cancelSheet();

protected:
    // Escape cancels like the Cancel button.
    void reject() override { cancelSheet(); }

private:
    void windowDidLoad();
    filtersound::FilterRequest request(filtersound::FilterMethod method) const;
    void startBlockRun(const filtersound::FilterRequest& request);
    void finishRun(filtersound::FilterOutcome outcome);
    void setRunning(bool running);

    SoundDocumentModels& m_target;
    // The block runs on the document's jobs; closing the dialog cancels its run.
    DocumentJobs::Slot m_filterJob;
    AlertPresenter m_presentAlert;
    bool m_selectionOnly = false;
    bool m_running = false;

    QComboBox* m_filterType = nullptr;
    QTabWidget* m_filterTabView = nullptr;
    QCheckBox* m_filterSelectionOnly = nullptr;
    QProgressBar* m_filterProgress = nullptr;
    QLineEdit* m_bpLower = nullptr;
    QLineEdit* m_bpUpper = nullptr;
    QLineEdit* m_lpLower = nullptr;
    QLineEdit* m_lpBandwidth = nullptr;
    QSlider* m_lpSlider = nullptr;
    QLineEdit* m_hpLower = nullptr;
    QLineEdit* m_hpBandwidth = nullptr;
    QSlider* m_hpSlider = nullptr;
    QPushButton* m_filterButton = nullptr;
};
