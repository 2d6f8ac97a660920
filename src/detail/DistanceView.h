#pragma once
// DistanceView: the distance of each call shown in the sound window, as a narrow bar under the
// call's place in the overview sonagram (the taller, the farther), on a fixed scale of 0 to 50 m,
// from the calls' levels and the assumed source level. Redrawn when the visible range, the calls or
// the two distance settings change.
//
// A child widget of the sound window, placed there by the document; reaches its document through
// its handle (SoundDocumentModels, held weakly). Main thread.

#include "app/core/SoundDocumentModels.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class LayerWidget;
class OverviewLayer;
class SettingsStore;

class DistanceView : public QWidget {
    Q_OBJECT
public:
    // `settings` defaults to the application's store.
    explicit DistanceView(SoundDocumentModels* source, SettingsStore* settings = nullptr, QWidget* parent = nullptr);
    ~DistanceView() override;

    LayerWidget* plotView() const { return m_plotView; }
    // Source level and full scale (dB) as drawn: the settings, taken when they change.
    float sourceLevel() const { return m_sourceLevel; }
    float fullScale() const { return m_fullScale; }
    // Places the view at the top right of `content`, `width` points wide.
    void placeIn(QWidget* content, int width);
    void redraw();
    // Removes the view from the sound window (its close control).
    void removeFromSoundWindow();

signals:
    // The view is going; the document lets go of it.
    void closed();

private:
    void drawAxis(QPainter& p, const OverviewLayer& layer) const;
    void drawBars(QPainter& p, const OverviewLayer& layer) const;
    SettingsStore& settings() const;
    void readSettings();

    QPointer<SoundDocumentModels> m_delegate;
    SettingsStore* m_settings = nullptr;
    float m_sourceLevel = 0;
    float m_fullScale = 0;
    LayerWidget* m_plotView = nullptr;
    std::shared_ptr<OverviewLayer> m_axisLayer;
    std::shared_ptr<OverviewLayer> m_distanceLayer;
};
