#pragma once
// SamplesViewer: a child window of a sound document that lists the raw sample values of the
// selection (sample number, the stored float, the value as a 16-bit integer) with the maximum,
// minimum and average of the listed values and, for the selected row, the integer in binary and
// hexadecimal. Instead of every sample it can list the highest sample of each window of a chosen
// length. It rebuilds on every selection change of its document. Owned by the document's child
// windows; holds the document weakly. Main thread.

#include "framework/QZSubWindowController.h"

#include <QPointer>

#include <cstdint>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QTableView;
class SamplesTableModel;
class SoundContainer;
class SoundDocument;

class SamplesViewer : public QZSubWindowController {
    Q_OBJECT
public:
    struct Row {
        int64_t sample = 0;
        float documentValue = 0;
        int64_t rawValue = 0; // documentValue × 32768, toward zero, through the checked conversion
    };
    // At most this many rows: a selection beyond it lists its first 100 000 samples.
    static constexpr int64_t kMaxRows = 100000;

    explicit SamplesViewer(SoundDocument& document, QWidget* parent = nullptr);
    ~SamplesViewer() override;

    // The rows of `size` samples from `start` of the first channel (a missing size lists up to
    // kMaxRows); `maxWindowItem` above 0 lists the highest sample of each window instead.
    static std::vector<Row> buildRows(const SoundContainer* sound, int64_t start, std::optional<int64_t> size,
                                      int maxWindowItem);
    // The window length of a pop-up item (5 for item 1 and any unknown item).
    static int64_t windowLength(int item);
    // The binary text of a row's integer: bit 15 as the sign above a 15-bit magnitude, four groups
    // of four digits; `negative` tells whether it is drawn in red.
    static QString binaryText(int64_t rawValue, bool* negative = nullptr);
    static QString hexText(int64_t rawValue);

    // Rebuilds the list from the document's selection (nothing when it has no selection start).
    void updateData();

    const std::vector<Row>& tableData() const { return m_tableData; }
    QTableView* samplesTableView() const { return m_samplesTableView; }
    QComboBox* maxSearchWindowPopup() const { return m_maxSearchWindowPopup; }
    QLabel* maximumField() const { return m_maximumField; }
    QLabel* minimumField() const { return m_minimumField; }
    QLabel* averageField() const { return m_averageField; }
    QLabel* binaryLabelField() const { return m_binaryLabelField; }
    QLabel* binaryField() const { return m_binaryField; }
    QLabel* hexField() const { return m_hexField; }
    float maximum() const { return m_maximum; }
    float minimum() const { return m_minimum; }
    float average() const { return m_average; }

private:
    void selectionDidChange();

    QPointer<SoundDocument> m_document;
    QTableView* m_samplesTableView = nullptr;
    SamplesTableModel* m_model = nullptr;
    QComboBox* m_maxSearchWindowPopup = nullptr;
    QLabel* m_maximumField = nullptr;
    QLabel* m_minimumField = nullptr;
    QLabel* m_averageField = nullptr;
    QLabel* m_binaryLabelField = nullptr;
    QLabel* m_binaryField = nullptr;
    QLabel* m_hexField = nullptr;
    std::vector<Row> m_tableData;
    float m_maximum = 0;
    float m_minimum = 0;
    float m_average = 0;
};
