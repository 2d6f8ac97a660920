/*
 * Turns one recording into a wave or raw file and words the results for the user. convertRecording
 * carries a single in-memory container through loading, filtering, the rate change, the target
 * check and the write, each stage working on what the one before left. Parameters are only read,
 * and whatever there is to report travels back in the RecordingOutcome. resultText later joins the
 * collected outcomes into the closing message.
 */
#include "browser/core/BatchConverter.h"

#include "browser/core/BatchTrash.h"
#include "calls/CompanionFilePresenter.h"
#include "sound/Checked.h"
#include "sound/SoundContainer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>
#include <variant>

namespace batchconverter {

namespace {

QString tr(const char* text)
{
    // The English text is itself the lookup key within this context, so rewording a message
    // detaches it from its translation.
    return QCoreApplication::translate("BrowseFolder", text);
}

// Both filters share the key "filter", so a run shows at most one refusal alert. The caller
// ignores the returned value: a refused filter does not stop the conversion.
bool raised(const std::optional<SoundContainer::FilterAlert>& refused,
    const BatchRunner::AlertOnce& alert)
{
    if (refused)
        alert(QStringLiteral("filter"), refused->messageText, refused->informativeText);
    return refused.has_value();
}

bool sameFile(const QString& a, const QString& b)
{
    // Canonical paths resolve links and "..", and are empty for a file that does not exist.
    // Without the empty check, two missing files would count as the same one.
    const QString x = QFileInfo(a).canonicalFilePath();
    return !x.isEmpty() && x == QFileInfo(b).canonicalFilePath();
}

// Writes `sound` at `target` as `type`, keeping an old file there in the trash. A wave file keeps
// the metadata chunks of the wave recording at `source`.
bool writeTarget(const SoundContainer& sound, FileTypes type, const QString& target,
    const QString& source, const batchtrash::Places& places, QString* problem)
{
    return batchtrash::replaceKeepingOld(
        target,
        [&](QString* error) {
            // The rate comes from the container's header, so a rate that was only relabelled
            // reaches the file too.
            const bool written = sound.write(target, type, double(sound.header().samplerate), error,
                type == FileTypes::windows_wave ? source : QString());
            if (!written)
                qWarning().noquote() << "File create" << *error;
            return written;
        },
        problem, places);
}

} // namespace

Format formatForTitle(const QString& title)
{
    if (title == QLatin1String("Raw"))
        return {FileTypes::nocturo_raw, QStringLiteral("raw")};
    return {FileTypes::windows_wave, QStringLiteral("wav")};
}

QStringList formatTitles()
{
    return {QStringLiteral("Wave"), QStringLiteral("Raw")};
}

int64_t kHzFieldToHz(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        return 0;
    // The field holds whole kHz: a fraction is dropped before the multiplication.
    return sonvexa::checkedInt<int64_t>(double(sonvexa::checkedInt<int32_t>(value)) * 1000.0);
}

std::optional<QString> validate(const Parameters& p)
{
    // The upper bound matters because convertRecording narrows the rate to int.
    if (p.changeRate && (p.newRate < 1 || p.newRate > std::numeric_limits<int32_t>::max()))
        return tr("The new sample rate must lie between 1 and 2147483647 Hz.");
    if (!p.overwrite && (!p.targetFolder || p.targetFolder->isEmpty()))
        return tr("Please choose a folder for the converted recordings.");
    return std::nullopt;
}

QString targetPath(const QString& sourcePath, const Parameters& p)
{
    const QString beside = CompanionFilePresenter::companionPath(sourcePath, p.format.extension);
    // Without a folder the path beside the source is used, which also keeps the empty optional
    // from being dereferenced below.
    if (p.overwrite || !p.targetFolder)
        return beside;
    return QDir(*p.targetFolder).filePath(QFileInfo(beside).fileName());
}

RecordingOutcome convertRecording(const QString& path, const Parameters& p,
    const std::atomic<bool>& cancel, const BatchRunner::AlertOnce& alert)
{
    RecordingOutcome outcome;
    SoundContainer::LoadReport report;
    auto loaded = SoundContainer::load(path, &report);
    if (const auto* error = std::get_if<AudioError>(&loaded)) {
        // Not converted: no step and no failure, but the user hears which one and why.
        outcome.problem = audioErrorMessage(*error, path);
        return outcome;
    }
    SoundContainer& sound = std::get<SoundContainer>(loaded);
    // Set before any later stage can fail: BatchRunner counts steps and failures only for loaded
    // recordings.
    outcome.loaded = true;
    // The output holds only what could be read: a whole file, but shorter than the header said.
    if (report.isShort()) {
        outcome.notes << tr("“%1” holds fewer samples than its header claims: %2 of %3 samples were "
                            "read, and only these were converted.")
                             .arg(QFileInfo(path).fileName())
                             .arg(report.readFrames)
                             .arg(report.claimedFrames);
        qWarning().noquote() << outcome.notes.last();
    }

    // The filters run before the rate changes, while the header still holds the source's rate.
    if (p.lowPass)
        raised(sound.lowPass(int(p.lowPassType), double(p.lowPassCutoff), p.lowPassQ), alert);
    if (p.hiPass)
        raised(sound.highPass(double(p.hiPassCutoff), p.hiPassQ), alert);
    if (cancel.load()) {
        outcome.cancelled = true;
        return outcome;
    }
    if (p.changeRate) {
        const int rate = sonvexa::checkedInt<int>(double(p.newRate));
        // A rate that could not be converted is not written relabelled.
        if (p.resample && !sound.resample(rate)) {
            outcome.failed = true;
            outcome.problem = tr("%1 could not be converted to %2 Hz.").arg(QFileInfo(path).fileName()).arg(rate);
            return outcome;
        }
        // Needed after resampling and relabelling alike. Relabelling alone keeps the samples and
        // changes the duration: 1,000,000 samples last 2 s at 500000 Hz but 20 s at 50000 Hz.
        audioHeader header = sound.header();
        header.samplerate = rate;
        header.timeExpansion = timeExpansionForRate(rate);
        sound.setHeader(header);
    }
    // Last look at the flag here, taken before the target is touched.
    if (cancel.load()) {
        outcome.cancelled = true;
        return outcome;
    }

    const QString target = targetPath(path, p);
    // With overwrite on, replacing the recording itself is intended. Otherwise only an equal name
    // clashes: a.wav converted to a.raw in its own folder passes.
    if (!p.overwrite && sameFile(target, path)) {
        qWarning().noquote() << "File create: the target is the recording itself:" << target;
        outcome.failed = true;
        outcome.problem = tr("%1 was not converted: the target folder is its own folder.")
                              .arg(QFileInfo(path).fileName());
        return outcome;
    }
    if (p.format.type == FileTypes::nocturo_raw && sound.channelCount() > 1)
        alert(QStringLiteral("rawMono"), SoundContainer::rawMonoAlertMessage(),
            SoundContainer::rawMonoAlertInformativeText());
    QString problem;
    if (!writeTarget(sound, p.format.type, target, path, p.trash, &problem)) {
        outcome.failed = true;
        outcome.problem = problem;
    }
    return outcome;
}

QString resultMessage(bool cancelled)
{
    return cancelled ? tr("Converter cancelled") : tr("Converter finished");
}

QString resultText(int64_t failures)
{
    return tr("The conversion was not possible for %1 recordings.").arg(failures);
}

QString resultText(const BatchSummary& summary)
{
    QStringList parts;
    // Steps include failures but not unreadable recordings. With 10 selected, 1 unreadable and 2
    // failed, steps is 9 and 7 were converted.
    const int64_t converted = summary.steps - summary.failures;
    if (summary.cancelled)
        parts << tr("The run was cancelled after %1 of %2 recordings; %3 were converted.")
                     .arg(summary.steps).arg(summary.selected).arg(converted);
    else
        parts << tr("%1 of %2 recordings were converted.").arg(converted).arg(summary.selected);
    if (summary.failures > 0)
        parts << resultText(summary.failures);
    for (const RecordingReport& report : summary.reports) {
        if (!report.outcome.problem.isEmpty())
            parts << report.outcome.problem;
        parts << report.outcome.notes;
    }
    return parts.join(QLatin1Char('\n'));
}

} // namespace batchconverter
