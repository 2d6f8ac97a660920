#pragma once
// GraphicalFilter: the graphical filter sheet of a sound document. The user drags poles of a gain
// curve in the designer (FilterView); Filter applies the curve to the first channel of the whole
// sound through 2048-point FFT blocks on the main thread under a wait cursor, installs the result
// through the target and ends the sheet with code 1 (0 for Cancel).
//
// Owned by the target's window (a window-modal child dialog). Main thread.

#include "tools/core/GraphicalFilterEngine.h"

#include <QDialog>

#include <cstdint>
#include <optional>
#include <vector>

class FilterView;
class QLabel;
class SoundDocumentModels;

class GraphicalFilter : public QDialog {
    Q_OBJECT
public:
    GraphicalFilter(SoundDocumentModels& target, QWidget* parent);

    const std::vector<graphicalfilter::Pole>& filterPoles() const { return m_filterPoles; }
    void setFilterPoles(std::vector<graphicalfilter::Pole> poles);
    int64_t maxFreq() const { return m_maxFreq; }
    double samplerate() const { return m_samplerate; }
    std::optional<int64_t> indexOfSelectedControlPoint() const { return m_selected; }
    void setIndexOfSelectedControlPoint(std::optional<int64_t> index) { m_selected = index; }
    FilterView* designerView() const { return m_designerView; }
    QLabel* resolutionLabel() const { return m_resolutionLabel; }

    // 1024 gains of the current poles.
    std::vector<float> gainCurve() const;
    // Moves the selected pole to (x, y) points from the plot's bottom-left corner (see
    // graphicalfilter::dragPole); the handle's new centre, or none when nothing moved.
    std::optional<QPointF> dragSelectedPole(double x, double y, double plotWidth, double plotHeight);

public slots:
    void resetFilter();
    void filter();
    void cancelSheet();

private:
    SoundDocumentModels& m_target;
    double m_samplerate = 0;
    int64_t m_maxFreq = 150;
    std::vector<graphicalfilter::Pole> m_filterPoles;
    std::optional<int64_t> m_selected;
    FilterView* m_designerView = nullptr;
    QLabel* m_resolutionLabel = nullptr;
};
