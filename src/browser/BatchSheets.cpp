/*
 * Lays out the sheets around a batch run and turns what is typed or picked in them into values.
 * Number fields stay plain text until a getter or parameters() reads them, so nothing is checked
 * during typing. The call finder sheet accepts any input and reads unusable numbers as 0, whereas
 * the converter sheet validates in accept() and stays open with a red message when a value is
 * refused.
 */
#include "browser/BatchSheets.h"

#include "browser/core/BatchCallFinder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// The sliders hold Q in tenths.
constexpr double kQStep = 0.1;

// accept() and reject() are virtual, so OK on a sheet that overrides accept(), as ConverterSheet
// does, runs the override with its check.
QDialogButtonBox* okCancel(QDialog* sheet)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, sheet);
    QObject::connect(buttons, &QDialogButtonBox::accepted, sheet, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    return buttons;
}

QSlider* qSlider(QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    // Whole steps from 1 to 100 stand for Q 0.1 to 10.0 once multiplied by kQStep; the starting 7
    // is Q 0.7.
    slider->setRange(1, 100);
    slider->setValue(7);
    return slider;
}

// Parses with the C locale, so the decimal mark is a point whatever the user's system uses. Empty
// or unreadable text gives 0.0, which callers can't tell from a typed 0.
double fieldDouble(const QLineEdit* field)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(field->text().trimmed(), &ok);
    return ok ? v : 0.0;
}

} // namespace

CallFinderSheet::CallFinderSheet(QWidget* parent)
    : QDialog(parent)
    , m_minCallDuration(new QLineEdit(this))
    , m_minCallDistance(new QLineEdit(this))
    , m_thresholdPopup(new QComboBox(this))
    , m_filterLabel(new QLabel(this))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Find Calls"));
    m_thresholdPopup->addItems(batchcallfinder::thresholdTitles());
    // The popup isn't editable, so this selects the entry with this text and changes nothing if
    // the titles hold no such entry.
    m_thresholdPopup->setCurrentText(QStringLiteral("-36 dB"));
    auto* form = new QFormLayout;
    form->addRow(tr("Minimum call duration (ms):"), m_minCallDuration);
    form->addRow(tr("Minimum call distance:"), m_minCallDistance);
    form->addRow(tr("Threshold:"), m_thresholdPopup);
    m_filterLabel->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_filterLabel);
    layout->addWidget(okCancel(this));
}

void CallFinderSheet::setFilterText(const QString& text)
{
    m_filterLabel->setText(text);
}

double CallFinderSheet::duration() const
{
    return fieldDouble(m_minCallDuration);
}

double CallFinderSheet::distance() const
{
    return fieldDouble(m_minCallDistance);
}

double CallFinderSheet::thresholdFromPopup() const
{
    return batchcallfinder::thresholdFromTitle(m_thresholdPopup->currentText());
}

ConverterSheet::ConverterSheet(QWidget* parent)
    : QDialog(parent)
    , m_convertFormat(new QComboBox(this))
    , m_convertOverwrite(new QCheckBox(tr("Write beside the recordings"), this))
    , m_convertChooseFolder(new QPushButton(tr("Choose…"), this))
    , m_convertPathTool(new QLineEdit(this))
    , m_convertSamplerate(new QCheckBox(tr("New sample rate (Hz):"), this))
    , m_newSamplerate(new QComboBox(this))
    , m_convertResampleSound(new QCheckBox(tr("Resample"), this))
    , m_convertLowPass(new QCheckBox(tr("Low-pass (kHz):"), this))
    , m_convertLowPassType(new QComboBox(this))
    , m_convertLowPassFreq(new QLineEdit(this))
    , m_convertLowPassQ(qSlider(this))
    , m_convertHiPass(new QCheckBox(tr("High-pass (kHz):"), this))
    , m_convertHiPassFreq(new QLineEdit(this))
    , m_convertHiPassQ(qSlider(this))
    , m_message(new QLabel(this))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Convert"));
    m_convertFormat->addItems(batchconverter::formatTitles());
    m_convertOverwrite->setChecked(true);
    m_convertPathTool->setReadOnly(true);
    // Editable, so a rate outside the list can be typed; parameters() reads the text, not the
    // index.
    m_newSamplerate->setEditable(true);
    m_newSamplerate->addItems({QStringLiteral("500000"), QStringLiteral("384000"),
        QStringLiteral("250000"), QStringLiteral("192000"), QStringLiteral("96000"),
        QStringLiteral("48000"), QStringLiteral("44100")});
    m_convertLowPassType->addItems({tr("Biquad"), tr("Butterworth")});
    m_convertLowPassFreq->setText(QStringLiteral("120"));
    m_convertHiPassFreq->setText(QStringLiteral("15"));
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: red"));

    auto* form = new QFormLayout;
    form->addRow(tr("Format:"), m_convertFormat);
    form->addRow(QString(), m_convertOverwrite);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_convertPathTool, 1);
    folderRow->addWidget(m_convertChooseFolder);
    form->addRow(tr("Target folder:"), folderRow);
    form->addRow(m_convertSamplerate, m_newSamplerate);
    form->addRow(QString(), m_convertResampleSound);
    auto* lowRow = new QHBoxLayout;
    lowRow->addWidget(m_convertLowPassFreq);
    lowRow->addWidget(m_convertLowPassType);
    lowRow->addWidget(new QLabel(tr("Q"), this));
    lowRow->addWidget(m_convertLowPassQ);
    form->addRow(m_convertLowPass, lowRow);
    auto* highRow = new QHBoxLayout;
    highRow->addWidget(m_convertHiPassFreq);
    highRow->addWidget(new QLabel(tr("Q"), this));
    highRow->addWidget(m_convertHiPassQ);
    form->addRow(m_convertHiPass, highRow);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_message);
    layout->addWidget(okCancel(this));

    connect(m_convertOverwrite, &QCheckBox::toggled, this, &ConverterSheet::toggleConverterOverwrite);
    connect(m_convertSamplerate, &QCheckBox::toggled, this, &ConverterSheet::toggleConverterResample);
    connect(m_convertChooseFolder, &QPushButton::clicked, this, &ConverterSheet::chooseConverterFolder);
    // The initial check states were set before the connections existed, so both handlers run once
    // here to bring the dependent controls into line: the folder controls and the Resample box
    // start disabled.
    toggleConverterOverwrite();
    toggleConverterResample();
}

void ConverterSheet::setTargetFolder(const QString& folder)
{
    m_convertPathTool->setText(folder);
}

void ConverterSheet::toggleConverterOverwrite()
{
    // Disabled controls keep their contents: a folder chosen earlier is still there when the box
    // is unticked again, and parameters() reports it either way.
    const bool chooses = !m_convertOverwrite->isChecked();
    m_convertPathTool->setEnabled(chooses);
    m_convertChooseFolder->setEnabled(chooses);
}

void ConverterSheet::toggleConverterResample()
{
    // Disabling the box keeps its tick, so it comes back as the user left it.
    m_convertResampleSound->setEnabled(m_convertSamplerate->isChecked());
}

void ConverterSheet::chooseConverterFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Target Folder"),
        m_convertPathTool->text());
    // A cancelled dialog returns an empty string; the folder shown before then stays.
    if (!folder.isEmpty())
        m_convertPathTool->setText(folder);
}

// Reads the controls whether or not they are enabled or their tick is on, so a rate or cutoff is
// filled in even when changeRate, lowPass or hiPass is false.
batchconverter::Parameters ConverterSheet::parameters() const
{
    batchconverter::Parameters p;
    p.overwrite = m_convertOverwrite->isChecked();
    p.format = batchconverter::formatForTitle(m_convertFormat->currentText());
    p.changeRate = m_convertSamplerate->isChecked();
    p.resample = m_convertResampleSound->isChecked();
    bool ok = false;
    const qlonglong rate = m_newSamplerate->currentText().trimmed().toLongLong(&ok);
    // Text that isn't a whole number, such as 44.1k, becomes 0 instead of a partial reading.
    p.newRate = ok ? rate : 0;
    p.lowPass = m_convertLowPass->isChecked();
    p.lowPassCutoff = batchconverter::kHzFieldToHz(m_convertLowPassFreq->text());
    // The index follows the order of addItems() in the constructor: 0 is Biquad, 1 is Butterworth.
    p.lowPassType = m_convertLowPassType->currentIndex();
    p.lowPassQ = m_convertLowPassQ->value() * kQStep;
    p.hiPass = m_convertHiPass->isChecked();
    p.hiPassCutoff = batchconverter::kHzFieldToHz(m_convertHiPassFreq->text());
    p.hiPassQ = m_convertHiPassQ->value() * kQStep;
    if (!m_convertPathTool->text().isEmpty())
        p.targetFolder = m_convertPathTool->text();
    return p;
}

void ConverterSheet::accept()
{
    // Returning without QDialog::accept() keeps the sheet open and sends no accepted signal, so no
    // run starts on values that failed.
    if (const auto problem = batchconverter::validate(parameters())) {
        m_message->setText(*problem);
        return;
    }
    // Removes the message of an earlier failed try, as the browser shows the same sheet object
    // again later.
    m_message->clear();
    QDialog::accept();
}

// The button isn't tied to reject() or close(), so a click leaves the sheet up while the run winds
// down.
BatchProgressSheet::BatchProgressSheet(QWidget* parent)
    : QDialog(parent, Qt::Sheet)
    , m_progressBar(new QProgressBar(this))
    , m_cancel(new QPushButton(tr("Cancel"), this))
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(360);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_progressBar, 1);
    layout->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, &BatchProgressSheet::cancelRequested);
}
