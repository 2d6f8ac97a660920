// Classifying a recording: 10 s at 500 kHz with 100 synthetic calls of every group in turn, found
// before timing. Per call the classifier image, the genus, all-species and one-group image models
// and the three tabular steps (group, all species, one group), on one thread.

#include "classify/ClassifierModels.h"
#include "classify/MeasurementFeatureVector.h"
#include "classify/SpreadCorrection.h"
#include "classify/trainingset/TrainingSetGenerator.h"

#include <benchmark/benchmark.h>

namespace {

// Length of the recording in seconds, used both to generate it and to work out realtime_factor, so
// the two cannot drift apart.
constexpr double seconds = 10;

void BM_ClassifyRecording(benchmark::State& state)
{
    using namespace classifiermodels;
    ImageClassifier::setThreadCount(1);
    const trainingset::MixedRecording recording = trainingset::mixedRecording(seconds, 100, 31);
    Store& store = Store::shared();
    const auto genus = store.image(genusImageModel), species = store.image(speciesImageModel);
    const auto groupTable = store.tabular(groupTabularModel), speciesTable = store.tabular(speciesTabularModel);
    // All four must be there, because the timed loop uses them without checking again. The models
    // of single groups may be absent and are checked at each use.
    if (!genus || !species || !groupTable || !speciesTable) {
        state.SkipWithError("the models did not load");
        return;
    }
    // Asks the store once for each group's own models before timing and drops the results; the
    // loop below asks for them again by name. A group without a model of its own has an empty name
    // and is passed over.
    for (const QString& g : groupLabels) {
        if (!imageModelForGroup(g).isEmpty())
            store.image(imageModelForGroup(g));
        if (!tabularModelForGroup(g).isEmpty())
            store.tabular(tabularModelForGroup(g));
    }
    const ClassifierImageSettings settings;
    for (auto _ : state) {
        for (const CallMeasurements& call : recording.calls) {
            // A call may yield no image. Its three image steps are then left out, while the
            // tabular steps below still run.
            const auto image = classifier::makeCallImage(recording.sound, call, settings);
            if (image) {
                const auto g = genus.model->classify(image->image);
                benchmark::DoNotOptimize(species.model->classify(image->image));
                // The front label of the genus answer picks the third model. An empty answer gives
                // an empty name, so the call ends after two image models.
                const QString groupModel = g.empty() ? QString() : imageModelForGroup(g.front().label);
                if (!groupModel.isEmpty())
                    if (const auto m = store.image(groupModel))
                        benchmark::DoNotOptimize(m.model->classify(image->image));
            }
            if (const auto v = classifier::measurementFeatureVector(call)) {
                const auto group = groupTable.model->predict(*v);
                benchmark::DoNotOptimize(speciesTable.model->predict(*v));
                const QString groupModel = group ? tabularModelForGroup(group->label) : QString();
                if (!groupModel.isEmpty())
                    if (const auto m = store.tabular(groupModel))
                        benchmark::DoNotOptimize(m.model->predict(*v));
            }
        }
    }
    // Counts every call of the recording, including those that yielded no image or no feature
    // vector.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(recording.calls.size()));
    state.counters["calls"] = double(recording.calls.size());
    // Seconds of sound handled per second of wall-clock time: 5 iterations that take 2 s together
    // give 50 / 2 = 25.
    state.counters["realtime_factor"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClassifyRecording)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
