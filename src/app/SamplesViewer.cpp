/*
 * Shows the samples of the document's selection as a table with their maximum, minimum and
 * average, and the selected row's integer in binary and hexadecimal. updateData runs when the call
 * selection or the popup changes: buildRows reads the sound into m_tableData, the figures are
 * taken from those rows, and the model is reset. The model keeps no copy but reads m_tableData by
 * reference, so each replacement of the rows must be followed by reload(). A change of the table's
 * selection goes to selectionDidChange.
 */
#include "app/SamplesViewer.h"

#include "app/SoundDocument.h"
#include "sound/Checked.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

class SamplesTableModel : public QAbstractTableModel {
public:
    explicit SamplesTableModel(const std::vector<SamplesViewer::Row>& rows, QObject* parent)
        : QAbstractTableModel(parent)
        , m_rows(rows)
    {
    }
    void reload()
    {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The rows are replaced before the model is reset, so an index from the old table can lie
        // past the new end.
        if (!index.isValid() || size_t(index.row()) >= m_rows.size())
            return {};
        const SamplesViewer::Row& row = m_rows[size_t(index.row())];
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 0:
            return QString::number(row.sample);
        case 1:
            return QString::number(row.documentValue);
        case 2:
            return QString::number(row.rawValue);
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        switch (section) {
        case 0:
            return SamplesViewer::tr("Sample");
        case 1:
            return SamplesViewer::tr("Value");
        case 2:
            return SamplesViewer::tr("Integer");
        default:
            return {};
        }
    }

private:
    const std::vector<SamplesViewer::Row>& m_rows;
};

namespace {

// The integer is the value on a 16-bit scale: 0.5 gives 16384, -0.25 gives -8192. `i` must be a
// valid index, since nothing is checked here.
SamplesViewer::Row rowAt(const std::vector<float>& data, int64_t i)
{
    const float v = data[size_t(i)];
    // A sample that is not finite still gives an integer: NaN 0, infinities clamped.
    return { i, v, sonvexa::checkedInt<int32_t>(double(v) * 32768.0) };
}

QString numberText(float value)
{
    return std::isnan(value) ? QStringLiteral("NaN") : QString::number(value);
}

} // namespace

SamplesViewer::SamplesViewer(SoundDocument& document, QWidget* parent)
    : QZSubWindowController(parent)
    , m_document(&document)
{
    setWindowTitle(document.displayName() + tr(" - samples"));
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);

    m_maxSearchWindowPopup = new QComboBox(content);
    m_maxSearchWindowPopup->addItem(tr("All samples"));
    for (int item = 1; item <= 8; ++item)
        m_maxSearchWindowPopup->addItem(tr("Maximum of %1 samples").arg(windowLength(item)));
    layout->addWidget(m_maxSearchWindowPopup);

    m_model = new SamplesTableModel(m_tableData, this);
    m_samplesTableView = new QTableView(content);
    m_samplesTableView->setModel(m_model);
    m_samplesTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_samplesTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_samplesTableView->verticalHeader()->hide();
    m_samplesTableView->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_samplesTableView->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_samplesTableView, 1);

    auto* grid = new QGridLayout;
    auto field = [&](const QString& caption, int row) {
        grid->addWidget(new QLabel(caption, content), row, 0);
        auto* label = new QLabel(content);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(label, row, 1);
        return label;
    };
    m_maximumField = field(tr("Maximum:"), 0);
    m_minimumField = field(tr("Minimum:"), 1);
    m_averageField = field(tr("Average:"), 2);
    m_binaryLabelField = new QLabel(tr("Binary:"), content);
    grid->addWidget(m_binaryLabelField, 3, 0);
    m_binaryField = new QLabel(content);
    m_binaryField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(m_binaryField, 3, 1);
    m_hexField = new QLabel(content);
    m_hexField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(m_hexField, 4, 1);
    layout->addLayout(grid);
    setCentralWidget(content);
    resize(360, 480);

    // Connected only after the popup is filled: adding the first item changes the current index,
    // and updateData would then run without a model and labels.
    connect(m_maxSearchWindowPopup, &QComboBox::currentIndexChanged, this, &SamplesViewer::updateData);
    connect(m_samplesTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SamplesViewer::selectionDidChange);
    connect(&document, &SoundDocument::callSelectionChanged, this, &SamplesViewer::updateData);
    // Hides the binary and hexadecimal fields even when updateData returns early because the
    // document has no selection.
    selectionDidChange();
    updateData();
}

SamplesViewer::~SamplesViewer()
{
    qInfo(" SamplesValues controller deinitialized");
}

int64_t SamplesViewer::windowLength(int item)
{
    // Popup item 0 lists single samples, so the items with a window count from 1: item 3 gives 25.
    // Numbers outside 1 to 8 fall back to 5.
    static constexpr int64_t lengths[] = { 5, 10, 25, 50, 100, 250, 500, 1000 };
    return item >= 1 && item <= 8 ? lengths[item - 1] : 5;
}

std::vector<SamplesViewer::Row> SamplesViewer::buildRows(const SoundContainer* sound, int64_t start,
                                                         std::optional<int64_t> size, int maxWindowItem)
{
    std::vector<Row> rows;
    if (!sound || !sound->soundData())
        return rows;
    const std::vector<float>& data = *sound->soundData();
    // Only the first channel: the sample count bounds every index, also the windows' ends.
    const int64_t count = std::min<int64_t>(sound->header().sampleCount, int64_t(data.size()));
    // A missing size, or one of kMaxRows or more, becomes kMaxRows; in window mode this limits the
    // samples covered, not the rows.
    const int64_t n = !size || *size > kMaxRows - 1 ? kMaxRows : *size;
    if (start < 0 || n <= 0)
        return rows;
    if (maxWindowItem <= 0) {
        const int64_t end = std::min(count, start + n);
        for (int64_t i = start; i < end; ++i)
            rows.push_back(rowAt(data, i));
        return rows;
    }
    const int64_t w = windowLength(maxWindowItem);
    // Each window gives one row with its largest sample, the first of equal ones. The last window
    // may pass the end of the selection and stops only at the end of the sound: start 100, size 12
    // and length 5 give windows at 100, 105 and 110, the last reaching sample 114.
    for (int64_t c = 0; c < n; c += w) {
        const int64_t p = start + c;
        if (p >= count)
            break;
        const int64_t end = std::min(count, p + w);
        int64_t best = p;
        for (int64_t i = p + 1; i < end; ++i)
            if (data[size_t(i)] > data[size_t(best)])
                best = i;
        rows.push_back(rowAt(data, best));
    }
    return rows;
}

QString SamplesViewer::binaryText(int64_t rawValue, bool* negative)
{
    // Sign and magnitude in 16 bits: a negative value sets the top bit and keeps its amount below
    // it, so -5 becomes 32773, shown as 1000.0000.0000.0101.
    const int64_t w = rawValue < 0 ? 32768 - rawValue : rawValue;
    if (negative)
        *negative = rawValue < 0;
    QString digits = QString::number(qulonglong(w), 2).rightJustified(16, QLatin1Char('0'));
    // From right to left, so that a dot already inserted does not shift the places still to come.
    for (int at : { 12, 8, 4 })
        digits.insert(at, QLatin1Char('.'));
    return digits;
}

QString SamplesViewer::hexText(int64_t rawValue)
{
    // The same sign and magnitude as in binaryText: -5 gives 0x8005 and 255 gives 0x00FF.
    const int64_t w = rawValue < 0 ? 32768 - rawValue : rawValue;
    return QStringLiteral("0x") + QString::number(qulonglong(w), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

void SamplesViewer::updateData()
{
    SoundDocument* doc = m_document;
    if (!doc)
        return;
    const std::optional<int64_t> start = doc->selectionStart();
    // Without a start the previous rows and figures stay on view.
    if (!start)
        return;
    // Clearing comes first, while the selected row still belongs to the old table.
    m_samplesTableView->clearSelection();
    m_tableData = buildRows(doc->mySoundContainer(), *start, doc->selectionSize(),
                            m_maxSearchWindowPopup->currentIndex());
    // The figures describe the rows, not the whole selection: in window mode the average is the
    // mean of the window maxima. An empty table gives 0 for maximum and minimum and NaN for the
    // average.
    float maximum = m_tableData.empty() ? 0.0f : m_tableData.front().documentValue;
    float minimum = maximum;
    float sum = 0;
    for (const Row& row : m_tableData) {
        maximum = std::max(maximum, row.documentValue);
        minimum = std::min(minimum, row.documentValue);
        sum += row.documentValue;
    }
    m_maximum = maximum;
    m_minimum = minimum;
    m_average = m_tableData.empty() ? std::numeric_limits<float>::quiet_NaN() : sum / float(m_tableData.size());
    m_maximumField->setText(numberText(m_maximum));
    m_minimumField->setText(numberText(m_minimum));
    m_averageField->setText(numberText(m_average));
    m_model->reload();
    // A model reset drops the selection without emitting selectionChanged, so the fields are
    // brought up to date by hand.
    selectionDidChange();
}

void SamplesViewer::selectionDidChange()
{
    const QModelIndexList selected = m_samplesTableView->selectionModel()->selectedRows();
    const bool shown = !selected.isEmpty() && size_t(selected.front().row()) < m_tableData.size();
    m_binaryField->setVisible(shown);
    m_hexField->setVisible(shown);
    m_binaryLabelField->setVisible(shown);
    if (!shown) {
        m_binaryField->clear();
        return;
    }
    const int64_t v = m_tableData[size_t(selected.front().row())].rawValue;
    bool negative = false;
    m_binaryField->setText(binaryText(v, &negative));
    QPalette palette = m_binaryField->palette();
    // A negative value is shown in red; the other branch restores the window's text colour after a
    // negative row.
    palette.setColor(QPalette::WindowText, negative ? QColor(Qt::red) : this->palette().color(QPalette::WindowText));
    m_binaryField->setPalette(palette);
    m_hexField->setText(hexText(v));
}
