#pragma once
// FloatingSpectrum: a narrow, semi-transparent strip over the overview sonagram that shows the
// spectrum of a short selection on its side: frequency upwards from 0 at the bottom, level from the
// left (−256 dB) to the right edge (0 dB), and a black line at the strongest frequency. The
// document's strip layers (DetailStripLayers) create, place and feed it while the document says
// its live spectrum shows.
//
// Owned by the widget it floats over; the spectrum is computed by a background job (newer ranges
// win) and drawn on the main thread.

#include "framework/core/DocumentJobs.h"
#include "framework/OverviewLayer.h"
#include "app/core/SoundDocumentModels.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class FloatingSpectrum : public QWidget {
    Q_OBJECT
public:
    explicit FloatingSpectrum(SoundDocumentModels* source, QWidget* parent = nullptr);
    ~FloatingSpectrum() override;

    // The spectrum of `count` samples from `start` (rectangle window), condensed to 1024 values.
    // Spectra of fewer than 2048 values keep the display as it is.
    void computeSpectrum(int64_t start, int64_t count);

    const std::optional<std::vector<float>>& spectrumData() const { return m_spectrumData; }
    double maxFrequency() const { return m_maxFrequency; }
    const std::shared_ptr<OverviewLayer>& spectrumLayer() const { return m_spectrumLayer; }
    DocumentJobs& jobs() { return m_jobs; }

    // The strip as drawn.
    QImage renderImage() const;

    // First placement over the overview sonagram `strip`: 75 points wide, as high as the strip, at the
    // right edge of its selection (x 30 without one). Later moves put it 10 points further right
    // (x 10 without a selection).
    void placeOver(QWidget* strip, std::optional<double> selectionRightX);
    void moveOver(std::optional<double> selectionRightX);

signals:
    void spectrumDisplayed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupLayers();
    void drawSpectrum(QPainter& p, const OverviewLayer& layer) const;

    QPointer<SoundDocumentModels> m_models;
    std::optional<std::vector<float>> m_spectrumData;
    std::shared_ptr<OverviewLayer> m_rootLayer;
    std::shared_ptr<OverviewLayer> m_spectrumLayer;
    double m_maxFrequency = 500.0;
    DocumentJobs m_jobs;
    DocumentJobs::Slot m_spectrumJob {m_jobs};
};
