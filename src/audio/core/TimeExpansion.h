#pragma once
// The time-expansion file of the player: the range converted from its declared rate to a 44.1 kHz
// WAVE file of 32-bit float mono samples. Recordings above 96 kHz are declared at a tenth of their
// rate, so they play ten times slower and ultrasound becomes audible. Main thread or any thread; no
// shared state.

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace timeexpansion {

// The rate the samples are taken at for the file: the rate itself up to 96000 Hz, else a tenth.
double declaredRate(int64_t sampleRate);
// Samples of the range per second played, for the position report (integer divisions).
int64_t samplesPerPlayedSecond(int64_t sampleRate);
// "<unique>playSound.aiff" in the temporary folder (the file is a WAVE file all the same).
QString makeTemporaryPath();
// Writes the file (replacing one at `path`); false, with no file left, on any failure. The file is
// closed on every path.
bool writeFile(std::span<const float> samples, int64_t sampleRate, const QString& path, QString* error);
// The samples of a mono float file written by writeFile; empty when it cannot be read.
std::vector<float> readFile(const QString& path);
// The channel `channel` of the sound file at `path`, converted to 44.1 kHz at its stored speed (the
// real-time mode plays the stored file); no value when it cannot be read.
std::optional<std::vector<float>> decodeForRealTime(const QString& path, int channel, QString* error);

} // namespace timeexpansion
