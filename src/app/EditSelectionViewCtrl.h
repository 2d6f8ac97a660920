#pragma once
// EditSelectionViewCtrl: the selection popover of a sound window. The user reads and types the
// selection's start, end and size in seconds of real time and in samples, steps the start and the
// size with small and large steppers, clears the selection, and sees the waveform magnified around
// the selection's start and end (EditMagView). Every selection change of the document refills it;
// whatever is typed is brought into the sound (start ≥ 0, start + size within the sample count).
//
// One per document, made by its first editSelection() as a popup child of the document window; its
// "Detach" button makes it a window of its own above the document window, kept (detached) until the
// document closes. Holds the document weakly. Main thread.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class EditMagView;
class QLineEdit;
class QPushButton;
class SampleStepper;
class SoundDocument;

class EditSelectionViewCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int64_t kSmallStep = 1;
    static constexpr int64_t kLargeStep = 1000;

    EditSelectionViewCtrl(SoundDocument& document, QWidget* parent);

    // The popover of `document`, made on first use; null when the document has no window.
    static EditSelectionViewCtrl* of(SoundDocument& document);
    // Shows the popover under the waveform strip and fills it from the document's selection.
    static void showFor(SoundDocument& document);

    SoundDocument* delegate() const { return m_document; }
    bool isDetached() const { return m_detached; }
    QPushButton* detachButton() const { return m_detachButton; }
    EditMagView* magnificationView() const { return m_magnificationView; }
    QLineEdit* startSecondsField() const { return m_startSecondsField; }
    QLineEdit* endSecondsField() const { return m_endSecondsField; }
    QLineEdit* sizeSecondsField() const { return m_sizeSecondsField; }
    QLineEdit* startSamplesField() const { return m_startSamplesField; }
    QLineEdit* endSamplesField() const { return m_endSamplesField; }
    QLineEdit* sizeSamplesField() const { return m_sizeSamplesField; }
    SampleStepper* startSampleStepperSmall() const { return m_startSampleStepperSmall; }
    SampleStepper* startSampleStepperLarge() const { return m_startSampleStepperLarge; }
    SampleStepper* sizeSampleStepperSmall() const { return m_sizeSampleStepperSmall; }
    SampleStepper* sizeSampleStepperLarge() const { return m_sizeSampleStepperLarge; }

    // The sample fields as the magnifier reads them (0 for a field that holds no number).
    int64_t startSample() const;
    int64_t endSample() const;

    // Fills the fields from the document's selection (a missing value shows 0).
    void fillFromDocument();
    void updateSecondsFromSamples();

public slots:
    void clearSelection();
    void updateFromSecondStart();
    void updateFromSecondSize();
    void updateFromSampleStart();
    void updateFromSampleSize();
    void sampleStartSmallStep();
    void sampleStartLargeStep();
    void sampleSizeSmallStep();
    void sampleSizeLargeStep();
    void closePopover();
    // Turns the popup into a tool window of the document's window, where it stands.
    void detach();

private:
    // "<document> - Selection", the detached window's title.
    void updateDetachedTitle();
    int64_t sampleCount() const;
    float rate() const;
    void setSampleField(QLineEdit* field, int64_t value);
    // The field's number; a text that is no number puts the field back and gives none.
    std::optional<int64_t> readSampleField(QLineEdit* field);
    std::optional<float> readSecondsField(QLineEdit* field);
    void sampleStartStep(SampleStepper* stepper);
    // Writes start and size to the document, each within the sound; typed while the document
    // works, they are brought into the sound that their turn finds.
    void applyStart(int64_t start);
    void applySize(int64_t size);
    void applyStartNow(int64_t start);
    void applySizeNow(int64_t size);
    // `change` run only while this popover still exists.
    std::function<void()> whenAlive(std::function<void()> change);
    int64_t clampStart(int64_t start) const;

    QPointer<SoundDocument> m_document;
    EditMagView* m_magnificationView = nullptr;
    QLineEdit* m_startSecondsField = nullptr;
    QLineEdit* m_endSecondsField = nullptr;
    QLineEdit* m_sizeSecondsField = nullptr;
    QLineEdit* m_startSamplesField = nullptr;
    QLineEdit* m_endSamplesField = nullptr;
    QLineEdit* m_sizeSamplesField = nullptr;
    SampleStepper* m_startSampleStepperSmall = nullptr;
    SampleStepper* m_startSampleStepperLarge = nullptr;
    SampleStepper* m_sizeSampleStepperSmall = nullptr;
    SampleStepper* m_sizeSampleStepperLarge = nullptr;
    QPushButton* m_detachButton = nullptr;
    bool m_detached = false;
};
