#pragma once
// QZWaveStats: the wave statistics window of a document: the DC offset, the negative and positive
// peaks and the RMS level of the selection (or of the whole sound), as fractions of full scale and
// in dB, of the active channel. Every selection change starts a background job on a snapshot; the
// figures of an older job never replace those of a newer one.
//
// A document child window; reaches its document through its handle (SoundDocumentModels, held
// weakly). Main thread.

#include "framework/QZSubWindowController.h"
#include "framework/core/DocumentJobs.h"
#include "app/core/SoundDocumentModels.h"
#include "detail/core/WaveStatistics.h"

#include <QPointer>

#include <optional>

class QLabel;

class QZWaveStats : public QZSubWindowController {
    Q_OBJECT
public:
    explicit QZWaveStats(SoundDocumentModels* source, QWidget* parent = nullptr);
    ~QZWaveStats() override;

    QString windowTitleForDocumentDisplayName(const QString& displayName) const;
    // Measures the document's selection now (the selection-change action).
    void updateStats();
    // The figures on display; none before the first result.
    const std::optional<WaveStats>& stats() const { return m_stats; }
    DocumentJobs& jobs() { return m_jobs; }

    QLabel* dcPercentField() const { return m_fields[0]; }
    QLabel* dcdBField() const { return m_fields[1]; }
    QLabel* negPeakPercentField() const { return m_fields[2]; }
    QLabel* negPeakdBField() const { return m_fields[3]; }
    QLabel* posPeakPercentField() const { return m_fields[4]; }
    QLabel* posPeakdBField() const { return m_fields[5]; }
    QLabel* rmsPercentField() const { return m_fields[6]; }
    QLabel* rmsdBField() const { return m_fields[7]; }

signals:
    void statsDisplayed();

private:
    void show(const WaveStats& stats);

    QPointer<SoundDocumentModels> m_delegate;
    QLabel* m_fields[8] = {};
    std::optional<WaveStats> m_stats;
    DocumentJobs m_jobs;
    DocumentJobs::Slot m_statsJob {m_jobs};
};
