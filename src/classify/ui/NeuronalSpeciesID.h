#pragma once
// NeuronalSpeciesID: the window where a researcher asks which species made a call. It draws the
// selected call as the models want to see it, asks the model chosen in the popup and lists its
// best guesses; buttons walk from call to call, fix the picture by hand and open the measurements
// panel. The File overview button judges every call of the recording for a verdict on the whole
// file, which the overview lists and a PDF report prints.
//
// Owned by the document's child-window list; holds its document through the document's models
// handle, which it lets go of when the document closes. Main thread; classification runs as a job
// on its own pool, and a newer classification drops the answer of an older one.

#include "app/core/SoundDocumentModels.h"
#include "classify/ClassificationReport.h"
#include "classify/CoreMLPerCallContainer.h"
#include "classify/PerCallRun.h"
#include "classify/SpeciesModels.h"
#include "classify/SpreadCorrection.h"
#include "framework/QZSubWindowController.h"
#include "framework/core/DocumentJobs.h"

#include <QImage>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class MultipleCallsWindow;
class NeuroImageView;
class ProgressController;
class QAbstractButton;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;

class QPushButton;
class QTableWidget;
class QToolButton;

class NeuronalSpeciesID : public QZSubWindowController {
    Q_OBJECT
public:
    NeuronalSpeciesID(SoundDocumentModels& source,
        speciesid::ModelSource models = speciesid::ModelSource::shipped(),
        QWidget* parent = nullptr);
    ~NeuronalSpeciesID() override;
    // The name of the window's document as its title shows it (empty once the document has gone).
    QString documentDisplayName() const;

    // --- Actions ---------------------------------------------------------------------------------
    // The classifier image of the selection with its quality; no classification.
    void updateImage();
    // Classifies the shown image in the background with the current model.
    void classify();
    // 0.5 s later the model is chosen anew from the setting; until then the old one classifies.
    void updateClassifier();
    // The user chose image model `index` in the popup: the setting takes it, the answers on show
    // go, and once the model is loaded (after updateClassifier's pause) the image is classified
    // again. Until then nothing classifies.
    void chooseModel(int index);
    void prevCall();
    void nextCall();
    // Evens out the picture's greys by hand, redraws it and judges it again.
    void correctSonaQuality();
    // Turning one drawing tool on turns the other off.
    void toggleImageManip(QAbstractButton* sender);
    void showTabularWindow();
    void updateTabularClassifier();
    void showMultiCallWindow();
    // The overview's vote, by the kind of answer picked in its popup.
    void combineResults();
    // Draws the report of the calls as they stand now in a job, behind a sheet on the File
    // overview whose Cancel ends it, then asks where to write it.
    void generatePDF();
    // The first opening: the first call is selected when none is, and 0.3 s later the image is
    // made and classified.
    void shownFirst();

    // --- The whole recording -------------------------------------------------------------------
    // Judges all the recording's calls again for the overview (nothing to do without calls or a
    // sound).
    void startFileResults();
    const std::vector<CoreMLPerCallContainer>& perCallData() const
    {
        return m_perCall->perCallData();
    }
    PerCallRun& perCallRun() { return *m_perCall; }
    // The vote, computed once every label has arrived and dropped whenever labels change.
    const std::optional<QMap<QString, QString>>& fileResults();
    // The rows the File overview lists: none while it is hidden.
    int itemCount() const;
    // An item was selected: its call becomes the document's selected call.
    void selectItem(int position);
    // The item's call goes from the recording first, then from the overview, and the vote is
    // taken again; while the recording is busy it refuses, and the overview stays as it is.
    void deleteItem(int position);
    // Writes the report whose save dialog is open to `path` in a job; reportWritten tells how it
    // ended. On failure the message and nothing else. Writes take turns, in the order asked; a
    // write to a file that an earlier write has not yet replaced takes that one's place.
    void writeReportTo(const QString& path);
    // The overview's sheet while its report is drawn; null otherwise.
    ProgressController* reportSheet() const;
    // Whether a report is drawn or written on its threads, one that was cancelled too.
    bool reportWorkRunning() const
    {
        return m_reportJobs.runningCount() > 0 || m_reportWriteJobs.runningCount() > 0;
    }
    // Told the position of each call before the report draws it, on the drawing thread (tests hold
    // the drawing there).
    void setReportGate(std::function<void(int position)> gate) { m_reportGate = std::move(gate); }
    // Told the steps of each report write, on the writing thread (tests hold the write there).
    void setReportWriteGate(std::function<void(classreport::WriteStep)> gate)
    {
        m_reportWriteGate = std::move(gate);
    }
    void setRevealFolder(std::function<void(const QString&)> reveal)
    {
        m_revealFolder = std::move(reveal);
    }

    // --- What the window shows (also for tests)
    // ------------------------------------------------------
    QImage callImage() const { return m_callImage; }
    // The pauses before a refresh after navigating (0.3 s) and before a newly chosen model is
    // loaded (0.5 s); tests wait for them to run out instead of sleeping.
    const QTimer& navigationTimer() const { return m_navigationTimer; }
    const QTimer& classifierTimer() const { return m_classifierTimer; }
    void setCallImage(const QImage& image);
    const std::vector<Classification>& classificationResults() const { return m_results; }
    bool classificationAvailable() const { return !m_requestFailed; }
    NeuroImageView* callPreview() const { return m_callPreview; }
    QLabel* qualityLabel() const { return m_qualityLabel; }
    QToolButton* warningSign() const { return m_warningSign; }
    QLabel* navigateListLabel() const { return m_navigateListLabel; }
    QToolButton* navigateLeft() const { return m_navigateLeft; }
    QToolButton* navigateRight() const { return m_navigateRight; }
    QToolButton* eraserButton() const { return m_eraserButton; }
    QToolButton* pencilButton() const { return m_pencilButton; }
    QComboBox* modelPopup() const { return m_modelPopup; }
    QTableWidget* IDresultTable() const { return m_table; }
    QWidget* tabularResultsPanel() const { return m_tabularPanel; }
    QComboBox* tabularModelPopup() const { return m_tabularModelPopup; }
    QLineEdit* tabularResultsField() const { return m_tabularResultsField; }
    QPushButton* fileOverviewButton() const { return m_fileOverviewButton; }
    MultipleCallsWindow* multipleCallsWindow() const { return m_multipleCalls; }
    QMessageBox* preliminaryAlert() const { return m_prelimAlert; }
    QString currentModelName() const { return m_requestModel; }

signals:
    // A classification's results were taken (or it gave none).
    void classificationFinished();
    // Every call of the recording has been judged.
    void fileResultsReady();
    // A report was written to `path`, or could not be.
    void reportWritten(const QString& path, bool written);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The picture the models judge, of the selected stretch; none without a selection or a frame.
    std::optional<classifier::CallImage> selectionImage(bool correct) const;
    void buildWindow();
    void buildTabularPanel();
    void showPreliminaryAlert();
    bool makeClassificationRequest();
    void takeClassificationResults(std::vector<Classification> results);
    // Lists `results` (at most three) in the result table.
    void showResults(std::vector<Classification> results);
    void refreshAfterNavigation();
    void scheduleRefresh(bool tabular);
    // Selects the call `step` gives for the selected call and the number of calls (none: stays),
    // as they stand when the step's turn comes.
    void stepToCall(std::optional<int> (*step)(std::optional<int> selected, int count));
    void updateNavigation();
    void perCallChanged();
    // After an edit of the document's calls or of its sound the overview is made again from what
    // the document now holds, or emptied when it holds no call.
    void followDocumentCalls();
    void documentClosing();
    // What the report shows, taken from the calls as they stand.
    classreport::ReportInput reportInput();
    QFileDialog* makeReportDialog();
    void prepareReportDialog();
    void askWhereToWriteReport(std::shared_ptr<classreport::DrawnReport> report);
    // Ends a report that is drawn or waits in its save dialog: its file goes, nothing is written.
    void cancelReport();
    void finishReportSheet();

    QPointer<SoundDocumentModels> m_source;
    speciesid::ModelSource m_models;
    std::shared_ptr<const speciesid::ImageModels> m_imageModels;
    std::unique_ptr<PerCallRun> m_perCall;
    std::optional<QMap<QString, QString>> m_fileResults;
    // The document's calls and the version of its sound the overview was made from, less the calls
    // deleted in it; compared with the document once its change has been taken in whole.
    SharedCalls m_overviewCalls = sharedcalls::make(std::nullopt);
    uint64_t m_overviewSoundVersion = 0;
    // The generation of the document's calls last found to be the overview's calls.
    uint64_t m_overviewCallsGeneration = 0;
    bool m_followCalls = true;
    QTimer m_followTimer;

    QImage m_callImage;
    speciesid::ImageModel m_request;
    QString m_requestModel;
    bool m_requestFailed = false;
    std::vector<Classification> m_results;
    // One classification at a time; a newer one drops the result of an older one.
    DocumentJobs m_jobs {nullptr, 1};
    DocumentJobs::Slot m_classifyJob {m_jobs};
    QTimer m_navigationTimer;
    QTimer m_classifierTimer;
    bool m_refreshTabular = false;
    // A model chosen in the popup is being loaded: its first answer is on the way.
    bool m_reclassifyForNewModel = false;
    // The report is drawn on a thread of its own, beside the classifications, and written on
    // another, one write after the other, so that two writes of one file never race to it.
    DocumentJobs m_reportJobs {nullptr, 1};
    DocumentJobs::Slot m_drawReport {m_reportJobs};
    DocumentJobs m_reportWriteJobs {nullptr, 1};
    // A slot per file written to: a newer write of a file overtakes the older one.
    std::map<QString, std::unique_ptr<DocumentJobs::Slot>> m_reportWrites;
    QPointer<ProgressController> m_reportSheet;
    // The save dialog, made while the report is drawn, and the one on show once it is drawn.
    QPointer<QFileDialog> m_reportDialog;
    QPointer<QFileDialog> m_shownReportDialog;
    std::function<void(int)> m_reportGate;
    std::function<void(classreport::WriteStep)> m_reportWriteGate;
    // The report whose save dialog is open; the dialog holds it.
    std::weak_ptr<classreport::DrawnReport> m_report;
    std::function<void(const QString&)> m_revealFolder;

    NeuroImageView* m_callPreview = nullptr;
    QLabel* m_qualityLabel = nullptr;
    QToolButton* m_warningSign = nullptr;
    QLabel* m_navigateListLabel = nullptr;
    QToolButton* m_navigateLeft = nullptr;
    QToolButton* m_navigateRight = nullptr;
    QToolButton* m_eraserButton = nullptr;
    QToolButton* m_pencilButton = nullptr;
    QComboBox* m_modelPopup = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_fileOverviewButton = nullptr;
    QWidget* m_tabularPanel = nullptr;
    QComboBox* m_tabularModelPopup = nullptr;
    QLineEdit* m_tabularResultsField = nullptr;
    MultipleCallsWindow* m_multipleCalls = nullptr;
    QPointer<QMessageBox> m_prelimAlert;
};
