#pragma once
// A sound document's calls as the inspection views see them, kept in memory: calls, a selection that
// records what the views asked for, and an optional sound.

#include "inspect/core/InspectorCallSource.h"
#include "support/TestSupport.h"

#include <QStringList>

namespace inspecttest {

class FakeCallSource : public InspectorCallSource {
public:
    std::optional<std::vector<CallMeasurements>> calls;
    std::optional<int> selected;
    std::optional<SoundContainer> sound;
    QString name;  // the document's file name
    QList<int> selections;  // every setSelectedCall
    int deletions = 0;

    const std::vector<CallMeasurements>* callMeasures() const override { return calls ? &*calls : nullptr; }
    std::optional<int> selectedCall() const override { return selected; }
    void setSelectedCall(int index) override
    {
        selections << index;
        if (calls && index >= 0 && index < int(calls->size()))
            selected = index;
        emit selectedCallChanged();
    }
    void deleteSelectedCall() override
    {
        ++deletions;
        if (!calls || !selected)
            return;
        calls->erase(calls->begin() + *selected);
        selected = *selected > 0 ? std::optional<int>(*selected - 1) : std::nullopt;
        emit callsChanged();
    }
    std::optional<SoundContainer> soundCopy() const override { return sound; }
    QString documentName() const override { return name; }
};

// A call of `sizeMs` from `startMs`, sweeping from sFreq to eFreq (kHz) with a curve point every
// 0.1 ms when `curve`; sample positions at `samplerate`.
inline CallMeasurements makeCall(int number, double startMs, double sizeMs, double sFreq, double eFreq,
    bool curve = true, double samplerate = 500000)
{
    CallMeasurements::Values d;
    d["Start"] = float(startMs);
    d["Size"] = float(sizeMs);
    d["SFreq"] = float(sFreq);
    d["EFreq"] = float(eFreq);
    d["Startsample"] = float(startMs * samplerate / 1000);
    d["Sizesample"] = float(sizeMs * samplerate / 1000);
    if (curve) {
        const int n = int(sizeMs * 10) - 1;
        for (int i = 1; i <= n; ++i) {
            const double t = i / 10.0 / sizeMs;
            d[QStringLiteral("Freq%1").arg(i)] = float(sFreq + (eFreq - sFreq) * (1 - (1 - t) * (1 - t)));
            d[QStringLiteral("Time%1").arg(i)] = float(i / 10.0);
        }
    }
    return CallMeasurements(d, number, QString(), 0, float((sFreq + eFreq) / 2), std::nullopt);
}

} // namespace inspecttest
