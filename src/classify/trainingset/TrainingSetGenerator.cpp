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

// The four recording set-ups, in turn: rate stored in the file and time expansion.
struct RecordingRate {
    int samplerate;
    int timeExpansion;
};
constexpr RecordingRate rates[] = {{500000, 1}, {384000, 1}, {250000, 1}, {44100, 10}};
constexpr int callsPerRecording = 8;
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
        const double u = double(m_engine() >> 11) * 0x1.0p-53;
        return low + (high - low) * u;
    }
    double uniform(const Range& r) { return uniform(r.low, r.high); }
    int pick(int count) { return std::min(count - 1, int(uniform(0, count))); }
    double gauss()
    {
        const double u1 = uniform(1e-12, 1.0), u2 = uniform(0.0, 1.0);
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }

private:
    std::mt19937_64 m_engine;
};

// A call's curve as (ms, kHz) points from start to end, all segments linear, corners at whole ms.
using Curve = std::vector<QPointF>;

struct PlannedCall {
    Curve curve;        // fundamental
    double amplitude = 0;
    double harmonic = 0;    // amplitude of the curve at twice (FM-CF-FM: half) the frequency
    double harmonicFactor = 2;
    int envelope = 2;
    double echoDelayMs = 0, echoGain = 0;
    double durationMs = 0;
};

int cornerAt(double durationMs, double fraction)
{
    return std::clamp(int(std::lround(durationMs * fraction)), 1, int(durationMs) - 1);
}

PlannedCall planCall(const SpeciesParameters& p, int callIndex, Random& rng)
{
    PlannedCall call;
    const CallShape shape = p.shapes[size_t(rng.pick(int(p.shapes.size())))];
    const double mid = (p.duration.low + p.duration.high) / 2;
    Range duration = p.duration;
    if (shape == CallShape::QCF)
        duration.low = mid;
    else if (shape == CallShape::FM && p.shapes.size() > 1)
        duration.high = mid;
    // The oscillator makes whole milliseconds.
    const double D = std::max(1.0, std::round(rng.uniform(duration)));
    call.durationMs = D;
    const double fe = rng.uniform(p.endFreq);
    double fs = std::max(rng.uniform(p.startFreq), fe + 5);
    if (p.alternatingTypes) {
        const double split = (p.startFreq.low + p.startFreq.high) / 2;
        fs = std::max(callIndex % 2 ? rng.uniform(split, p.startFreq.high) : rng.uniform(p.startFreq.low, split),
                      fe + 3);
    }
    switch (shape) {
    case CallShape::FM:
        call.curve.push_back({0, fs});
        if (D >= 3)
            call.curve.push_back({double(cornerAt(D, rng.uniform(0.3, 0.5))), fe + rng.uniform(0.2, 0.45) * (fs - fe)});
        call.curve.push_back({D, fe});
        break;
    case CallShape::FMQCF:
        call.curve.push_back({0, fs});
        if (D >= 2)
            call.curve.push_back({double(cornerAt(D, rng.uniform(0.25, 0.45))), fe + rng.uniform(1, 4)});
        call.curve.push_back({D, fe});
        break;
    case CallShape::QCF:
        call.curve.push_back({0, fe + rng.uniform(0.5, 3)});
        call.curve.push_back({D, fe});
        break;
    case CallShape::FMCFFM: {
        // Planned on the 2nd harmonic, where the constant part is loud; the fundamental is weak.
        const double cf = rng.uniform(p.startFreq);
        const double end = std::min(rng.uniform(p.endFreq), cf - 8);
        call.curve = {{0, cf - rng.uniform(3, 8)}, {1, cf}, {D - 2, cf - rng.uniform(0, 0.5)}, {D, end}};
        call.harmonicFactor = 0.5;
        break;
    }
    }
    call.amplitude = std::exp(rng.uniform(std::log(0.05), std::log(0.5)));
    call.harmonic = call.amplitude * rng.uniform(p.secondHarmonic);
    call.envelope = 1 + rng.pick(3);
    call.echoDelayMs = rng.uniform(0.5, 3);
    call.echoGain = rng.uniform(0.05, 0.3);
    return call;
}

std::vector<float> synthesizeCurve(const Curve& curve, double amplitude, double factor, int envelope)
{
    // A design view of 1000 points for 100 ms: 10 points per ms, 3 points per kHz.
    callsynthesis::SynthesisInput in;
    in.viewWidth = 1000;
    in.timeBase = 100;
    auto point = [&](const QPointF& p) { return QPointF(p.x() * 10, p.y() * factor * callsynthesis::pointsPerKHz); };
    in.callStart = point(curve.front());
    in.callEnd = point(curve.back());
    for (size_t i = 1; i + 1 < curve.size(); ++i)
        in.controlPoints.push_back(callMarker {point(curve[i]), MarkerType::linear, {}});
    in.amplitudePercent = float(amplitude * 100);
    in.envelope = envelope;
    return callsynthesis::synthesize(in);
}

void addInto(std::vector<float>& out, const std::vector<float>& call, int64_t at, float gain)
{
    for (size_t i = 0; i < call.size() && at + int64_t(i) < int64_t(out.size()); ++i)
        out[size_t(at) + i] += call[i] * gain;
}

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

struct Recording {
    SoundContainer sound;
    std::vector<PlannedCall> calls;
    std::vector<double> onsetsMs;
};

// Mixes the planned calls at their onsets into `totalMs` of noise at 500 kHz, then converts the
// recording to the rate and time expansion asked for.
void render(Recording& rec, double totalMs, const RecordingRate& rate, Random& rng)
{
    std::vector<float> samples(size_t(totalMs * 500), 0.0f);
    for (size_t i = 0; i < rec.calls.size(); ++i) {
        const PlannedCall& c = rec.calls[i];
        const auto at = int64_t(rec.onsetsMs[i] * 500);
        std::vector<float> s = synthesizeCurve(c.curve, c.amplitude, 1, c.envelope);
        if (c.harmonic > 0) {
            const auto h = synthesizeCurve(c.curve, c.harmonic, c.harmonicFactor, c.envelope);
            for (size_t k = 0; k < s.size() && k < h.size(); ++k)
                s[k] += h[k];
        }
        addInto(samples, s, at, 1.0f);
        addInto(samples, s, at + int64_t(c.echoDelayMs * 500), float(c.echoGain));
    }
    const double noise = rng.uniform(0.0005, 0.004);
    for (float& v : samples)
        v = std::clamp(v + float(noise * rng.gauss()), -1.0f, 1.0f);

    rec.sound = SoundContainer(std::move(samples), 500000);
    const int realRate = rate.samplerate * rate.timeExpansion;
    if (realRate != 500000)
        rec.sound.resample(realRate);
    audioHeader h = rec.sound.header();
    h.samplerate = rate.samplerate;
    h.timeExpansion = rate.timeExpansion;
    rec.sound.setHeader(h);
}

Recording makeRecording(const SpeciesParameters& p, int firstIndex, int count, const RecordingRate& rate,
                        Random& rng)
{
    Recording rec;
    double total = leadMs;
    for (int i = 0; i < count; ++i) {
        rec.calls.push_back(planCall(p, firstIndex + i, rng));
        rec.onsetsMs.push_back(total);
        total += std::max(rng.uniform(p.interval), rec.calls.back().durationMs + 40);
    }
    render(rec, total + leadMs, rate, rng);
    return rec;
}

CallFinderParameters firstLaunchFinderParameters()
{
    QTemporaryDir settingsDir;
    SettingsStore store(settingsDir.filePath(QStringLiteral("settings.plist")));
    firstlaunch::writeFirstLaunchSettings(store);
    return CallFinderParameters::read(store);
}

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
    QList<QRgb> table {qRgb(255, 255, 255)};
    for (QRgb c : classifier::chainColors(filters))
        if (!table.contains(c))
            table.push_back(c);
    return image.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither | Qt::AvoidDither);
}

QString number(double v)
{
    return std::isnan(v) ? QString() : QString::number(v, 'g', 10);
}

} // namespace

SpeciesCalls synthesizeSpecies(int speciesIndex, int count, uint64_t seed)
{
    SpeciesCalls result;
    const auto& catalogue = speciesCatalogue();
    if (speciesIndex < 0 || size_t(speciesIndex) >= catalogue.size())
        return result;
    const SpeciesParameters& p = catalogue[size_t(speciesIndex)];
    const CallFinderParameters finderParameters = firstLaunchFinderParameters();
    Random rng(seed * 1000003ULL + uint64_t(speciesIndex) * 7919ULL + 17ULL);
    const ClassifierImageSettings imageSettings;
    for (int r = 0; r < 4; ++r) {
        // Calls r, r + 4, r + 8 … go to the recordings of rate r.
        const int n = count / 4 + (r < count % 4 ? 1 : 0);
        for (int first = 0; first < n; first += callsPerRecording) {
            const Recording rec = makeRecording(p, first, std::min(callsPerRecording, n - first), rates[r], rng);
            result.synthesized += int(rec.calls.size());
            std::vector<bool> matched(rec.calls.size(), false);
            for (const CallMeasurements& call : findCalls(rec.sound, finderParameters)) {
                const double start = call.value(CallValue::Start, -1e9);
                int match = -1;
                for (size_t i = 0; i < rec.calls.size(); ++i)
                    if (start >= rec.onsetsMs[i] - 2 && start <= rec.onsetsMs[i] + rec.calls[i].durationMs + 1)
                        match = int(i);
                if (match < 0)
                    continue; // an echo or noise found on its own: not a call of the species
                matched[size_t(match)] = true;
                result.calls.push_back({p.species, p.group, classifier::makeCallImage(rec.sound, call, imageSettings),
                                        classifier::measurementFeatureVector(call)});
            }
            result.found += int(std::count(matched.begin(), matched.end(), true));
        }
    }
    return result;
}

MixedRecording mixedRecording(double seconds, int count, uint64_t seed)
{
    const auto& catalogue = speciesCatalogue();
    Random rng(seed);
    Recording rec;
    const double spacing = seconds * 1000 / std::max(count, 1);
    for (int i = 0; i < count; ++i) {
        rec.calls.push_back(planCall(catalogue[size_t(i) % catalogue.size()], i, rng));
        rec.onsetsMs.push_back(leadMs + spacing * i);
    }
    render(rec, seconds * 1000, rates[0], rng);
    MixedRecording result;
    result.calls = findCalls(rec.sound, firstLaunchFinderParameters());
    result.sound = std::move(rec.sound);
    return result;
}

MixedRecording speciesRecording(const QString& species, int count, uint64_t seed)
{
    const auto& catalogue = speciesCatalogue();
    const auto it = std::find_if(catalogue.begin(), catalogue.end(),
                                 [&](const SpeciesParameters& p) { return p.species == species; });
    if (it == catalogue.end())
        return {};
    Random rng(seed);
    Recording rec = makeRecording(*it, 0, count, rates[0], rng);
    MixedRecording result;
    result.calls = findCalls(rec.sound, firstLaunchFinderParameters());
    result.sound = std::move(rec.sound);
    return result;
}

namespace {

struct SpeciesRows {
    QStringList rows;
    int synthesized = 0, found = 0;
    QString error;
};

SpeciesRows writeSpecies(int speciesIndex, const Options& options)
{
    SpeciesRows result;
    const SpeciesCalls calls = synthesizeSpecies(speciesIndex, options.perSpecies, options.seed);
    result.synthesized = calls.synthesized;
    result.found = calls.found;
    const ClassifierImageSettings imageSettings;
    int imageCount = 0;
    for (const LabelledCall& call : calls.calls) {
        QString imageName;
        if (call.image) {
            imageName = QStringLiteral("images/%1-%2.png")
                            .arg(speciesIndex, 2, 10, QLatin1Char('0'))
                            .arg(imageCount++, 5, 10, QLatin1Char('0'));
            if (!paletteImage(call.image->image, imageSettings).save(QDir(options.outDir).filePath(imageName), "PNG")) {
                result.error = QStringLiteral("cannot write %1").arg(QDir(options.outDir).filePath(imageName));
                return result;
            }
        }
        QStringList cells {call.species, call.group, imageName};
        for (int k = 0; k < classifier::featureCount; ++k)
            cells << (call.features ? number((*call.features)[size_t(k)]) : QString());
        result.rows << cells.join(QLatin1Char(','));
    }
    return result;
}

} // namespace

Summary generate(const Options& options)
{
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
    for (size_t i = 0; i < catalogue.size(); ++i)
        jobs.push_back(QtConcurrent::run(&pool, [&, i] { return writeSpecies(int(i), options); }));

    QStringList header {QStringLiteral("species"), QStringLiteral("group"), QStringLiteral("image")};
    for (const QString& name : classifier::measurementFeatureNames())
        header << name;
    QByteArray csv = header.join(QLatin1Char(',')).toUtf8() + '\n';
    for (auto& job : jobs) {
        const SpeciesRows r = job.result();
        if (!r.error.isEmpty() && summary.error.isEmpty())
            summary.error = r.error;
        summary.synthesized += r.synthesized;
        summary.found += r.found;
        summary.rows += int(r.rows.size());
        for (const QString& row : r.rows)
            csv += row.toUtf8() + '\n';
    }
    if (!summary.error.isEmpty())
        return summary;
    QSaveFile file(QDir(options.outDir).filePath(QStringLiteral("features.csv")));
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit())
        summary.error = QStringLiteral("cannot write %1").arg(file.fileName());
    return summary;
}

int run(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    const QString usage = QStringLiteral("usage: sonvexa_trainingset --out DIR [--per-species N] [--seed S]");
    Options options;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        bool ok = true;
        if (a == QLatin1String("--out") && hasValue) {
            options.outDir = arguments[++i];
        } else if (a == QLatin1String("--per-species") && hasValue) {
            options.perSpecies = arguments[++i].toInt(&ok);
            ok = ok && options.perSpecies >= 1 && options.perSpecies <= 100000;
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
    const Summary s = generate(options);
    if (!s.error.isEmpty()) {
        err << s.error << "\n";
        return 1;
    }
    out << "synthesized " << s.synthesized << " calls, found " << s.found << " ("
        << QString::number(s.synthesized ? 100.0 * s.found / s.synthesized : 0.0, 'f', 1) << " %), "
        << s.rows << " rows\n";
    return 0;
}

} // namespace trainingset
