#pragma once
// DistancePlotController: the distance plot of a document's calls. It measures each call's level
// and frequency (computeCallLevels) and draws, per call, the distance at which an assumed source
// level SL falls to the received level, with an error bar for SL − 3 and SL + 3 dB, over a distance
// axis in metres; it saves the plot as an image.
//
// A document window of its own (not a child window); reaches its document through its handle
// (SoundDocumentModels, held weakly). Main thread.

#include "framework/QZSubWindowController.h"
#include "app/core/SoundDocumentModels.h"

#include <QPointer>

#include <memory>

class LayerWidget;
class OverviewLayer;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class SettingsStore;

class DistancePlotController : public QZSubWindowController {
    Q_OBJECT
public:
    // `settings` defaults to the application's store.
    explicit DistancePlotController(SoundDocumentModels* source, SettingsStore* settings = nullptr, QWidget* parent = nullptr);
    ~DistancePlotController() override;

    QSlider* sourcedBSlider() const { return m_sourcedBSlider; }
    QLabel* sourcedBTextField() const { return m_sourcedBTextField; }
    QLineEdit* detectorFullScaleField() const { return m_detectorFullScaleField; }
    QComboBox* yAxismaxPopup() const { return m_yAxismaxPopup; }
    LayerWidget* distancePlotView() const { return m_plotView; }

    QString windowTitleForDocumentDisplayName(const QString& displayName) const;
    // Gives every call of the document its [level, frequency] (none for a call that cannot be
    // measured) and hands the calls back to the document, once the document's work on its sound
    // (an edit, a search) has ended. While the plot is open the levels follow the calls and the
    // sound (CallLevels).
    void computeCallLevels();
    // The full scale in dB SPL from its field; 96 for text that is no whole number.
    int fullScale() const;
    int sourceLevel() const;
    void updatePlot();
    // "source level (dB) 118 - detector full scale at 96 dB SPL".
    QString caption() const;
    // The plot at its view's size with its caption, as saved.
    QImage plotImage() const;
    bool writePlotImage(const QString& path, const QByteArray& format, QString* error = nullptr) const;
    void saveImage();

private:
    SettingsStore& settingsStore() const;
    void updateSourceLevelText();
    void drawAxis(QPainter& p, const OverviewLayer& layer) const;
    void drawDistances(QPainter& p, const OverviewLayer& layer) const;

    QPointer<SoundDocumentModels> m_delegate;
    SettingsStore* m_settings = nullptr;
    QSlider* m_sourcedBSlider = nullptr;
    QLabel* m_sourcedBTextField = nullptr;
    QLineEdit* m_detectorFullScaleField = nullptr;
    QComboBox* m_yAxismaxPopup = nullptr;
    LayerWidget* m_plotView = nullptr;
    std::shared_ptr<OverviewLayer> m_axisLayer;
    std::shared_ptr<OverviewLayer> m_distanceLayer;
};
