#pragma once
// QZSonagramWindow: the detail sonagram of a range of a document's sound (as a rule its
// selection, widened to at least 480 columns). It owns the FFT settings (size, overlap, window),
// renders the range in a background job on a snapshot of the sound, hands the image to its view
// controller, keeps the user markers, and feeds the spectrum window with the range selected in the
// picture. Its settings are one value (DetailSonagramSettings) that its controls and those of its
// view controller are bound to; the view, the drawing and the export read that value.
//
// A document child window; reaches its document through its handle (SoundDocumentModels, held
// weakly). Main thread.

#include "framework/QZSubWindowController.h"
#include "framework/core/DocumentJobs.h"
#include "app/core/SoundDocumentModels.h"
#include "detail/core/DetailSonagramSettings.h"
#include "detail/core/SonagramMarkerMath.h"
#include "sound/SonagramMarker.h"
#include "sound/WindowFunctions.h"

#include <QImage>
#include <QPointer>

#include <optional>
#include <vector>

class DetailDisplayOptions;
class FloatingControlBar;
class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QZSonagramViewController;
class SonagramMarkerList;
class SettingsStore;

class QZSonagramWindow : public QZSubWindowController {
    Q_OBJECT
public:
    // `settings` defaults to the application's store.
    explicit QZSonagramWindow(SoundDocumentModels* source, SettingsStore* settings = nullptr, QWidget* parent = nullptr);
    ~QZSonagramWindow() override;

    SoundDocumentModels* delegate() const { return m_delegate; }
    QZSonagramViewController* sonaViewCtrl() const { return m_sonaViewCtrl; }
    QComboBox* fftSizePopup() const { return m_fftSizePopup; }
    QComboBox* overlapPopup() const { return m_overlapPopup; }
    QComboBox* windowFunctionPopup() const { return m_windowFunctionPopup; }
    QCheckBox* showMarkerButton() const { return m_showMarker; }
    DetailDisplayOptions* displayOptions() const { return m_displayOptions; }
    // The bar of colour controls that floats over the picture's bottom edge; hidden until the
    // pointer nears that edge (the view shows and hides it).
    FloatingControlBar* effectView() const { return m_effectView; }
    // The picture's context menu: copy, paste, remove the pasted piece, high-resolution time and,
    // as its last item, the blend modes of a pasted piece.
    QMenu* contextMenu() const { return m_contextMenu; }
    QAction* hiresMenuItem() const { return m_hiresMenuItem; }
    // The settings as the controls show them and the store's display and export options.
    const DetailSonagramSettings& sonagramSettings() const { return m_sonagramSettings; }
    // The window function popup's items, in `WindowFunctions` order.
    static QStringList windowFunctionTitles();
    bool showMarker() const;

    // The sound as the document has it now.
    std::optional<SoundContainer> sound() const;
    // The grey image of the last render, before colouring (null before the first).
    const QImage& origImage() const { return m_origImage; }
    const std::optional<FFTSettings>& curFFTParams() const { return m_curFFTParams; }
    const std::optional<int64_t>& selectionStartSample() const { return m_selectionStartSample; }
    const std::optional<int64_t>& selectionSizeSample() const { return m_selectionSizeSample; }
    std::optional<float> displayStartMs() const;
    std::optional<float> displaySizeMs() const;
    // The FFT size of the image on display (the selected one while none is shown).
    int fftSize() const;
    bool hiresTime() const { return m_hiresTime; }

    std::optional<std::vector<SonagramMarker>>& userMarkers() { return m_userMarkers; }
    const std::optional<std::vector<SonagramMarker>>& userMarkers() const { return m_userMarkers; }
    void setUserMarkers(std::optional<std::vector<SonagramMarker>> markers);
    // Appends a finished marker (making the list when there is none).
    void appendUserMarker(SonagramMarker marker);
    // Takes up a new rate or time expansion of the document's sound: the markers' points are
    // measured anew so that they stay on the same piece of the sound. The factors, or none when
    // the sound is measured as before.
    std::optional<markermath::PointScale> followSound();
    // The marker list popover, the comment sheet and marker files.
    SonagramMarkerList* markerList() const { return m_markerList; }
    // The title of the selected overlap item (empty without one).
    QString overlapTitle() const;
    // Whether each change of the selection in the picture asks for its spectrum.
    bool autoSpectrumOn() const;
    // The picture as a PNG, JPEG or PDF file (a save panel with the format and its options).
    void saveImageVisibleImage();

    void showWindow();
    QString windowTitleForDocumentDisplayName(const QString& displayName) const;
    // Renders `size` samples from `start`, widened to at least 480 columns.
    void renderSonagram(int64_t start, int64_t size);
    // Renders the document's selection again (the whole sound without one).
    void updateSonagram();
    void showSpectrum();
    void autoSpectrum();
    void toggleHiresTime();
    void saveSettings();
    // Fills the context menu's last submenu with the blend modes, the stored one checked.
    void buildCompositeFilterMenu();
    // Checks the stored blend mode's item in that submenu.
    void checkCompositeFilter();

    // The selected piece to the named pasteboard "SonvexaCallOverlay" (origin, resolution, TIFF)
    // and as an image to the clipboard; the "No selection" alert without a selection.
    void copy();
    // The pasteboard's piece as an overlay, placed by the mouse (a point in view coordinates;
    // none when the mouse is outside the picture). paste() asks the pointer.
    void paste();
    void pasteAt(std::optional<QPointF> mouse);
    void removeOverlay();
    DocumentJobs& jobs() { return m_jobs; }

signals:
    void windowWillClose();
    // A render finished (successfully or not).
    void sonagramRendered();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Result {
        QImage grey;
        QImage coloured;
        FFTSettings params;
        int64_t start = 0;
        int64_t size = 0;
        bool tooLarge = false;
    };
    void showResult(Result result, bool rescale);
    // After a change of the rate the picture shows the same piece of the sound again.
    void soundChanged();
    void startRender(int64_t start, int64_t size, bool rescale);
    // Shows the value in the controls and makes every control write its part of it.
    void bindControls();
    void settingChanged(const QString& key);
    SettingsStore& settings() const;
    // Sizes the window to show a picture of `image` pixels whole, within the screen.
    void fitToImage(const QSize& image);

    QPointer<SoundDocumentModels> m_delegate;
    SettingsStore* m_settings = nullptr;
    DetailSonagramSettings m_sonagramSettings;
    QZSonagramViewController* m_sonaViewCtrl = nullptr;
    QComboBox* m_fftSizePopup = nullptr;
    QComboBox* m_overlapPopup = nullptr;
    QComboBox* m_windowFunctionPopup = nullptr;
    QCheckBox* m_showMarker = nullptr;
    QCheckBox* m_autoSpectrumBox = nullptr;
    DetailDisplayOptions* m_displayOptions = nullptr;
    FloatingControlBar* m_effectView = nullptr;
    QMenu* m_contextMenu = nullptr;
    QAction* m_hiresMenuItem = nullptr;
    SonagramMarkerList* m_markerList = nullptr;
    QImage m_origImage;
    bool m_hiresTime = false;
    std::optional<FFTSettings> m_curFFTParams;
    std::optional<int64_t> m_selectionStartSample;
    std::optional<int64_t> m_selectionSizeSample;
    std::optional<std::vector<SonagramMarker>> m_userMarkers;
    // The sound that the rendered range and the markers' points are measured in.
    std::optional<markermath::SoundScale> m_soundScale;
    DocumentJobs m_jobs;
    DocumentJobs::Slot m_renderJob {m_jobs};
};
