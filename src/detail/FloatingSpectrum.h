#pragma once
// FloatingSpectrum: a narrow, semi-transparent strip over the overview sonagram that shows the
// spectrum of a short selection on its side: frequency upwards from 0 at the bottom, level from the
// left (−256 dB) to the right edge (0 dB), and a black line at the strongest frequency. The document
// creates, places and feeds it while a short selection is made.
//
// Owned by the widget it floats over; the spectrum is computed by a background job (newer ranges
// win) and drawn on the main thread.

#include "app/core/DocumentJobs.h"
#include "app/overview/OverviewLayer.h"
#include "detail/DetailSource.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class FloatingSpectrum : public QWidget {
    Q_OBJECT
public:
    explicit FloatingSpectrum(DetailSource* source, QWidget* parent = nullptr);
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

signals:
    void spectrumDisplayed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupLayers();
    void drawSpectrum(QPainter& p, const OverviewLayer& layer) const;

    QPointer<DetailSource> m_delegate;
    std::optional<std::vector<float>> m_spectrumData;
    std::shared_ptr<OverviewLayer> m_rootLayer;
    std::shared_ptr<OverviewLayer> m_spectrumLayer;
    double m_maxFrequency = 500.0;
    DocumentJobs m_jobs;
};
