/*
 * Runs the sheet for a new sample rate, from filling the list to the result code. The rates go
 * from the constant table into the menu's actions and from there into the combo box. The result is
 * read from the box's text, not from its selected item, so typed and picked rates take the same
 * path through samplerate(). Both buttons and reject() meet in endSheet, the only place that calls
 * done().
 */
#include "app/SamplerateWindowController.h"

#include "app/core/SamplerateChange.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The rates offered (Hz): the usual rates of sound cards and of ultrasound recorders.
constexpr int kOfferedRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000,
    176400, 192000, 200000, 250000, 256000, 300000, 384000, 500000, 768000, 1000000};
} // namespace

SamplerateWindowController::SamplerateWindowController(QWidget* parent)
    : QDialog(parent, Qt::Sheet)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Sample Rate"));

    m_samplerateMenu = new QMenu(this);
    for (int rate : kOfferedRates)
        m_samplerateMenu->addAction(QString::number(rate))->setData(rate);

    auto* heading = new QLabel(tr("New sample rate of the sound:"), this);
    m_samplerateComboBox = new QComboBox(this);
    m_samplerateComboBox->setEditable(true);
    // A typed rate is used as typed; it does not join the offered list.
    m_samplerateComboBox->setInsertPolicy(QComboBox::NoInsert);
    m_samplerateComboBox->setMinimumWidth(140);
    auto* unit = new QLabel(tr("Hz"), this);
    m_resampleButton = new QCheckBox(tr("Convert the samples to the new rate (resample)"), this);
    auto* note = new QLabel(tr("Without conversion the samples stay as they are and are only "
                               "played and measured at the new rate."),
        this);
    note->setWordWrap(true);
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    note->setFont(small);

    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_okButton = new QPushButton(tr("Change"), this);
    m_okButton->setDefault(true);
    // An auto-default button becomes the default while it has the focus, so Return on Cancel would
    // cancel; with this switched off, Return stays with the Change button.
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, [this]() { endSheet(m_cancelButton); });
    connect(m_okButton, &QPushButton::clicked, this, [this]() { endSheet(m_okButton); });

    auto* rateRow = new QHBoxLayout;
    rateRow->addWidget(m_samplerateComboBox);
    rateRow->addWidget(unit);
    rateRow->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(heading);
    layout->addLayout(rateRow);
    layout->addSpacing(6);
    layout->addWidget(m_resampleButton);
    layout->addWidget(note);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    setFixedWidth(380);

    // Needs both the filled menu and the combo box, so it runs after they are made.
    windowDidLoad();
    // The sheet opens ready for typing a rate.
    setFocusProxy(m_samplerateComboBox);
    m_samplerateComboBox->setFocus();
}

SamplerateWindowController::~SamplerateWindowController() = default;

void SamplerateWindowController::windowDidLoad()
{
    // The rate is stored as item data as well as text, because setProposedRate looks it up with
    // findData.
    for (QAction* item : m_samplerateMenu->actions())
        m_samplerateComboBox->addItem(QString::number(item->data().toInt()), item->data());
}

void SamplerateWindowController::setProposedRate(int rate)
{
    const int index = m_samplerateComboBox->findData(rate);
    if (index >= 0)
        m_samplerateComboBox->setCurrentIndex(index);
    // A rate outside the list has no item to select, yet samplerate() reads the text: for 12345
    // the list index stays as it was and the box shows 12345.
    m_samplerateComboBox->setEditText(QString::number(rate));
    if (QLineEdit* edit = m_samplerateComboBox->lineEdit())
        edit->selectAll();
}

std::optional<int> SamplerateWindowController::samplerate() const
{
    return sampleratechange::parseRate(m_samplerateComboBox->currentText());
}

bool SamplerateWindowController::resampleOn() const
{
    return m_resampleButton->isChecked();
}

void SamplerateWindowController::endSheet(QObject* sender)
{
    if (sender == m_cancelButton) {
        done(0);
        return;
    }
    // A refused rate never reaches done(), so code 1 implies that samplerate() has a value. The
    // text is selected so that the next typing replaces it.
    if (!samplerate()) {
        QMessageBox box(QMessageBox::Warning, tr("Invalid sample rate"),
            sampleratechange::invalidRateMessage(m_samplerateComboBox->currentText()),
            QMessageBox::Ok, this);
        box.setWindowModality(Qt::WindowModal);
        box.exec();
        m_samplerateComboBox->setFocus();
        if (QLineEdit* edit = m_samplerateComboBox->lineEdit())
            edit->selectAll();
        return;
    }
    done(1);
}

// Escape and closing the window both arrive here; endSheet ends with done(0), which does not call
// reject() again.
void SamplerateWindowController::reject()
{
    endSheet(m_cancelButton);
}
