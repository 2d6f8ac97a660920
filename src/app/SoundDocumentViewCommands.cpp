// The sound document's view commands: the sample-rate change, the time-expansion switch, cutting
// the recording down to its calls, the display-settings popover and the live-spectrum rule.
#include "app/SoundDocument.h"

#include "app/DocumentSettings.h"
#include "app/SamplerateWindowController.h"
#include "app/core/CallIdentities.h"
#include "app/core/CallShift.h"
#include "app/core/CutIntervals.h"
#include "app/core/SamplerateChange.h"
#include "app/core/SoundOperations.h"
#include "app/core/ViewRules.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {
void showWarning(QWidget* window, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, window);
    box.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
}
} // namespace

// --- Sample rate ---------------------------------------------------------------------------------

void SoundDocument::changeSamplerateSettings(int proposedRate)
{
    if (!m_sound->value() || !window())
        return;
    auto* sheet = new SamplerateWindowController(window());
    sheet->setProposedRate(proposedRate);
    connect(sheet, &QDialog::finished, this, [this, sheet](int code) {
        const std::optional<int> rate = sheet->samplerate();
        const bool resample = sheet->resampleOn();
        // The sheet is made for one request and goes when it has ended, whatever the answer.
        sheet->deleteLater();
        if (code == 1 && rate)
            applySamplerate(*rate, resample);
    });
    sheet->open();
}

void SoundDocument::applySamplerate(int rate, bool resample)
{
    if (!m_sound->value())
        return;
    if (!sampleratechange::parseRate(QString::number(rate))) {
        showWarning(window(), tr("Invalid sample rate"),
            sampleratechange::invalidRateMessage(QString::number(rate)));
        emit samplerateChangeFinished(false);
        return;
    }
    // One operation of the queue: it converts the sound as the work before it left it.
    queueSoundWork(WorkKind::Edit, [this, rate, resample](const SoundWorkTurn& turn) {
        if (!hasSamples()) {
            emit samplerateChangeFinished(false);
            return;
        }
        QPointer<ProgressController> sheet
            = showProgressSheet(resample ? tr("Converting the sound to %1 Hz ...").arg(rate)
                                         : tr("Changing the sample rate ..."));
        auto finish = [this, sheet](bool changed) {
            if (sheet)
                sheet->finish();
            emit samplerateChangeFinished(changed);
        };
        if (sheet)
            connect(sheet, &ProgressController::cancelRequested, this, [this, finish, turn]() {
                // The conversion's result is dropped; the sound stays as it was.
                if (!m_samplerateJob.isRunning())
                    return;
                m_samplerateJob.cancel();
                finish(false);
                turn.end();
            });
        // The job converts a copy; the window draws the old sound until the new one is installed.
        SoundContainer snapshot = *m_sound->value();
        sampleratechange::Resampler resampler = soundOperations().resample;
        m_samplerateJob.start<std::optional<SoundContainer>>(
            [snapshot = std::move(snapshot), rate, resample, resampler](
                const DocumentJobs::CancelFlag&) {
                return sampleratechange::apply(snapshot, rate, resample, resampler);
            },
            [this, rate, resample, finish, turn](std::optional<SoundContainer> sound) {
                if (!sound) {
                    finish(false);
                    turn.end();
                    showWarning(window(), tr("Sample rate not changed"),
                        tr("The sound could not be converted to %1 Hz.").arg(rate));
                    return;
                }
                installSamplerateChange(std::move(*sound), resample);
                turn.end();
                // The sheet closes only after the refresh the installation started.
                QTimer::singleShot(0, this, [finish]() { finish(true); });
            });
    });
}

void SoundDocument::installSamplerateChange(SoundContainer sound, bool resampled)
{
    const TurnCode code(*this);
    const int64_t count = sound.sampleCount();
    // Converted samples lie at other positions: the calls and the selection move with them, so
    // they stay on the same times. Relabelled samples stay where they were, and so do they.
    const double scale = resampled
        ? sampleratechange::positionScale(
              m_sound->value()->header().samplerate, sound.header().samplerate)
        : 1.0;
    noteSoundInstall(sound.sampleCount());
    setSound(std::move(sound));
    callshift::SampleMoves moves;
    moves.rescaled(scale, count);
    noteSamplesMoved(moves);
    if (scale != 1.0) {
        if (callMeasures()) {
            std::vector<CallMeasurements> calls = *callMeasures();
            sampleratechange::rescaleCalls(calls, scale);
            setCallMeasures(std::move(calls));
        }
        const std::optional<int64_t> start = selectionStart();
        const std::optional<int64_t> size = selectionSize();
        setSelectionStart(sampleratechange::scaledPosition(start, scale));
        setSelectionSize(sampleratechange::scaledPosition(size, scale));
    }
    // A converted sound is shorter or longer: a selection past its end would read beyond it.
    if (const std::optional<int64_t> start = selectionStart(); start && *start > count) {
        setSelectionStart(std::nullopt);
        setSelectionSize(std::nullopt);
    } else if (const std::optional<int64_t> size = selectionSize();
               start && size && *start + *size > count) {
        setSelectionSize(count - *start);
    }
    setEdited(true);
    // The calls file is not read again: it holds the calls at the old rate, and the document's
    // calls (perhaps found or edited since) are the ones the user works on.
    if (window()) {
        applySoundToControls();
        startObserving();
    }
    rebuildCallMarkers();
    refreshOverviews(resampled);
}

// --- Time expansion ------------------------------------------------------------------------------

void SoundDocument::toggleTimeExpansion()
{
    if (!m_sound->value())
        return;
    // The header is part of the sound: it changes in its turn, so that an edit running now
    // installs its sound first, and the change gives the sound a new version.
    QPointer<SoundDocument> self(this);
    queueSoundWork(WorkKind::Command, [self](const SoundWorkTurn&) {
        if (!self || !self->hasSamples())
            return;
        audioHeader header = self->m_sound->value()->header();
        header.timeExpansion = header.timeExpansion == 1 ? 10 : 1;
        self->m_sound->setHeader(header);
        // Times and frequencies are labelled anew; the samples and the images stay.
        self->refreshOverviews(false);
    });
}

// --- Cutting the intervals between calls ---------------------------------------------------------

void SoundDocument::cutIntervals()
{
    if (!canPerform(Command::CutIntervals))
        return;
    // One edit of the queue: it cuts around the calls as the work before it left them.
    QPointer<SoundDocument> self(this);
    prepareSoundEdit(tr("Cutting sound ..."), [self]() -> EditWork {
        if (!self || !self->canPerform(Command::CutIntervals))
            return {};
        // The calls are shared, not copied: the job copies, moves and measures them, so that
        // tens of thousands of calls cost the window's thread only the plan.
        SharedCalls held = self->m_calls->sharedCallMeasures();
        const uint64_t heldGeneration = self->m_calls->callsGeneration();
        const std::vector<CallMeasurements>& calls = sharedcalls::list(held);
        std::vector<cutintervals::CallRange> ranges;
        ranges.reserve(calls.size());
        for (const CallMeasurements& call : calls)
            ranges.push_back({double(call.value(CallValue::Startsample)),
                double(call.value(CallValue::Sizesample))});
        const audioHeader& header = self->m_sound->value()->header();
        const cutintervals::Plan plan
            = cutintervals::plan(header.sampleCount, header.samplerate, ranges);
        if (plan.removed.empty()) {
            // Nothing lies between or around the calls (or no call lies inside the sound).
            QApplication::beep();
            return {};
        }
        return [plan, held = std::move(held), heldGeneration](SoundContainer& sound,
                   const DocumentJobs::CancelFlag&) mutable -> EditApply {
            if (!cutintervals::apply(sound, plan))
                return {};
            std::vector<CallMeasurements> calls = sharedcalls::list(held);
            for (size_t i = 0; i < calls.size(); ++i) {
                // "Start" (ms) keeps the call's time in the uncut recording.
                callshift::moveCall(calls[i], -double(plan.shifts[i]));
                calls[i].analyzeKneeAndMyo();
            }
            callidentities::identify(calls, sharedcalls::list(held));
            held.reset();
            callshift::SampleMoves moves;
            moves.removed(plan.removed);
            const audioHeader& cut = sound.header();
            auto prepared = std::make_shared<SoundCallsModel::PreparedCalls>(
                SoundCallsModel::prepare(std::move(calls), cut.samplerate, cut.timeExpansion));
            prepared->identifiedFor = heldGeneration;
            return [prepared, moves = std::move(moves)](SoundDocument& document, SoundContainer cut) {
                document.installCutIntervals(std::move(cut), std::move(*prepared), moves);
            };
        };
    });
}

void SoundDocument::installCutIntervals(SoundContainer sound, SoundCallsModel::PreparedCalls calls,
    const callshift::SampleMoves& moves)
{
    noteSoundInstall(sound.sampleCount());
    setSound(std::move(sound));
    noteSamplesMoved(moves);
    // The selection's samples have moved away under it.
    setSelectionStart(std::nullopt);
    setSelectionSize(std::nullopt);
    installCalls(std::move(calls));
    m_compressed = true;
    // The layout renders the cut sound's overview.
    updateOverviewLayout();
    refreshOverviews(false);
    setEdited(true);
    emit commandStateChanged();
}

// --- Display settings ----------------------------------------------------------------------------

void SoundDocument::showSettingsPopover()
{
    if (DocumentSettings* popover = DocumentSettings::of(*this))
        popover->showAtSettingsButton();
}

// --- Selection and the live spectrum -------------------------------------------------------------

bool SoundDocument::hasSelection() const
{
    return viewrules::isSelection(selectionStart(), selectionSize());
}

bool SoundDocument::showsLiveSpectrum() const
{
    if (!m_sound->value())
        return false;
    const bool on
        = SettingsStore::standard().boolSetting(DefaultsKey::MainSonaSpectrumLive);
    return viewrules::showsLiveSpectrum(
        on, selectionStart(), selectionSize(), m_sound->value()->header().samplerate);
}

void SoundDocument::updateLiveSpectrum()
{
    emit liveSpectrumChanged(showsLiveSpectrum());
}
