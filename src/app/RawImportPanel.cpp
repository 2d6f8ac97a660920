/*
 * Builds the form and turns its state into a settings map for the import of a headerless file.
 * Choosing a file stores its path before fileChosen is emitted, so a directly connected receiver
 * can call settingsDictionary at once. The map carries the sample rate as typed; checkedSamplerate
 * is the separate step that tells whether the text is a usable number.
 */
#include "app/RawImportPanel.h"
#include "framework/core/RecentDocuments.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

RawImportPanel::RawImportPanel(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Import Raw File"));
    auto* form = new QFormLayout;
    m_samplerateField = new QLineEdit(QStringLiteral("500000"), this);
    form->addRow(tr("Sample rate (Hz):"), m_samplerateField);
    m_sampleFormatPopup = new QComboBox(this);
    m_sampleFormatPopup->addItems({QStringLiteral("8-bit"), QStringLiteral("16-bit Intel"),
        QStringLiteral("16-bit PPC"), QStringLiteral("32-bit Float")});
    m_sampleFormatPopup->setCurrentIndex(1);
    form->addRow(tr("Sample format:"), m_sampleFormatPopup);
    m_channelPopup = new QComboBox(this);
    m_channelPopup->addItems({tr("Mono"), QStringLiteral("Stereo")});
    form->addRow(tr("Channels:"), m_channelPopup);
    m_channelsInterlaved = new QCheckBox(tr("Channels interleaved"), this);
    m_channelsInterlaved->setChecked(true);
    form->addRow(QString(), m_channelsInterlaved);

    m_chooseButton = new QPushButton(tr("Choose File…"), this);
    m_chooseButton->setDefault(true);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_chooseButton, QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(m_channelPopup, &QComboBox::currentIndexChanged, this,
        &RawImportPanel::updateChannelLayout);
    connect(m_chooseButton, &QPushButton::clicked, this, &RawImportPanel::chooseFile);
    // Cancel just hides the panel, so the fields and a file chosen earlier keep their state for
    // the next showing.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    // The popup was filled before its signal was connected, so the box is brought in line with the
    // initial Mono here.
    updateChannelLayout();
}

void RawImportPanel::updateChannelLayout()
{
    // Index 0 is Mono. Disabling the box leaves its check mark, so settingsDictionary still
    // reports the interleaving last set.
    m_channelsInterlaved->setEnabled(m_channelPopup->currentIndex() != 0);
}

void RawImportPanel::chooseFile()
{
    const QString path
        = QFileDialog::getOpenFileName(this, tr("Choose Raw File"), RecentDocuments::standard().lastFolder());
    if (path.isEmpty())
        return; // cancelled: the previous choice stays
    RecentDocuments::standard().noteFolder(path);
    m_importFile = path;
    emit fileChosen();
}

std::optional<QVariantMap> RawImportPanel::settingsDictionary() const
{
    if (!m_importFile || m_sampleFormatPopup->currentIndex() < 0
        || m_channelPopup->currentIndex() < 0)
        return std::nullopt;
    return QVariantMap {
        {QStringLiteral("sampleRate"), m_samplerateField->text()},
        {QStringLiteral("sampleFormat"), m_sampleFormatPopup->currentText()},
        {QStringLiteral("channelLayout"), m_channelPopup->currentText()},
        {QStringLiteral("interleaved"),
            m_channelsInterlaved->isChecked() ? QStringLiteral("interleaved")
                                              : QStringLiteral("non")},
        {QStringLiteral("fileToImport"), *m_importFile},
    };
}

std::optional<int64_t> RawImportPanel::checkedSamplerate() const
{
    const QString text = m_samplerateField->text().trimmed();
    // At most 12 digits stay far below the 64-bit limit, so toLongLong below cannot overflow.
    if (text.isEmpty() || text.size() > 12)
        return std::nullopt;
    // isDigit also accepts the digits of other scripts, hence the ASCII bound. Signs, points and
    // exponents fail too: " 44100 " gives 44100, while "+44100", "44.1" and "1e6" give no value.
    for (const QChar c : text)
        if (!c.isDigit() || c.unicode() > 0x7f)
            return std::nullopt;
    const qlonglong rate = text.toLongLong();
    if (rate < 1 || rate > maximumSamplerate)
        return std::nullopt;
    return rate;
}
