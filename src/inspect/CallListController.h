#pragma once
// CallListController: the call list of a recording's window: a row per call with its main
// parameters, five mean fields, a tab with an XY graph of two call parameters and one with a
// histogram of the intervals between call starts. Reloads when the recording's calls change and
// follows the selected call on the window's follow-up signal (a moment after a selection), and
// shows none at once when none is selected; a click on a row selects that call in the window, also
// on the row shown selected.
// The rows of a long list, with the numbers over its calls (the histogram, the means and the XY
// graph's values), are made off the window's thread and installed at once; until then the rows and
// numbers before stay, and a click on a row chooses the call it shows. A pop-up changed meanwhile
// goes with the rows being made; one changed with the rows shown works out the numbers of a long
// list off the window's thread too. The rows share the document's version of the calls; a version
// they alone held is freed off the window's thread.
//
// Shown in a CallListPopover beside the sonagram strip; holds the document's call source through a
// QPointer. Main thread.

#include "app/core/SoundDocumentModels.h"
#include "framework/core/DocumentJobs.h"
#include "inspect/core/CallListStats.h"
#include "inspect/core/VRXGraph.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <vector>

class CallListModel;
class QCheckBox;
class QComboBox;
class SettingsStore;
class QLabel;
class QListView;
class QTabWidget;
class QTimer;
class VRXGraphViewController;

class CallListController : public QWidget {
    Q_OBJECT
public:
    // Rows colour themselves by call type while the setting "CallListColored" of `settings` (the
    // application's store when none) is on; it is read each time the rows are filled and followed
    // while the list is open.
    explicit CallListController(
        SoundDocumentModels* source, SettingsStore* settings = nullptr, QWidget* parent = nullptr);
    ~CallListController() override;

    // The histogram, the mean fields, the XY graph's values and the rows anew (of a long list off
    // the window's thread); the XY graph keeps its ranges.
    void reloadCalls();
    // Makes row `index` the only selected one (-1: none) without telling the document.
    void selectCall(int index);
    // An axis pop-up changed: the values of its parameter, the ranges fitted to them, the label.
    void updateAxisValues();
    void updateBinWidthSetting(int item);
    // The last column's parameter 0 … 6 for the rows and the fifth mean field; others change
    // nothing.
    void switchLastColumn(int lastColumn);
    // Reads "CallListColored" and colours the rows (or not) by it.
    void updateColoring();

    float IPIBinWidth() const { return m_binWidth; }
    const calllist::Histogram& IPIHistoData() const { return m_histogram; }
    // The selected row, -1 for none.
    int selectedRow() const;
    // True while rows of the document's calls are being made (the rows shown are of calls before).
    bool isMakingRows() const { return m_rowsJob.isRunning() && m_jobMakesRows; }
    // True while rows or the numbers of the rows shown are being worked out.
    bool isMeasuring() const { return m_rowsJob.isRunning(); }
    // Lists of more calls than this make their rows and numbers off the window's thread.
    static constexpr size_t kRowsMadeAside = 1000;

    QListView* callViewController() const { return m_list; }
    CallListModel* model() const { return m_model; }
    QTabWidget* tabs() const { return m_tabs; }
    QComboBox* xAxisPopup() const { return m_xAxisPopup; }
    QComboBox* yAxisPopup() const { return m_yAxisPopup; }
    QComboBox* lastColumnDisplay() const { return m_lastColumnDisplay; }
    QComboBox* binWidthPopup() const { return m_binWidthPopup; }
    // Writes "CallListColored".
    QCheckBox* coloredCheckbox() const { return m_coloredBox; }
    // The mean fields: duration, start and end frequency, mean frequency, the last column.
    QLabel* meanField(int i) const { return m_meanFields[i]; }
    VRXGraphViewController* graphViewController() const { return m_xyHost; }
    VRXGraphViewController* barGraphViewController() const { return m_barHost; }
    VRXXYGraph* xyGraph() const { return m_xyGraph; }
    VRXBarGraph* barGraph() const { return m_barGraph; }

    QSize sizeHint() const override { return {560, 520}; }

private:
    struct XYSource : VRXXYGraphDatasource {
        const CallListController* list = nullptr;
        int numberOfPoints(const VRXGraphPrototype* graph) const override;
        double pointValue(const VRXGraphPrototype* graph, int index, int coordinate) const override;
        double dotSize(const VRXXYGraph*) const override { return 3; }
        QColor dotColor(const VRXXYGraph*) const override { return Qt::black; }
    };
    struct BarSource : VRXBarGraphDatasource {
        const CallListController* list = nullptr;
        int numberOfPoints(const VRXGraphPrototype* graph) const override;
        double barValue(const VRXGraphPrototype* graph, int index) const override;
    };

    using AxisValues = std::array<std::vector<double>, 2>;
    // What the rows, the histogram, the mean fields and the XY graph show of one version of the
    // calls, for the pop-ups' choices when it was asked for.
    struct Rows {
        uint64_t generation = 0;
        // Shared with the document: the rows are made without copying a call.
        SharedCalls calls;
        // New rows; else the numbers of the rows shown, for other choices.
        bool newRows = true;
        float binWidth = 0;
        int lastColumn = 0;
        int axes[2] = {};
        // Whether the XY graph's ranges are fitted to the values (an axis changed).
        bool fitRanges = false;
        calllist::Histogram histogram {};
        std::optional<calllist::Means> means;
        AxisValues axisValues;
        AxisRange fitted[2];

        Rows() = default;
        Rows(Rows&&) = default;
        Rows& operator=(Rows&&) = default;
        // A last holder of many calls or values frees them off the window's thread.
        ~Rows();
    };
    // Works out the numbers of `rows.calls`; any thread.
    static void measureRows(Rows& rows);
    // Shows `rows`: the histogram, the means, the XY graph's values, and for new rows the rows
    // and the document's selected call.
    void installRows(Rows rows);
    // New rows of the document's calls, or the numbers of the rows shown, for the choices now.
    Rows rowsToMake(bool newRows) const;
    // Works out and installs `rows`, of a long list in the rows' job.
    void makeRows(Rows rows);
    // A pop-up changed: the numbers for the new choices.
    void measureAgain();
    void showHistogram(const calllist::Histogram& histogram);
    void showMeans(const std::optional<calllist::Means>& means);
    // Whether the rows show the document's calls as they are now; while they show calls before
    // a change, a row and a call of the document are matched by the call's identity.
    bool rowsAreCurrent() const;
    // The row that shows the document's call `index` (-1: none).
    int rowOfCall(int index) const;
    // The document's call that `row` shows; none when it is gone.
    std::optional<int> callOfRow(int row) const;

    void buildView();
    void setupGraphs();
    // Reloads the calls when they changed since they were loaded.
    void followCalls();
    void userSelected();
    // Asks the document to select the call of `row`.
    void choose(int row);
    bool eventFilter(QObject* watched, QEvent* event) override;

    SettingsStore& settings() const;

    QPointer<SoundDocumentModels> m_source;
    SettingsStore* m_settings = nullptr;
    QCheckBox* m_coloredBox = nullptr;
    CallListModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QTabWidget* m_tabs = nullptr;
    QComboBox* m_xAxisPopup = nullptr;
    QComboBox* m_yAxisPopup = nullptr;
    QComboBox* m_lastColumnDisplay = nullptr;
    QComboBox* m_binWidthPopup = nullptr;
    QLabel* m_meanFields[5] = {};
    VRXGraphViewController* m_xyHost = nullptr;
    VRXGraphViewController* m_barHost = nullptr;
    VRXXYGraph* m_xyGraph = nullptr;
    VRXBarGraph* m_barGraph = nullptr;
    XYSource m_xySource;
    BarSource m_barSource;
    float m_binWidth = 10;
    // What the bar graph's axis and the XY graph's labels show.
    float m_shownBinWidth = 0;
    int m_shownAxes[2] = {-2, -2};
    // An axis changed since the XY graph's ranges were fitted to the values shown.
    bool m_fitRanges = true;
    calllist::Histogram m_histogram {};
    bool m_selectingFromDocument = false;
    // Choices asked of the document, and their count when the last press on the rows began: a
    // press that changed the highlight chose already.
    uint64_t m_choices = 0;
    uint64_t m_choicesAtPress = 0;
    bool m_pressedWithLeftButton = false;
    // The generation of the document's calls the rows were made of, and of the rows being made.
    std::optional<uint64_t> m_loadedGeneration;
    std::optional<uint64_t> m_requestedGeneration;
    // The XY graph's values, of the calls the rows show.
    AxisValues m_values;
    DocumentJobs* m_jobs;
    bool m_jobMakesRows = false;
    DocumentJobs::Slot m_rowsJob {*m_jobs};
};
