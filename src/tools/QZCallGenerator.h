#pragma once
// QZCallGenerator: the call generator sheet of a sound document. The user draws a synthetic call
// as a frequency contour in the design view (QZCallGeneratorView), optionally over a piece of a
// detail sonagram (the tracing template), keeps designs as ".calldesign" files, and generates the
// call at 500 kHz onto the clipboard or into the document at its insert mark (replacing the
// selection when "Overwrite selection" is on). Generating ends the sheet with code 0, Cancel
// with 1.
//
// It owns the design model (QZCallGeneratorModel) and keeps the sheet's texts and controls in step
// with it. It reaches the document only through its models handle (cut and paste); without one
// (tests of the design alone) generating only fills the clipboard. A window-modal child window of
// the document window; main thread.

#include "framework/QZSubWindowController.h"
#include "framework/core/DocumentJobs.h"
#include "tools/core/CallDesignFile.h"

#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;

class QPushButton;
class QZCallGeneratorModel;
class QZCallGeneratorView;
class SoundDocumentModels;

class QZCallGenerator : public QZSubWindowController {
    Q_OBJECT
public:
    // The design view's size in points: 3 points per kHz up to 100 kHz, so that the texts, the grid
    // and the synthesis agree.
    static constexpr int viewWidth = 600;
    static constexpr int viewHeight = 300;

    explicit QZCallGenerator(SoundDocumentModels* target, QWidget* parent = nullptr);
    ~QZCallGenerator() override;

    QZCallGeneratorModel& model() const { return *m_model; }
    QZCallGeneratorView* callView() const { return m_callView; }
    QCheckBox* overwriteSelection() const { return m_overwriteSelection; }
    QComboBox* timeBasePopup() const { return m_timeBasePopup; }
    QComboBox* addPointPopup() const { return m_addPointPopup; }
    QPushButton* removePointButton() const { return m_removePointButton; }
    QLineEdit* startFrequencyField() const { return m_startFrequencyField; }
    QLineEdit* endFrequencyField() const { return m_endFrequencyField; }
    QLineEdit* durationField() const { return m_durationField; }
    QLineEdit* selectedMarkerField() const { return m_selectedMarkerField; }
    QLineEdit* amplitudeField() const { return m_amplitudeField; }
    QComboBox* amplitudePopup() const { return m_amplitudePopup; }
    QPushButton* saveCallsButton() const { return m_saveCallsButton; }
    QPushButton* generateClipboardButton() const { return m_generateClipboardButton; }
    QPushButton* generateInsertButton() const { return m_generateInsertButton; }

    double imageXRes() const { return m_imageXRes; }
    double xRes() const { return m_xRes; }
    double imageYRes() const { return m_imageYRes; }

    // One to three integer digits and exactly one fraction digit, from a 32-bit float.
    static QString formatNumber(float value);
    // Whether the tracing template's store holds an image item that makes an image.
    static bool hasTemplateImage();
    // The code the sheet ended with; none while it is shown.
    std::optional<int> returnCode() const { return m_returnCode; }
    // The last message shown to the user (a failed save or load), while it is open.
    QMessageBox* messageBox() const { return m_message; }

    // The selected point's text ("L", "Q" or "C", its time and frequency), or empty.
    void updateSelectedPointField();
    // The system beep; beeped() tells tests.
    void beep();

    // Design files at a path: false, with the reason shown, when the design could not be written
    // (any old file stays whole) or the file could not be read as a design (nothing changes).
    // A design file from backgroundReadMinimumBytes on is read in a job behind a sheet: true
    // then, and a refusal shows once the read ends.
    bool saveCallDesignTo(const QString& path);
    bool loadCallDesignFrom(const QString& path);
    static constexpr qint64 backgroundReadMinimumBytes = qint64(1) << 20;

public slots:
    void cancelSheet();
    void clearCall();
    // The time-base pop-up's chosen title, when it is a plain number above 0.
    void changeTimeBase();
    void addControlPoint(int itemIndex);
    void removeSelectedControlPoint();
    // Ask for a place or a file, then save or load.
    void saveCallDesign();
    void loadCallDesign();
    // Places the tracing template from the named store behind the design.
    void paste();
    // Generates; a tag above 0 also inserts into the document. Ends the sheet with code 0.
    void createSoundRepresentation(int senderTag);

signals:
    void sheetEnded(int returnCode);
    void beeped();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Host;
    void markerChanged(bool start);
    void timeBaseChanged();
    // The controls show the model's settings and write every change into them.
    void bindSettings();
    void showSettings();
    void selectionChanged();
    void setDesignControlsEnabled(bool enabled);
    void updateDuration();
    QString pointText(const QPointF& p) const;
    void showMessage(const QString& text, const QString& detail);
    // Applies a design read from `path`, or beeps and shows why none was (false).
    bool takeReadDesign(
        const QString& path, std::optional<calldesignfile::Design> design, const QString& error);
    void endSheet(int returnCode);

    QPointer<SoundDocumentModels> m_target;
    std::unique_ptr<Host> m_host;
    QZCallGeneratorModel* m_model = nullptr;
    QZCallGeneratorView* m_callView = nullptr;
    QCheckBox* m_overwriteSelection = nullptr;
    QComboBox* m_timeBasePopup = nullptr;
    QComboBox* m_addPointPopup = nullptr;
    QPushButton* m_removePointButton = nullptr;
    QLineEdit* m_startFrequencyField = nullptr;
    QLineEdit* m_endFrequencyField = nullptr;
    QLineEdit* m_durationField = nullptr;
    QLineEdit* m_selectedMarkerField = nullptr;
    QLineEdit* m_amplitudeField = nullptr;
    QComboBox* m_amplitudePopup = nullptr;
    QPushButton* m_saveCallsButton = nullptr;
    QPushButton* m_generateClipboardButton = nullptr;
    QPushButton* m_generateInsertButton = nullptr;
    QPointer<QMessageBox> m_message;
    double m_imageXRes = 1;
    double m_xRes = 0;
    double m_imageYRes = 1;
    std::optional<int> m_returnCode;
    // Last: a design read in the background ends before anything it could reach.
    std::unique_ptr<DocumentJobs> m_jobs;
    std::unique_ptr<DocumentJobs::Slot> m_loadDesignJob;
};
