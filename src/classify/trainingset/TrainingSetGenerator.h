#pragma once
// The training set of the classifier models: synthetic field recordings of every catalogued species
// (search, approach and clutter calls, faint calls, pieces, echoes and harmonics in white noise),
// each one converted to every rate recorders use, searched by the call finder with a threshold just
// above the noise, measured and drawn exactly as the program classifies calls. Writes
// DIR/features.csv (species, group, image, call, rate, snr, piece, phase, the 125 features) and
// DIR/images/*.png. The same call at every rate has one call id.
//
// Deterministic for a seed: every species draws from its own generator, whatever runs in parallel.

#include "calls/CallMeasurements.h"
#include "classify/MeasurementFeatureVector.h"
#include "classify/SpreadCorrection.h"
#include "sound/SoundContainer.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QTextStream;

namespace trainingset {

// A recording set-up: the rate stored in the file, its time expansion, and the rate the sound was
// recorded at before it was converted to the stored one (0: recorded at the stored rate).
struct RecordingRate {
    int samplerate;
    int timeExpansion;
    int convertedFrom = 0;
    QString label() const;
};

// Every set-up of the training set: the rates recorders use, the two audio rates ten times
// expanded, and a 192 kHz recording converted to 500 kHz.
const std::vector<RecordingRate>& allRates();

// The signal-to-noise ratios of an evaluation set, in dB (call peak over noise RMS).
inline constexpr double evaluationSnrDb[] = {6, 12, 20, 40};

struct Conditions {
    // Approach and clutter calls and cut-off pieces beside search calls; off: search calls only.
    bool field = true;
    // Calls cycle through evaluationSnrDb; otherwise each draws from 6 to 40 dB.
    bool snrLevels = false;
    // Every call at this ratio (dB); overrides the two above.
    double fixedSnrDb = 0;
    std::vector<RecordingRate> rates = allRates();
};

struct Options {
    QString outDir;
    int perSpecies = 20;
    uint64_t seed = 1;
    bool evaluation = false; // SNRs at the report levels in turn
    // Only plan this many field calls per species and write what was planned (planned.csv): no
    // sound, no finding. What a perfect measurement of the calls would allow a model to learn.
    int plannedOnly = 0;
};

struct Summary {
    int synthesized = 0; // calls put into recordings, once per rate
    int found = 0;       // of those, found by the call finder at that rate
    int rows = 0;        // rows written (one per found call)
    QString error;       // empty on success
};

Summary generate(const Options& options);

// The found calls of `count` synthesised calls of the catalogue's species `speciesIndex`, each
// recording converted to every rate of `conditions`, each found call with its classifier image and
// feature vector (none where the program makes none).
struct LabelledCall {
    QString species;
    QString group;
    int callId = 0;       // the synthesised call, the same at every rate
    QString rate;         // RecordingRate::label()
    double snrDb = 0;
    bool piece = false;   // measured shorter than 3/4 of the whole synthesised call
    QString phase;        // "search", "approach" or "clutter"
    std::optional<classifier::CallImage> image;
    std::optional<classifier::FeatureVector> features;
    // What the synthesis planned for the call (or its piece): a perfect measurement would give these.
    std::array<double, 7> planned {};
};
// The names of LabelledCall::planned, in order.
QStringList plannedValueNames();
struct SpeciesCalls {
    std::vector<LabelledCall> calls;
    int synthesized = 0;
    int found = 0;
};
SpeciesCalls synthesizeSpecies(int speciesIndex, int count, uint64_t seed, const Conditions& conditions = {});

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
