#include "browser/core/BatchConverter.h"

#include "calls/CompanionFilePresenter.h"
#include "sound/Checked.h"
#include "sound/SoundContainer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <limits>
#include <variant>

namespace batchconverter {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("BrowseFolder", text);
}

bool raised(const std::optional<SoundContainer::FilterAlert>& refused,
    const BatchRunner::AlertOnce& alert)
{
    if (refused)
        alert(QStringLiteral("filter"), refused->messageText, refused->informativeText);
    return refused.has_value();
}

bool sameFile(const QString& a, const QString& b)
{
    const QString x = QFileInfo(a).canonicalFilePath();
    return !x.isEmpty() && x == QFileInfo(b).canonicalFilePath();
}

// Writes a wave file next to `target` and puts it in place; an old target goes to the trash only
// after the new file is complete.
bool writeWave(const SoundContainer& sound, const QString& target)
{
    const QFileInfo info(target);
    QTemporaryFile reserve(info.absolutePath() + QStringLiteral("/.") + info.fileName()
        + QStringLiteral(".XXXXXX"));
    if (!reserve.open())
        return false;
    const QString temporary = reserve.fileName();
    reserve.close();
    QString error;
    if (!sound.write(temporary, FileTypes::windows_wave, double(sound.header().samplerate), &error)) {
        qWarning().noquote() << "File create" << error;
        return false;
    }
    if (QFileInfo::exists(target) && !QFile::moveToTrash(target)) {
        qWarning().noquote() << "File create: the old file could not be moved to the trash:" << target;
        return false; // reserve removes the new file; the old one stays
    }
    if (!QFile::rename(temporary, target))
        return false;
    reserve.setAutoRemove(false);
    return true;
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
    if (p.changeRate && (p.newRate < 1 || p.newRate > std::numeric_limits<int32_t>::max()))
        return tr("The new sample rate must lie between 1 and 2147483647 Hz.");
    if (!p.overwrite && (!p.targetFolder || p.targetFolder->isEmpty()))
        return tr("Please choose a folder for the converted recordings.");
    return std::nullopt;
}

QString targetPath(const QString& sourcePath, const Parameters& p)
{
    const QString beside = CompanionFilePresenter::companionPath(sourcePath, p.format.extension);
    if (p.overwrite || !p.targetFolder)
        return beside;
    return QDir(*p.targetFolder).filePath(QFileInfo(beside).fileName());
}

RecordingOutcome convertRecording(const QString& path, const Parameters& p,
    const std::atomic<bool>& cancel, const BatchRunner::AlertOnce& alert)
{
    RecordingOutcome outcome;
    auto loaded = SoundContainer::load(path);
    if (!std::holds_alternative<SoundContainer>(loaded))
        return outcome; // skipped: no step, no failure
    SoundContainer& sound = std::get<SoundContainer>(loaded);
    outcome.loaded = true;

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
            return outcome;
        }
        audioHeader header = sound.header();
        header.samplerate = rate;
        header.timeExpansion = timeExpansionForRate(rate);
        sound.setHeader(header);
    }
    if (cancel.load()) {
        outcome.cancelled = true;
        return outcome;
    }

    const QString target = targetPath(path, p);
    if (!p.overwrite && sameFile(target, path)) {
        qWarning().noquote() << "File create: the target is the recording itself:" << target;
        outcome.failed = true;
        return outcome;
    }
    if (p.format.type == FileTypes::nocturo_raw) {
        if (sound.channelCount() > 1)
            alert(QStringLiteral("rawMono"), SoundContainer::rawMonoAlertMessage(),
                SoundContainer::rawMonoAlertInformativeText());
        QString error;
        if (!sound.write(target, FileTypes::nocturo_raw, double(sound.header().samplerate), &error)) {
            qWarning().noquote() << "File create" << error;
            outcome.failed = true;
        }
        return outcome;
    }
    outcome.failed = !writeWave(sound, target);
    return outcome;
}

QString resultMessage()
{
    return tr("Converter finished");
}

QString resultText(int64_t failures)
{
    return tr("The conversion was not possible for %1 recordings.").arg(failures);
}

} // namespace batchconverter
