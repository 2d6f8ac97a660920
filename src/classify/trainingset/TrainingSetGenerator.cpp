/*
 * Produces labelled training data by planning calls from the species ranges, mixing them into
 * noisy recordings and running the program's own call finder over them. Each recording is made
 * once at the synthesis rate and converted to every requested rate; found calls are matched to
 * planned ones by start time and become rows and images. The random numbers of a species come from
 * one stream passed by reference, so adding, dropping or reordering a draw changes everything
 * drawn after it. Species run as parallel jobs, but their rows are collected in catalogue order,
 * so thread timing does not show in the files.
 */
#include "classify/trainingset/TrainingSetGenerator.h"

#include "app/core/FirstLaunchSettings.h"
#include "calls/CallCSVExporter.h"
#include "calls/QZCallFinder.h"
#include "classify/MeasurementFeatureVector.h"
#include "classify/SpreadCorrection.h"
#include "classify/trainingset/SpeciesCatalogue.h"
#include "sound/SettingsStore.h"
#include "sound/SoundContainer.h"
#include "tools/core/CallDesign.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace trainingset {

namespace {

// Gives 500 samples per millisecond.
constexpr int masterRate = 500000;
// The last recording takes the rest: 20 calls make recordings of 8, 8 and 4.
constexpr int callsPerRecording = 8;
// Quiet time before the first call. thresholdAboveNoise measures the noise in it, so no call may
// start earlier.
constexpr double leadMs = 20;

class Random {
public:
    explicit Random(uint64_t seed)
        : m_engine(seed)
    {
    }
    // Own conversions from the raw 64-bit stream, so the numbers do not depend on the library.
    double uniform(double low, double high)
    {
        // The top 53 bits fill a double exactly, so u runs from 0 to just below 1.
        const double u = double(m_engine() >> 11) * 0x1.0p-53;
        return low + (high - low) * u;
    }
    double uniform(const Range& r) { return uniform(r.low, r.high); }
    // The minimum guards the case where rounding lifts the product to `count`, which would index
    // past the end.
    int pick(int count) { return std::min(count - 1, int(uniform(0, count))); }
    double gauss()
    {
        // Box-Muller: two uniform numbers give one normal value with mean 0 and deviation 1. The
        // lower limit keeps the logarithm finite. Each value uses up two draws.
        const double u1 = uniform(1e-12, 1.0), u2 = uniform(0.0, 1.0);
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }

private:
    std::mt19937_64 m_engine;
};

// A call's curve as (ms, kHz) points from start to end, all segments linear, corners at whole ms.
using Curve = std::vector<QPointF>;

enum class Phase { search, approach, clutter };

struct PlannedCall {
    Curve curve;        // fundamental
    // Replaced in render when the level follows from an SNR.
    double amplitude = 0;
    double harmonic = 0;    // amplitude of the curve at twice (FM-CF-FM: half) the frequency
    double harmonicFactor = 2;
    int envelope = 2;
    double echoDelayMs = 0, echoGain = 0;
    // Length of `curve`, so shorter than the whole call once a piece was cut.
    double durationMs = 0;
    // The whole call before it was cut to a piece: a found call is a piece by this length.
    double wholeDurationMs = 0;
    Phase phase = Phase::search;
    // Filled in by render; a call that is only planned keeps 0.
    double snrDb = 0;
};

int cornerAt(double durationMs, double fraction)
{
    // Keeps the corner strictly inside the call. Needs a duration of at least 2, as the limits
    // would cross below that. For 3 ms and a fraction of 0.3, 0.9 rounds to 1.
    return std::clamp(int(std::lround(durationMs * fraction)), 1, int(durationMs) - 1);
}

// The frequency of a curve at `ms`, linear between its points.
double frequencyAt(const Curve& curve, double ms)
{
    for (size_t i = 1; i < curve.size(); ++i) {
        if (ms <= curve[i].x()) {
            const QPointF a = curve[i - 1], b = curve[i];
            // Two points at the same time would divide by zero, so the later one counts. The clamp
            // below holds the first frequency for times before the curve.
            const double f = b.x() > a.x() ? (ms - a.x()) / (b.x() - a.x()) : 1.0;
            return a.y() + (b.y() - a.y()) * std::clamp(f, 0.0, 1.0);
        }
    }
    return curve.back().y();
}

// The part of a curve from `from` to `to` (whole ms), moved to start at 0.
Curve cropCurve(const Curve& curve, double from, double to)
{
    // The cut ends get interpolated points, and inner points on a cut are left out so none appears
    // twice. Cutting (0, 90), (4, 40), (10, 30) from 2 to 8 gives (0, 65), (2, 40), (6, 33.3).
    Curve out {{0, frequencyAt(curve, from)}};
    for (const QPointF& p : curve)
        if (p.x() > from && p.x() < to)
            out.push_back({p.x() - from, p.y()});
    out.push_back({to - from, frequencyAt(curve, to)});
    return out;
}

// The oscillator tops out at half the synthesis rate.
constexpr double highestKHz = 230;

// Each species draws from a stream of its own, so one species' calls do not depend on another's.
Random speciesRandom(uint64_t seed, int speciesIndex)
{
    // Unsigned arithmetic, so large seeds wrap without harm. Seed 1 and index 2 give 1000003 +
    // 15838 + 17 = 1015858.
    return Random(seed * 1000003ULL + uint64_t(speciesIndex) * 7919ULL + 17ULL);
}

// Draws one call: shape, flight phase, duration, frequencies, curve, an optional cut, then level
// and echo. The number of draws depends on the choices made on the way. Without `field` the call
// is an uncut search call.
PlannedCall planCall(const SpeciesParameters& p, int callIndex, Random& rng, bool field)
{
    PlannedCall call;
    CallShape shape = p.shapes[size_t(rng.pick(int(p.shapes.size())))];
    // Near prey and vegetation calls get shorter, steeper and start higher than in search flight.
    Phase phase = Phase::search;
    if (field) {
        const double u = rng.uniform(0, 1);
        // Shares of 55 % search, 25 % approach and 20 % clutter.
        phase = u < 0.55 ? Phase::search : u < 0.8 ? Phase::approach : Phase::clutter;
    }
    // The constant-frequency shape is kept in every phase; for the others the shape must be
    // settled before the duration range is narrowed by it.
    if (shape != CallShape::FMCFFM) {
        if (phase == Phase::approach && shape == CallShape::QCF)
            shape = CallShape::FMQCF;
        if (phase == Phase::clutter)
            shape = CallShape::FM;
    }
    // Splits the range between flat and steep calls: with 2 to 30 ms, QCF draws from 16 to 30, FM
    // from 2 to 16 and FMQCF from all of it. A species with FM alone keeps its whole range.
    const double mid = (p.duration.low + p.duration.high) / 2;
    Range duration = p.duration;
    if (shape == CallShape::QCF)
        duration.low = mid;
    else if (shape == CallShape::FM && p.shapes.size() > 1)
        duration.high = mid;
    double drawn = rng.uniform(duration);
    double startFactor = 1, endFactor = 1;
    if (phase == Phase::approach) {
        drawn *= rng.uniform(0.5, 0.85);
        startFactor = rng.uniform(1.0, 1.2);
    } else if (phase == Phase::clutter) {
        drawn *= rng.uniform(0.25, 0.55);
        startFactor = rng.uniform(1.1, 1.4);
        endFactor = rng.uniform(1.0, 1.12);
    }
    // The curve of this shape has corners at 1 ms and 2 ms before the end, so a strongly shortened
    // call must stay long enough to hold a constant part between them.
    if (shape == CallShape::FMCFFM && phase != Phase::search)
        drawn = std::max(drawn, 8.0);
    // The oscillator makes whole milliseconds.
    const double D = std::max(1.0, std::round(drawn));
    call.durationMs = D;
    call.wholeDurationMs = D;
    call.phase = phase;
    const double fe = rng.uniform(p.endFreq) * endFactor;
    // Keeps at least 5 kHz of sweep, then applies the ceiling: a start of 185 kHz raised by 1.4
    // would be 259 and becomes 230.
    double fs = std::min(std::max(rng.uniform(p.startFreq) * startFactor, fe + 5), highestKHz);
    if (p.alternatingTypes) {
        // Even calls start in the lower half and odd ones in the upper: 33 to 55 kHz splits at 44.
        // This replaces the start drawn above, whose draw is still used up.
        const double split = (p.startFreq.low + p.startFreq.high) / 2;
        fs = std::max(callIndex % 2 ? rng.uniform(split, p.startFreq.high) : rng.uniform(p.startFreq.low, split),
                      fe + 3) * startFactor;
    }
    switch (shape) {
    case CallShape::FM:
        // A steep first part and a slower second one. From 80 to 30 kHz the corner lies between 40
        // and 52.5 kHz. Calls under 3 ms stay a straight line.
        call.curve.push_back({0, fs});
        if (D >= 3)
            call.curve.push_back({double(cornerAt(D, rng.uniform(0.3, 0.5))), fe + rng.uniform(0.2, 0.45) * (fs - fe)});
        call.curve.push_back({D, fe});
        break;
    case CallShape::FMQCF:
        // Drops to within 1 to 4 kHz of the end in the first 25 to 45 % of the call and runs
        // almost flat from there. The braces fix the order of the draws: time of the corner first,
        // then its frequency.
        call.curve.push_back({0, fs});
        if (D >= 2)
            call.curve.push_back({double(cornerAt(D, rng.uniform(0.25, 0.45))), fe + rng.uniform(1, 4)});
        call.curve.push_back({D, fe});
        break;
    case CallShape::QCF:
        // Nearly constant, falling by 0.5 to 3 kHz; the start frequency drawn above is not used.
        call.curve.push_back({0, fe + rng.uniform(0.5, 3)});
        call.curve.push_back({D, fe});
        break;
    case CallShape::FMCFFM: {
        // Planned on the 2nd harmonic, where the constant part is loud; the fundamental is weak.
        const double cf = rng.uniform(p.startFreq);
        // At least 8 kHz below the constant part, so the final sweep stays visible as one. Both
        // frequencies are drawn afresh here, so the phase changes only the duration of this shape.
        const double end = std::min(rng.uniform(p.endFreq), cf - 8);
        call.curve = {{0, cf - rng.uniform(3, 8)}, {1, cf}, {D - 2, cf - rng.uniform(0, 0.5)}, {D, end}};
        // The second voice lies an octave below the curve, not above it.
        call.harmonicFactor = 0.5;
        break;
    }
    }
    // A call that passes the microphone's beam or rises out of the noise late reaches the finder
    // as a piece: its start (and sometimes its end) is missing.
    if (field && D >= 2 && rng.uniform(0, 1) < 0.3) {
        // Whole milliseconds, as the curve's corners need them, with at least 1 ms cut and 1 ms
        // left. For 10 ms and a draw of 0.4 the piece starts at 4.
        const double from = std::clamp(std::round(D * rng.uniform(0.2, 0.6)), 1.0, D - 1);
        double to = D;
        // The upper limit of the end cut leaves 2 ms or more. Going on from 4 of 10 ms, a draw of
        // 0.2 takes 1.2, rounded to 1, and the piece runs from 4 to 9.
        if (D - from >= 3 && rng.uniform(0, 1) < 0.3)
            to = D - std::clamp(std::round((D - from) * rng.uniform(0.1, 0.3)), 1.0, D - from - 2);
        call.curve = cropCurve(call.curve, from, to);
        // wholeDurationMs stays as it was, so the two lengths tell a piece from a whole call.
        call.durationMs = to - from;
    }
    // Even on a logarithmic scale, so quiet calls are as frequent per decibel as loud ones.
    call.amplitude = std::exp(rng.uniform(std::log(0.05), std::log(0.5)));
    call.harmonic = rng.uniform(p.secondHarmonic);
    call.envelope = 1 + rng.pick(3);
    call.echoDelayMs = rng.uniform(0.5, 3);
    call.echoGain = rng.uniform(0.05, 0.3);
    return call;
}

// Renders one voice of a call. `factor` scales the frequencies only, so a harmonic keeps the
// timing and envelope of its fundamental.
std::vector<float> synthesizeCurve(const Curve& curve, double amplitude, double factor, int envelope)
{
    // A design view of 1000 points for 100 ms: 10 points per ms, 3 points per kHz.
    callsynthesis::SynthesisInput in;
    in.viewWidth = 1000;
    in.timeBase = 100;
    auto point = [&](const QPointF& p) { return QPointF(p.x() * 10, p.y() * factor * callsynthesis::pointsPerKHz); };
    in.callStart = point(curve.front());
    in.callEnd = point(curve.back());
    // The first and last points are already the start and end of the call, so only those between
    // become markers.
    for (size_t i = 1; i + 1 < curve.size(); ++i)
        in.controlPoints.push_back(callMarker {point(curve[i]), MarkerType::linear, {}});
    in.amplitudePercent = float(amplitude * 100);
    in.envelope = envelope;
    return callsynthesis::synthesize(in);
}

// Adds to what is there, so call and echo may overlap. Samples past the end of `out` are dropped;
// `at` must not be negative.
void addInto(std::vector<float>& out, const std::vector<float>& call, int64_t at, float gain)
{
    for (size_t i = 0; i < call.size() && at + int64_t(i) < int64_t(out.size()); ++i)
        out[size_t(at) + i] += call[i] * gain;
}

// Hands the finder a sound. It keeps a reference, so the sound must outlive the holder.
class SoundHolder : public CallFinderDelegate {
public:
    explicit SoundHolder(const SoundContainer& sound)
        : m_sound(sound)
    {
    }
    std::optional<SoundContainer> mySoundContainer() const override { return m_sound; }

private:
    const SoundContainer& m_sound;
};

// `calls` and `onsetsMs` run in parallel: the same index means the same call, in order of time.
struct Recording {
    SoundContainer sound; // at masterRate
    std::vector<PlannedCall> calls;
    std::vector<double> onsetsMs;
};

// Decides two things that belong together: how render sets the levels, and whether the finder
// threshold follows the noise.
bool snrDriven(const Conditions& c)
{
    return c.field || c.snrLevels || c.fixedSnrDb > 0;
}

// A fixed SNR wins over the levels, and those over a random one. Only the last case takes a draw.
// The levels are dealt out in turn by the index within the recording, starting again with each
// one.
double drawSnr(const Conditions& c, int callIndex, Random& rng)
{
    if (c.fixedSnrDb > 0)
        return c.fixedSnrDb;
    if (c.snrLevels)
        return evaluationSnrDb[size_t(callIndex) % std::size(evaluationSnrDb)];
    return rng.uniform(6, 40);
}

// Mixes the planned calls at their onsets into `totalMs` of white noise at the synthesis rate. The
// level of a call is its SNR above the noise RMS, or (search calls only) a level of its own.
void render(Recording& rec, double totalMs, const Conditions& conditions, Random& rng)
{
    const bool bySnr = snrDriven(conditions);
    const double noise = bySnr ? rng.uniform(0.0005, 0.003) : rng.uniform(0.0005, 0.004);
    std::vector<float> samples(size_t(totalMs * masterRate / 1000), 0.0f);
    for (size_t i = 0; i < rec.calls.size(); ++i) {
        PlannedCall& c = rec.calls[i];
        if (bySnr) {
            c.snrDb = drawSnr(conditions, int(i), rng);
            // 20 dB above a noise of 0.001 is an amplitude of 0.01. The cap keeps a single voice
            // below full scale.
            c.amplitude = std::min(0.9, noise * std::pow(10.0, c.snrDb / 20));
        } else {
            // The same relation backwards, so the label carries an SNR here too: 0.1 over 0.001 is
            // 40 dB.
            c.snrDb = 20 * std::log10(c.amplitude / noise);
        }
        // The first call, at 20 ms, starts at sample 10000.
        const auto at = int64_t(rec.onsetsMs[i] * masterRate / 1000);
        std::vector<float> s = synthesizeCurve(c.curve, c.amplitude, 1, c.envelope);
        if (c.harmonic > 0) {
            // Added before the call is mixed in, so the echo below repeats both voices.
            const auto h = synthesizeCurve(c.curve, c.amplitude * c.harmonic, c.harmonicFactor, c.envelope);
            for (size_t k = 0; k < s.size() && k < h.size(); ++k)
                s[k] += h[k];
        }
        addInto(samples, s, at, 1.0f);
        addInto(samples, s, at + int64_t(c.echoDelayMs * masterRate / 1000), float(c.echoGain));
    }
    // Runs after every call is mixed in and takes two draws per sample, so the length of one
    // recording shifts all numbers of the next. The clamp also catches calls and echoes that add
    // up beyond full scale.
    for (float& v : samples)
        v = std::clamp(v + float(noise * rng.gauss()), -1.0f, 1.0f);
    rec.sound = SoundContainer(std::move(samples), masterRate);
}

// `firstIndex` is the running number of the species' first call here; it lets alternating call
// types go on in turn across recordings.
Recording makeRecording(const SpeciesParameters& p, int firstIndex, int count, const Conditions& conditions,
                        Random& rng)
{
    Recording rec;
    double total = leadMs;
    for (int i = 0; i < count; ++i) {
        rec.calls.push_back(planCall(p, firstIndex + i, rng, conditions.field));
        rec.onsetsMs.push_back(total);
        // Leaves at least 40 ms from the end of a call to the next start: an interval of 80 ms
        // after a 60 ms call becomes 100. Matching by start time relies on this gap.
        total += std::max(rng.uniform(p.interval), rec.calls.back().durationMs + 40);
    }
    render(rec, total + leadMs, conditions, rng);
    return rec;
}

// The recording as stored at another rate: converted (through the rate it was recorded at, if
// that differs) and given the set-up's rate and time expansion.
SoundContainer atRate(const SoundContainer& master, const RecordingRate& rate)
{
    SoundContainer sound = master;
    // Resampling leaves the header's rate to the caller.
    const auto convert = [&](int to) {
        if (sound.header().samplerate == to)
            return;
        sound.resample(to);
        audioHeader h = sound.header();
        h.samplerate = to;
        sound.setHeader(h);
    };
    // A step through a lower rate removes the frequencies above half of it for good: after 192 kHz
    // nothing above 96 kHz is left, whatever the final rate.
    if (rate.convertedFrom > 0)
        convert(rate.convertedFrom);
    // The real rate: 44100 with expansion 10 needs 441000 samples per second of flight. The header
    // below then states 44100 and 10 for the same samples.
    convert(rate.samplerate * rate.timeExpansion);
    audioHeader h = sound.header();
    h.samplerate = rate.samplerate;
    h.timeExpansion = rate.timeExpansion;
    sound.setHeader(h);
    return sound;
}

// The threshold a user picks from the popup for a noisy recording: the lowest step (−36 dB down
// to −66 dB) that stays 2.5 times above the noise RMS of the call-free lead.
double thresholdAboveNoise(const SoundContainer& sound)
{
    const std::span<const float> samples = sound.channel(0);
    const audioHeader& h = sound.header();
    // Only the first 15 of the 20 ms, to stay clear of the first call. Counted at the real rate:
    // 44100 with expansion 10 gives 6615 samples.
    const auto n = std::min<size_t>(samples.size(), size_t(leadMs * 0.75 * h.samplerate * h.timeExpansion / 1000));
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += double(samples[i]) * samples[i];
    const double rms = n ? std::sqrt(sum / double(n)) : 0;
    double threshold = 1.0 / 64;
    // Halves at most five times, from 1/64 to 1/2048. With an RMS of 0.001 the limit is 0.0025, so
    // it stops at 1/256. In loud noise it stays at 1/64.
    for (int step = 0; step < 5 && threshold / 2 >= 2.5 * rms; ++step)
        threshold /= 2;
    return threshold;
}

CallFinderParameters firstLaunchFinderParameters()
{
    // A fresh folder keeps the user's own settings out of the result. Declared before the store,
    // so it is removed after the store is gone.
    QTemporaryDir settingsDir;
    SettingsStore store(settingsDir.filePath(QStringLiteral("settings.plist")));
    firstlaunch::writeFirstLaunchSettings(store);
    return CallFinderParameters::read(store);
}

// The finder gets its rate, expansion and delegate before it runs. The measurements are computed
// for the whole list afterwards, and the callers read times and features from them.
std::vector<CallMeasurements> findCalls(const SoundContainer& sound, const CallFinderParameters& parameters)
{
    SoundHolder holder(sound);
    QZCallFinder finder(parameters);
    finder.setSamplerate(sound.header().samplerate);
    finder.setDelayFactor(sound.header().timeExpansion);
    finder.setDelegate(&holder);
    std::vector<CallMeasurements> calls = finder.runCallFinder(0, sound.sampleCount(), false);
    CallCSVExporter().computeParameters(calls, false);
    return calls;
}

// The image with a colour table of the chain's colours: written as a palette PNG, which is stored
// without row filters and so reads back exactly with a few lines of numpy in the training script.
QImage paletteImage(const QImage& image, const ClassifierImageSettings& settings)
{
    const auto filters = classifier::classifierImageFilters(settings);
    // White takes entry 0 and each further colour gets one entry, so equal colours in the chain do
    // not make the table longer.
    QList<QRgb> table {qRgb(255, 255, 255)};
    for (QRgb c : classifier::chainColors(filters))
        if (!table.contains(c))
            table.push_back(c);
    // Without dithering each pixel goes to its nearest table colour and no error spreads to its
    // neighbours.
    return image.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither | Qt::AvoidDither);
}

QString phaseName(Phase phase)
{
    switch (phase) {
    case Phase::approach:
        return QStringLiteral("approach");
    case Phase::clutter:
        return QStringLiteral("clutter");
    case Phase::search:
        break;
    }
    return QStringLiteral("search");
}

// A missing value becomes an empty cell, not the text "nan". The number format does not follow the
// locale, so no decimal comma can split a cell.
QString number(double v)
{
    return std::isnan(v) ? QString() : QString::number(v, 'g', 10);
}

} // namespace

// Examples are "312.5", "44.1x10" and, for a converted recording, "192>500".
QString RecordingRate::label() const
{
    QString text = QString::number(samplerate / 1000.0);
    if (timeExpansion != 1)
        text += QStringLiteral("x%1").arg(timeExpansion);
    if (convertedFrom > 0)
        text = QString::number(convertedFrom / 1000.0) + QLatin1Char('>') + text;
    return text;
}

const std::vector<RecordingRate>& allRates()
{
    static const std::vector<RecordingRate> rates {
        {192000, 1}, {250000, 1}, {256000, 1}, {312500, 1}, {384000, 1}, {500000, 1},
        {44100, 10}, {48000, 10}, {500000, 1, 192000},
    };
    return rates;
}

// Names the array of plannedValues entry by entry; both must change together, as the columns are
// matched by position alone.
QStringList plannedValueNames()
{
    return {QStringLiteral("duration"), QStringLiteral("start"), QStringLiteral("end"), QStringLiteral("quarter"),
            QStringLiteral("middle"), QStringLiteral("threeQuarters"), QStringLiteral("harmonic")};
}

namespace {

std::array<double, 7> plannedValues(const PlannedCall& call)
{
    // Length of the piece where the call was cut, so quarter, middle and three quarters refer to
    // what can be heard, not to the whole call.
    const double d = call.durationMs;
    return {d, call.curve.front().y(), call.curve.back().y(), frequencyAt(call.curve, d / 4),
            frequencyAt(call.curve, d / 2), frequencyAt(call.curve, 3 * d / 4), call.harmonic};
}

} // namespace

// Makes all calls of one species and returns a row for each found call that fits a planned one. An
// index outside the catalogue gives an empty result.
SpeciesCalls synthesizeSpecies(int speciesIndex, int count, uint64_t seed, const Conditions& conditions)
{
    SpeciesCalls result;
    const auto& catalogue = speciesCatalogue();
    if (speciesIndex < 0 || size_t(speciesIndex) >= catalogue.size())
        return result;
    const SpeciesParameters& p = catalogue[size_t(speciesIndex)];
    const CallFinderParameters firstLaunch = firstLaunchFinderParameters();
    Random rng = speciesRandom(seed, speciesIndex);
    const ClassifierImageSettings imageSettings;
    for (int first = 0; first < count; first += callsPerRecording) {
        const Recording rec = makeRecording(p, first, std::min(callsPerRecording, count - first), conditions, rng);
        // The same recording serves every rate, so rows of different rates that share a call
        // number show the same planned call.
        for (const RecordingRate& rate : conditions.rates) {
            const SoundContainer sound = atRate(rec.sound, rate);
            CallFinderParameters finderParameters = firstLaunch;
            if (snrDriven(conditions))
                finderParameters.zfthreshold = thresholdAboveNoise(sound);
            // Counts each call once per rate, to match `found`, which is also summed over the
            // rates.
            result.synthesized += int(rec.calls.size());
            // A call found in several pieces gives several rows but counts as found once.
            std::vector<bool> matched(rec.calls.size(), false);
            for (const CallMeasurements& call : findCalls(sound, finderParameters)) {
                // A call without a start gets a time far before every window and so matches
                // nothing.
                const double start = call.value(CallValue::Start, -1e9);
                int match = -1;
                // The window runs from 2 ms before the onset to 1 ms after the end: onset 20 and 5
                // ms length accept starts from 18 to 26. The gap between calls keeps the windows
                // apart.
                for (size_t i = 0; i < rec.calls.size(); ++i)
                    if (start >= rec.onsetsMs[i] - 2 && start <= rec.onsetsMs[i] + rec.calls[i].durationMs + 1)
                        match = int(i);
                if (match < 0)
                    continue; // an echo or noise found on its own: not a call of the species
                matched[size_t(match)] = true;
                const PlannedCall& planned = rec.calls[size_t(match)];
                // The piece mark compares the length found with the whole planned call, so an
                // uncut call found too short is marked too: 7 of 10 ms is a piece, 8 is not.
                LabelledCall labelled {p.species, p.group, first + match, rate.label(), planned.snrDb,
                                       call.value(CallValue::Size, 0) < 0.75 * planned.wholeDurationMs,
                                       phaseName(planned.phase),
                                       classifier::makeCallImage(sound, call, imageSettings),
                                       classifier::measurementFeatureVector(call), plannedValues(planned)};
                result.calls.push_back(std::move(labelled));
            }
            result.found += int(std::count(matched.begin(), matched.end(), true));
        }
    }
    return result;
}

namespace {

// Search calls of a level of their own at the synthesis rate, found at the first-launch threshold.
Conditions searchCallsAtMasterRate()
{
    Conditions c;
    c.field = false;
    c.rates = {{masterRate, 1}};
    return c;
}

} // namespace

MixedRecording mixedRecording(double seconds, int count, uint64_t seed)
{
    const auto& catalogue = speciesCatalogue();
    Random rng(seed);
    Recording rec;
    // The maximum avoids a division by zero without calls. Ten seconds with 100 calls put one
    // every 100 ms.
    const double spacing = seconds * 1000 / std::max(count, 1);
    for (int i = 0; i < count; ++i) {
        // Goes round the catalogue, so neighbouring calls come from different species.
        rec.calls.push_back(planCall(catalogue[size_t(i) % catalogue.size()], i, rng, false));
        rec.onsetsMs.push_back(leadMs + spacing * i);
    }
    render(rec, seconds * 1000, searchCallsAtMasterRate(), rng);
    MixedRecording result;
    // Has to come before the move below, which takes the samples out of the recording.
    result.calls = findCalls(rec.sound, firstLaunchFinderParameters());
    result.sound = std::move(rec.sound);
    return result;
}

MixedRecording speciesRecording(const QString& species, int count, uint64_t seed)
{
    const auto& catalogue = speciesCatalogue();
    const auto it = std::find_if(catalogue.begin(), catalogue.end(),
                                 [&](const SpeciesParameters& p) { return p.species == species; });
    // The name must match exactly; an unknown one gives an empty result.
    if (it == catalogue.end())
        return {};
    Random rng(seed);
    Recording rec = makeRecording(*it, 0, count, searchCallsAtMasterRate(), rng);
    MixedRecording result;
    result.calls = findCalls(rec.sound, firstLaunchFinderParameters());
    result.sound = std::move(rec.sound);
    return result;
}

namespace {

// Cells are joined without quoting, so no text passed in may contain a comma. The order must match
// plannedHeader.
QString plannedRow(const QString& species, const QString& group, const QString& phase, bool piece,
                   const std::array<double, 7>& planned)
{
    QStringList cells {species, group, phase, piece ? QStringLiteral("1") : QStringLiteral("0")};
    for (double v : planned)
        cells << number(v);
    return cells.join(QLatin1Char(','));
}

QStringList plannedHeader()
{
    return QStringList {QStringLiteral("species"), QStringLiteral("group"), QStringLiteral("phase"),
                        QStringLiteral("piece")}
           + plannedValueNames();
}

// What one job hands back. `rows` and `planned` grow together, so line n of both files is about
// the same found call.
struct SpeciesRows {
    QStringList rows;
    QStringList planned;
    int synthesized = 0, found = 0;
    QString error;
};

// Runs on a pool thread and writes its images itself. The names begin with the species index, so
// jobs never write to the same file.
SpeciesRows writeSpecies(int speciesIndex, const Options& options)
{
    SpeciesRows result;
    Conditions conditions;
    conditions.snrLevels = options.evaluation;
    const SpeciesCalls calls = synthesizeSpecies(speciesIndex, options.perSpecies, options.seed, conditions);
    result.synthesized = calls.synthesized;
    result.found = calls.found;
    const ClassifierImageSettings imageSettings;
    // Numbers the images, not the calls: one call found at several rates has several images but a
    // single call number.
    int imageCount = 0;
    for (const LabelledCall& call : calls.calls) {
        QString imageName;
        // A call without an image keeps its row, with an empty image cell.
        if (call.image) {
            imageName = QStringLiteral("images/%1-%2.png")
                            .arg(speciesIndex, 2, 10, QLatin1Char('0'))
                            .arg(imageCount++, 5, 10, QLatin1Char('0'));
            if (!paletteImage(call.image->image, imageSettings).save(QDir(options.outDir).filePath(imageName), "PNG")) {
                result.error = QStringLiteral("cannot write %1").arg(QDir(options.outDir).filePath(imageName));
                return result;
            }
        }
        // The cells must stand in the order of the header built in generate.
        QStringList cells {call.species,
                           call.group,
                           imageName,
                           QStringLiteral("%1-%2").arg(speciesIndex, 2, 10, QLatin1Char('0')).arg(call.callId, 5, 10, QLatin1Char('0')),
                           call.rate,
                           QString::number(call.snrDb, 'f', 1),
                           call.piece ? QStringLiteral("1") : QStringLiteral("0"),
                           call.phase};
        // Without features the cells are still written, empty, so every row has the same number of
        // columns.
        for (int k = 0; k < classifier::featureCount; ++k)
            cells << (call.features ? number((*call.features)[size_t(k)]) : QString());
        result.rows << cells.join(QLatin1Char(','));
        result.planned << plannedRow(call.species, call.group, call.phase, call.piece, call.planned);
    }
    return result;
}

} // namespace

namespace {

// Writes plans only, without sound or finder. Interval and noise draws are left out, so the same
// seed does not repeat the calls of a full run.
Summary generatePlanned(const Options& options)
{
    Summary summary;
    QByteArray csv = plannedHeader().join(QLatin1Char(',')).toUtf8() + '\n';
    const auto& catalogue = speciesCatalogue();
    for (size_t i = 0; i < catalogue.size(); ++i) {
        const SpeciesParameters& p = catalogue[i];
        Random rng = speciesRandom(options.seed, int(i));
        for (int k = 0; k < options.plannedOnly; ++k) {
            const PlannedCall call = planCall(p, k, rng, true);
            // A piece here means that the plan was cut, as there is no found length to compare.
            csv += plannedRow(p.species, p.group, phaseName(call.phase), call.durationMs < call.wholeDurationMs,
                              plannedValues(call)).toUtf8() + '\n';
            ++summary.rows;
        }
    }
    QSaveFile file(QDir(options.outDir).filePath(QStringLiteral("planned.csv")));
    // The folder is made before the file is opened. QSaveFile puts the new file in place only on
    // commit, so a failed write leaves an older one untouched.
    if (!QDir().mkpath(options.outDir) || !file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size()
        || !file.commit())
        summary.error = QStringLiteral("cannot write %1").arg(file.fileName());
    return summary;
}

} // namespace

// Runs one job per species and writes both tables at the end. The image folder must exist before
// the first job starts.
Summary generate(const Options& options)
{
    if (options.plannedOnly > 0)
        return generatePlanned(options);
    Summary summary;
    const QString imageDir = QDir(options.outDir).filePath(QStringLiteral("images"));
    if (!QDir().mkpath(imageDir) || !QFileInfo(imageDir).isWritable()) {
        summary.error = QStringLiteral("cannot create the folder %1").arg(imageDir);
        return summary;
    }
    const auto& catalogue = speciesCatalogue();
    QThreadPool pool;
    pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 3));
    std::vector<QFuture<SpeciesRows>> jobs;
    // The jobs hold `options` by reference, which is sound because the loop below waits for every
    // one of them before the function returns. The index is copied.
    for (size_t i = 0; i < catalogue.size(); ++i)
        jobs.push_back(QtConcurrent::run(&pool, [&, i] { return writeSpecies(int(i), options); }));

    QStringList header {QStringLiteral("species"), QStringLiteral("group"), QStringLiteral("image"),
                        QStringLiteral("call"),    QStringLiteral("rate"),  QStringLiteral("snr"),
                        QStringLiteral("piece"),   QStringLiteral("phase")};
    for (const QString& name : classifier::measurementFeatureNames())
        header << name;
    QByteArray csv = header.join(QLatin1Char(',')).toUtf8() + '\n';
    // planned.csv: row for row of features.csv, what the synthesis planned for each found call.
    QByteArray plannedCsv = plannedHeader().join(QLatin1Char(',')).toUtf8() + '\n';
    for (auto& job : jobs) {
        // Waits for the job. After an error the loop goes on, so the rest also finish; the first
        // error in catalogue order is the one reported.
        const SpeciesRows r = job.result();
        if (!r.error.isEmpty() && summary.error.isEmpty())
            summary.error = r.error;
        summary.synthesized += r.synthesized;
        summary.found += r.found;
        summary.rows += int(r.rows.size());
        for (const QString& row : r.rows)
            csv += row.toUtf8() + '\n';
        for (const QString& row : r.planned)
            plannedCsv += row.toUtf8() + '\n';
    }
    // With an error neither table is written, while images already saved stay in the folder.
    if (!summary.error.isEmpty())
        return summary;
    for (const auto& [name, bytes] : {std::pair {QStringLiteral("features.csv"), &csv},
                                      std::pair {QStringLiteral("planned.csv"), &plannedCsv}}) {
        QSaveFile file(QDir(options.outDir).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
            summary.error = QStringLiteral("cannot write %1").arg(file.fileName());
            break;
        }
    }
    return summary;
}

// Returns 0 on success, 1 when generating fails and 2 for wrong arguments. An option given twice
// takes the later value.
int run(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    const QString usage
        = QStringLiteral("usage: sonvexa_trainingset --out DIR [--per-species N] [--seed S] [--evaluation] "
                         "[--planned-only N]");
    Options options;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // An option that stands last without its value falls through to the unknown or incomplete
        // case.
        const bool hasValue = i + 1 < arguments.size();
        bool ok = true;
        if (a == QLatin1String("--out") && hasValue) {
            options.outDir = arguments[++i];
        } else if (a == QLatin1String("--per-species") && hasValue) {
            // Moves `i` on to the value, which the message below relies on to show the rejected
            // text.
            options.perSpecies = arguments[++i].toInt(&ok);
            ok = ok && options.perSpecies >= 1 && options.perSpecies <= 100000;
        } else if (a == QLatin1String("--planned-only") && hasValue) {
            options.plannedOnly = arguments[++i].toInt(&ok);
            ok = ok && options.plannedOnly >= 1 && options.plannedOnly <= 1000000;
        } else if (a == QLatin1String("--evaluation")) {
            options.evaluation = true;
        } else if (a == QLatin1String("--seed") && hasValue) {
            options.seed = arguments[++i].toULongLong(&ok);
        } else {
            err << "unknown or incomplete argument: " << a << "\n" << usage << "\n";
            return 2;
        }
        if (!ok) {
            err << "not a valid value for " << a << ": " << arguments[i] << "\n" << usage << "\n";
            return 2;
        }
    }
    if (options.outDir.isEmpty()) {
        err << "no output folder given\n" << usage << "\n";
        return 2;
    }
    // Reached only with an output folder and checked numbers; nothing is written to disk before
    // this.
    const Summary s = generate(options);
    if (!s.error.isEmpty()) {
        err << s.error << "\n";
        return 1;
    }
    if (options.plannedOnly > 0) {
        out << "planned " << s.rows << " calls\n";
        return 0;
    }
    // The share is taken over calls times rates. The row count can exceed the found count, as a
    // call found in pieces has several rows.
    out << "synthesized " << s.synthesized << " calls, found " << s.found << " ("
        << QString::number(s.synthesized ? 100.0 * s.found / s.synthesized : 0.0, 'f', 1) << " %), "
        << s.rows << " rows\n";
    return 0;
}

} // namespace trainingset
