/*
 * Measures the active channel in a job and shows each of four figures twice, as a fraction and in
 * dB. A change of selection or sound runs updateStats, which takes a snapshot with its version and
 * starts a job in the one slot m_statsJob. The result comes back to show, provided the document
 * still has that version. Construction measures nothing, so the labels read "---" until the first
 * result arrives.
 */
#include "detail/QZWaveStats.h"

#include "framework/WindowTitle.h"

#include <QDebug>
#include <QGridLayout>
#include <QLabel>

#include <cmath>

namespace {

QString fraction(float v)
{
    return QString::number(double(v), 'f', 5);
}

QString decibelText(float v)
{
    const float dB = wavestatistics::decibels(v);
    // QString::number would print an infinite value as "inf" or "-inf", so that case has its own
    // text.
    return std::isinf(dB) ? QStringLiteral("-∞ dB") : QString::number(double(dB), 'f', 2) + QStringLiteral(" dB");
}
} // namespace

QZWaveStats::QZWaveStats(SoundDocumentModels* source, QWidget* parent)
    : QZSubWindowController(parent)
    , m_delegate(source)
{
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    const QString rows[] = {tr("DC offset"), tr("Negative peak"), tr("Positive peak"), tr("RMS")};
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(new QLabel(rows[r], central), r, 0);
        for (int c = 0; c < 2; ++c) {
            auto* field = new QLabel(QStringLiteral("---"), central);
            field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            field->setMinimumWidth(90);
            field->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Row r keeps its fraction at index 2r and its dB text at 2r + 1. The RMS row, r = 3,
            // fills 6 and 7; show and the header's accessors rely on this.
            m_fields[r * 2 + c] = field;
            grid->addWidget(field, r, c + 1);
        }
    }
    setCentralWidget(central);
    if (m_delegate) {
        setWindowTitle(windowTitleForDocumentDisplayName(m_delegate->displayName()));
        // The figures need less room than the title: the window is as wide as the title needs.
        setMinimumWidth(windowtitle::widthForTitle(this));
        connect(m_delegate, &SoundDocumentModels::selectionChanged, this, &QZWaveStats::updateStats);
        connect(m_delegate, &SoundDocumentModels::soundChanged, this, &QZWaveStats::updateStats);
    }
}

QZWaveStats::~QZWaveStats()
{
    // The result callback captures this, so the jobs must end while the labels and members still
    // exist.
    m_jobs.cancelAll();
    m_jobs.waitForAll();
    qInfo().noquote() << " WaveStats controller deinitialized";
}

QString QZWaveStats::windowTitleForDocumentDisplayName(const QString& displayName) const
{
    return displayName + tr(" - wave statistics", "wave stats window title");
}

void QZWaveStats::updateStats()
{
    if (!m_delegate)
        return;
    auto [sound, version] = m_delegate->versionedSnapshot();
    if (!sound) {
        // An edit holds the samples: what was measured before it no longer describes the sound.
        m_statsJob.cancel();
        return;
    }
    const auto start = m_delegate->selectionStart();
    const auto size = m_delegate->selectionSize();
    // A newer request cancels the running job and its result is dropped, as is one measured on a
    // sound that has been replaced since.
    m_statsJob.start<std::optional<WaveStats>>(
        [sound = std::move(*sound), start, size](const DocumentJobs::CancelFlag& cancel) {
            // Works on the moved-in snapshot and the range copied at the request, so a later edit
            // cannot change what is measured.
            return wavestatistics::measure(sound.channel(sound.activeChannel()), start, size, &cancel);
        },
        [this, version = version](std::optional<WaveStats> stats) {
            if (stats && m_delegate && m_delegate->soundVersion() == version)
                show(*stats);
        });
}

void QZWaveStats::show(const WaveStats& s)
{
    m_stats = s;
    // The order must match the row titles in the constructor.
    const float values[] = {s.dc, s.negPeak, s.posPeak, s.rms};
    for (int r = 0; r < 4; ++r) {
        m_fields[r * 2]->setText(fraction(values[r]));
        m_fields[r * 2 + 1]->setText(decibelText(values[r]));
    }
    emit statsDisplayed();
}
