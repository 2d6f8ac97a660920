#pragma once
// QZCallsInspectorController: the call inspector, a child window of a sound document that shows all
// its calls at once: the call strip, the call tile and two parameter graphs (the document's calls as
// red dots, a loaded reference's as grey dots behind them). It follows the strip's steps and sets the
// document's selected call. Graph values are read once per axis choice or change of the calls.
//
// Made by the document for its "Inspector" child window with the document's call source; holds the
// source through a QPointer. Main thread.

#include "calls/ReferenceLibrary.h"
#include "framework/QZSubWindowController.h"
#include "inspect/VRXGraphViewInteractionDelegate.h"
#include "app/core/SoundDocumentModels.h"
#include "inspect/core/VRXGraph.h"

#include <QMap>
#include <QMessageBox>
#include <QPointer>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QButtonGroup;
class QLabel;

class QToolButton;
class ReferenceMenuButton;
class QSlider;
class QZCallDetailView;
class QZCallOverview;
class SettingsStore;
class VRXGraphViewController;
class CallMeasurements;

class QZCallsInspectorController : public QZSubWindowController,
                                   public VRXXYGraphDatasource,
                                   public VRXGraphViewInteractionDelegate {
    Q_OBJECT
public:
    using ReferenceMeasures = QMap<QString, std::vector<CallMeasurements>>;
    using ReferenceRows = std::vector<QMap<QString, double>>;

    // `settings` holds the window's offset, the frequency step and the sonagram colouring; it must
    // outlive the inspector.
    QZCallsInspectorController(SoundDocumentModels* source, SettingsStore* settings, QWidget* parent = nullptr);
    ~QZCallsInspectorController() override;

    SoundDocumentModels* delegate() const { return m_source; }
    int selectedCall() const { return m_selectedCall; }
    // Shows call `index` in the tile and selects it in the document.
    void setSelectedCall(int index);
    // Shows the document's selected call in the strip and the tile (none: nothing lifted).
    void followSelectedCall();

    // Shows the window beside `parentWindow` (at the stored offset, or 15 points right, tops level).
    void showWindow(QWidget* parentWindow);

    // Redraws both graphs and rebuilds the strip; the document's calls changed.
    void redrawGraphs();
    void fitAxisRanges(int side);
    // An axis pop-up of `side` (0 left, 1 right) changed: refit, relabel, redraw.
    void updateAxisValues(int side);
    // The loaded reference (filled by the reference library); its graphs are made once and reused.
    void setReference(const QString& name, std::optional<ReferenceMeasures> measures,
        std::optional<ReferenceRows> rows);
    const std::optional<ReferenceMeasures>& referenceMeasures() const { return m_referenceMeasures; }

    // The name of the loaded reference as the window shows it; empty without one.
    QString referenceName() const;

    // --- Picture of the window ---------------------------------------------------------------------
    // Asks for a place (proposing the sound's name, with "-" and the reference's name when one is
    // loaded) and writes the picture there as PNG; a failed write is shown to the user.
    void exportResult();
    // The picture: both graphs, the strip, the tile without its buttons, the sound's name and the
    // reference's, in a (2 × left graph width + 50) × 610 image.
    QImage inspectorImage();
    // Writes the picture as PNG to `path` (complete or not at all); false with a message in `error`.
    bool writeInspectorImage(const QString& path, QString* error);
    // The file name proposed for the picture, without extension.
    QString proposedExportName() const;

    // --- Reference calls ---------------------------------------------------------------------------
    // The reference library the pop-up lists and the references load from (none, at first: the
    // pop-up holds only its fixed items).
    void setReferenceLibrary(std::optional<ReferenceLibrary> library);
    const std::optional<ReferenceLibrary>& referenceLibrary() const;
    // The reference pop-up: no reference, another calls file, the download, then one submenu per
    // library folder.
    ReferenceMenuButton* referencePopup() const { return m_referenceButton; }
    void buildReferenceMenu();
    // Loads the reference at `relativePath` below the library and shows its name; a missing or
    // unreadable file changes nothing and is told to the user.
    bool loadInternalReference(const QString& relativePath);
    // Reads a reference calls file and its companion table (without one, the calls' parameters are
    // computed) and shows it as reference `name`; false with a message in `error`.
    bool loadReferenceCalls(const QString& path, const QString& name, QString* error);
    void clearReferenceCalls();
    // Once, after the window shows: offers the download when the library is older than the
    // references this version expects.
    void checkReferenceFreshness();
    QMessageBox* freshnessAlert() const { return m_freshnessAlert; }
    // Renews the library from the inspector's archive (one download at a time).
    void downloadReferences();
    // The archive's address: "/CallInspectorRef-02-2024.zip" on the reference library's host.
    QString referenceArchiveAddress() const;
    // The address of the archive at `path` on the host of the reference library's download address
    // (the "ReferenceLibraryDownloadAddress" setting, else the program's own).
    static QString archiveAddress(const SettingsStore* settings, const QString& path);
    // The last message about references shown to the user (tests).
    const QString& lastReferenceMessage() const { return m_lastReferenceMessage; }

    double callAxisValue(int axis, int call) const;
    double referenceAxisValue(int axis, int row) const;

    // VRXXYGraphDatasource
    int numberOfPoints(const VRXGraphPrototype* graph) const override;
    double pointValue(const VRXGraphPrototype* graph, int index, int coordinate) const override;
    double dotSize(const VRXXYGraph* graph) const override;
    QColor dotColor(const VRXXYGraph* graph) const override;
    // VRXGraphViewInteractionDelegate
    void moveBy(VRXGraphContainerView* view, double dx, double dy) override;
    void zoomInX(VRXGraphContainerView* view) override;
    void zoomOutX(VRXGraphContainerView* view) override;
    void zoomInY(VRXGraphContainerView* view) override;
    void zoomOutY(VRXGraphContainerView* view) override;

    // The panes and controls (tests and the picture export reach them here).
    VRXGraphViewController* graphController(int side) const { return m_hosts[side]; }
    VRXXYGraph* callGraph(int side) const { return m_callGraphs[side]; }
    VRXXYGraph* referenceGraph(int side) const { return m_referenceGraphs[side]; }
    QComboBox* axisPopup(int side, int coordinate) const { return m_popups[side][coordinate]; }
    QZCallOverview* callOverview() const { return m_callOverview; }
    QZCallDetailView* callDetailView() const { return m_callDetailView; }
    QSlider* callSonaOpacitySlider() const { return m_sonaSlider; }
    QSlider* callDetailOpacitySlider() const { return m_detailSlider; }
    QButtonGroup* maxFrequencyControl() const { return m_maxFrequency; }
    QCheckBox* alignReferencesAtEndSwitch() const { return m_alignSwitch; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildReferencePopup();
    void showReferenceMessage(const QString& text);
    void buildWindow();
    void setupGraphs();
    void setupReferenceGraphs();
    void windowDidLoad();
    void invalidateValues();
    // Redraws the graphs and the strip when the calls changed since they were drawn.
    void followCalls();
    const std::vector<double>& axisValues(int side, int coordinate) const;
    int sideOf(const VRXGraphContainerView* view) const;
    void zoom(VRXGraphContainerView* view, bool xAxis, bool in);
    const std::vector<CallMeasurements>* calls() const;

    QPointer<SoundDocumentModels> m_source;
    SettingsStore* m_settings;
    QPointer<QWidget> m_parentWindow;
    int m_selectedCall = -1;
    VRXGraphViewController* m_hosts[2] = {};
    VRXXYGraph* m_callGraphs[2] = {};
    VRXXYGraph* m_referenceGraphs[2] = {};
    QComboBox* m_popups[2][2] = {};
    QZCallOverview* m_callOverview = nullptr;
    QZCallDetailView* m_callDetailView = nullptr;
    QSlider* m_sonaSlider = nullptr;
    QSlider* m_detailSlider = nullptr;
    QButtonGroup* m_maxFrequency = nullptr;
    QCheckBox* m_alignSwitch = nullptr;
    QLabel* m_alignLabel = nullptr;
    QLabel* m_referenceField = nullptr;
    ReferenceMenuButton* m_referenceButton = nullptr;
    QPointer<QMessageBox> m_freshnessAlert;
    QPointer<QMessageBox> m_referenceMessage;
    QString m_lastReferenceMessage;
    bool m_freshnessChecked = false;
    bool m_forwardingKey = false;
    std::optional<ReferenceMeasures> m_referenceMeasures;
    std::optional<ReferenceRows> m_xyReferenceMeasures;
    std::vector<const CallMeasurements*> m_referenceCalls;  // the reference's calls in map order
    mutable std::vector<double> m_values[2][2];
    mutable bool m_valuesValid[2][2] = {};
    // The generation of the document's calls the graphs and the strip were drawn from.
    std::optional<uint64_t> m_drawnGeneration;
};
