#pragma once
// The training set of the classifier models: synthetic recordings of every catalogued species at
// 500, 384 and 250 kHz and at 44.1 kHz ten times expanded, searched by the call finder with the
// first-launch settings, measured and drawn exactly as the program classifies calls. Writes
// DIR/features.csv (species, group, image, the 125 features) and DIR/images/*.png.
//
// Deterministic for a seed: every species draws from its own generator, whatever runs in parallel.

#include "calls/CallMeasurements.h"
#include "classify/MeasurementFeatureVector.h"
#include "classify/SpreadCorrection.h"
#include "sound/SoundContainer.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class QTextStream;

namespace trainingset {

struct Options {
    QString outDir;
    int perSpecies = 20;
    uint64_t seed = 1;
};

struct Summary {
    int synthesized = 0; // calls put into recordings
    int found = 0;       // of those, found by the call finder
    int rows = 0;        // rows written (one per found call)
    QString error;       // empty on success
};

Summary generate(const Options& options);

// The found calls of `count` synthesised calls of the catalogue's species `speciesIndex`, each with
// its classifier image and feature vector (none where the program makes none).
struct LabelledCall {
    QString species;
    QString group;
    std::optional<classifier::CallImage> image;
    std::optional<classifier::FeatureVector> features;
};
struct SpeciesCalls {
    std::vector<LabelledCall> calls;
    int synthesized = 0;
    int found = 0;
};
SpeciesCalls synthesizeSpecies(int speciesIndex, int count, uint64_t seed);

// A recording of `seconds` at 500 kHz with `count` evenly spaced calls of the species in turn, and
// the calls the call finder found in it, their parameters computed.
struct MixedRecording {
    SoundContainer sound;
    std::vector<CallMeasurements> calls;
};
MixedRecording mixedRecording(double seconds, int count, uint64_t seed);

// A recording at 500 kHz of `count` calls of one species (by name), with the calls the call finder
// found in it, their parameters computed; empty for a species not in the catalogue.
MixedRecording speciesRecording(const QString& species, int count, uint64_t seed);

// The program: `--out DIR --per-species N --seed S`. Returns the exit code; messages go to `err`.
int run(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace trainingset
