#pragma once
// The species the training set synthesises, with the ranges their search calls are drawn from
// (kHz, ms). The ranges are the union of published search-phase values per species; where a
// value was not found in the literature a plausible range was chosen and marked below. Three
// species with weak data or an unsettled group are left out.

#include <QString>

#include <vector>

namespace trainingset {

enum class CallShape { FM, FMQCF, QCF, FMCFFM };

struct Range {
    double low = 0, high = 0;
};

struct SpeciesParameters {
    QString species;            // binomial, as the models label it
    QString group;              // "Myotis", "Nyctaloid", "Pipistrelloid" or the genus
    std::vector<CallShape> shapes; // drawn with equal weight
    Range startFreq;            // FM start; for FM-CF-FM the constant frequency (on the 2nd harmonic)
    Range endFreq;              // lowest frequency; for FM-CF-FM the end of the final sweep
    Range duration;             // ms
    Range interval;             // ms from call start to call start
    Range secondHarmonic;       // 2nd harmonic relative to the fundamental (FM-CF-FM: the reverse)
    bool alternatingTypes = false; // two call types in turn (low and high start)
};

const std::vector<SpeciesParameters>& speciesCatalogue();

} // namespace trainingset
