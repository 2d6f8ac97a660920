#pragma once
// QZSpectrumWindow: the spectrum of a range of a document's sound, one zero-padded FFT over the
// whole range, drawn by its plot (QZSpectrumController). It offers the window function, an averaged
// (coarser) display, a peak bar, user markers kept in marker list files, and the spectrum as a
// "Hz;dBV" table on the clipboard and in a file.
//
// A document child window; reaches its document through its handle (SoundDocumentModels, held
// weakly). The spectrum is computed by a background job on a snapshot of the sound; a newer request
// wins. Main thread.

#include "app/core/SoundDocumentModels.h"
#include "framework/QZSubWindowController.h"
#include "framework/core/DocumentJobs.h"
#include "sound/SpectrumMarker.h"

#include <QPointer>

#include <cstdint>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QZSpectrumController;
class SettingsStore;

class QZSpectrumWindow : public QZSubWindowController {
    Q_OBJECT
public:
    explicit QZSpectrumWindow(SoundDocumentModels* source, QWidget* parent = nullptr);
    ~QZSpectrumWindow() override;

    // The document's spectrum window: the open one, or null.
    static QZSpectrumWindow* of(const SoundDocumentModels& document);
    // The open one, or the document's own shown, or a new one (not yet shown) that the document
    // keeps.
    static QZSpectrumWindow* open(SoundDocumentModels& document);

    SoundDocumentModels* delegate() const { return m_delegate; }
    QZSpectrumController* spectrumViewCtrl() const { return m_spectrumViewCtrl; }
    // Defaults to the application's settings store.
    void setSettings(SettingsStore* settings) { m_settings = settings; }

    QLabel* resolutionTextField() const { return m_resolutionTextField; }
    QComboBox* windowPopup() const { return m_windowPopup; }
    QCheckBox* averageCheckbox() const { return m_averageCheckbox; }
    QComboBox* averagingWindowSize() const { return m_averagingWindowSize; }
    QCheckBox* markPeak() const { return m_markPeak; }

    int64_t startSample() const { return m_startSample; }
    int64_t sizeSamples() const { return m_sizeSamples; }
    int64_t FFTSize() const { return m_FFTSize; }
    double maxFrequency() const { return m_maxFrequency; }
    const std::optional<std::vector<float>>& savedSpectrumData() const { return m_savedSpectrumData; }
    const std::vector<float>* spectrumData() const
    {
        return m_spectrumData ? &*m_spectrumData : nullptr;
    }
    bool averagedDisplay() const { return m_averagedDisplay; }
    // The real-time rate (rate × time expansion) of the spectrum on display, Hz.
    int64_t realRate() const { return m_realRate; }

    // Shows the window beside its document's window.
    void showWindow();
    // The spectrum of `length` samples from `start`; without a length the document's selection.
    void updateSpectrum(std::optional<int64_t> start = std::nullopt,
        std::optional<int64_t> length = std::nullopt);
    // Jobs still running (tests wait for them).
    DocumentJobs& jobs() { return m_jobs; }

    void markSpectralPeak();
    void toggleAveraging();
    // Table to the clipboard, then a save panel.
    void csvExport();
    // The table text of the spectrum on display ("Hz;dBV" alone without one).
    QByteArray tableText() const;
    bool writeTable(const QString& path, QString* error = nullptr) const;
    void saveMarkers();
    void loadMarkers();
    bool writeMarkers(const QString& path, QString* error = nullptr) const;
    // Replaces the plot's markers by the file's; a file that is not a marker list changes nothing
    // and the error names it. A file from backgroundReadMinimumBytes on is read in a job behind a
    // sheet: true then, and a refusal shows once the read ends.
    bool readMarkers(const QString& path, QString* error = nullptr);
    static constexpr qint64 backgroundReadMinimumBytes = qint64(1) << 20;
    void updateMarkerLabels();

    QString windowTitleForDocumentDisplayName(const QString& displayName) const;

signals:
    // The document should let go of this window (it is closing).
    void windowWillClose();
    // A new spectrum or average is on display.
    void spectrumDisplayed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Result {
        std::optional<std::vector<float>> spectrum;
        int64_t start = 0;
        int64_t size = 0;
        int64_t realRate = 0;
    };
    void showResult(Result result);
    void refreshSpectrumDisplay();
    void showError(const QString& text, const QString& detail);
    bool takeReadMarkers(const QString& path, std::optional<std::vector<SpectrumMarker>> markers,
        QString reason, QString* error);
    SettingsStore& settings() const;

    QPointer<SoundDocumentModels> m_delegate;
    SettingsStore* m_settings = nullptr;
    QZSpectrumController* m_spectrumViewCtrl = nullptr;
    QLabel* m_resolutionTextField = nullptr;
    QComboBox* m_windowPopup = nullptr;
    QCheckBox* m_averageCheckbox = nullptr;
    QComboBox* m_averagingWindowSize = nullptr;
    QCheckBox* m_markPeak = nullptr;
    int64_t m_startSample = 0;
    int64_t m_sizeSamples = 0;
    int64_t m_FFTSize = 0;
    double m_maxFrequency = 500.0;
    int64_t m_realRate = 0;
    std::optional<std::vector<float>> m_savedSpectrumData;
    std::optional<std::vector<float>> m_spectrumData;
    bool m_averagedDisplay = false;
    DocumentJobs m_jobs;
    DocumentJobs::Slot m_spectrumJob {m_jobs};
    DocumentJobs::Slot m_markersJob {m_jobs};
};
