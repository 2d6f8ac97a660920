#pragma once
// A sound document's models without a document, as the inspection views see them; remembers which
// calls the views asked to select and how often they deleted one.

#include "app/core/SoundDocumentModels.h"
#include "support/TestSupport.h"

#include <QStringList>

namespace inspecttest {

class FakeCallSource : public SoundDocumentModels {
public:
    QList<int> selections;  // every setSelectedCall
    int deletions = 0;

    void setSelectedCall(std::optional<int> index) override
    {
        if (index)
            selections << *index;
        SoundDocumentModels::setSelectedCall(index);
    }
    void deleteSelectedCall() override
    {
        ++deletions;
        SoundDocumentModels::deleteSelectedCall();
    }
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
