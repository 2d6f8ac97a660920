#pragma once
// The training set of the classifier models: synthetic recordings of every catalogued species at
// 500, 384 and 250 kHz and at 44.1 kHz ten times expanded, searched by the call finder with the
// first-launch settings, measured and drawn exactly as the program classifies calls. Writes
// DIR/features.csv (species, group, image, the 125 features) and DIR/images/*.png.
//
// Deterministic for a seed: every species draws from its own generator, whatever runs in parallel.

#include <QString>
#include <QStringList>

#include <cstdint>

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

// The program: `--out DIR --per-species N --seed S`. Returns the exit code; messages go to `err`.
int run(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace trainingset
