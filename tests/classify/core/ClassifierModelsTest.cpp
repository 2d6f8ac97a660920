// The shipped classifier models: they load, agree on their labels, give well-formed results, refuse
// damaged copies, match the outputs they had in training, and sort synthetic calls into groups.

#include "classify/ClassifierModels.h"
#include "classify/trainingset/SpeciesCatalogue.h"
#include "classify/trainingset/TrainingSetGenerator.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <cmath>
#include <limits>
#include <map>
#include <numeric>

using namespace classifiermodels;

namespace {

QSet<QString> speciesOf(const QString& group)
{
    // An empty group name selects the whole catalogue. A species with several catalogue entries
    // appears once, because the result is a set.
    QSet<QString> s;
    for (const auto& p : trainingset::speciesCatalogue())
        if (group.isEmpty() || p.group == group)
            s.insert(p.species);
    return s;
}

QSet<QString> asSet(const QStringList& l)
{
    // Dropping the order lets labels be compared with the catalogue, since a model may list its
    // species in an order of its own.
    return QSet<QString>(l.begin(), l.end());
}

QStringList labelsOf(const ModelInfo& m)
{
    return parseLabels(resourceBytes(m.resource + QStringLiteral(".labels.txt")));
}

QByteArray modelBytes(const ModelInfo& m)
{
    return resourceBytes(m.resource + (m.kind == Kind::image ? QStringLiteral(".onnx") : QStringLiteral(".json")));
}

classifier::FeatureVector allMissing()
{
    // NaN marks a missing measurement, so this vector is a call about which nothing is known.
    classifier::FeatureVector v;
    v.fill(std::numeric_limits<double>::quiet_NaN());
    return v;
}

// The rates of the fixed set: the lowest and highest that recorders use and two between.
const std::vector<trainingset::RecordingRate> fourRates {{192000, 1}, {250000, 1}, {384000, 1}, {500000, 1}};

// A few found calls of one species at 30 dB, each recorded at four rates, drawn with a seed the
// training never used.
trainingset::SpeciesCalls makeUnseenCalls(int speciesIndex)
{
    trainingset::Conditions conditions;
    conditions.fixedSnrDb = 30;
    conditions.rates = fourRates;
    return trainingset::synthesizeSpecies(speciesIndex, 4, 7, conditions);
}

const trainingset::SpeciesCalls& unseenCalls(int speciesIndex)
{
    // The calls are made on first use and then kept, since several tests need the same species. A
    // std::map never moves its entries, so a returned reference stays valid when other species are
    // added. There is no lock, so this is for the test's own thread.
    static std::map<int, trainingset::SpeciesCalls> cache;
    auto it = cache.find(speciesIndex);
    if (it == cache.end())
        it = cache.emplace(speciesIndex, makeUnseenCalls(speciesIndex)).first;
    return it->second;
}

// The calls of every species, made on all cores the first time (each species draws from its own
// generator, so the set is the same however the work is spread).
const std::vector<trainingset::SpeciesCalls>& allUnseenCalls()
{
    // A static initialised by a lambda runs just once, and the tests that need the whole set share
    // it. The workers call makeUnseenCalls directly and not unseenCalls, whose cache must not be
    // filled from several threads.
    static const std::vector<trainingset::SpeciesCalls> all = [] {
        std::vector<int> indices(trainingset::speciesCatalogue().size());
        std::iota(indices.begin(), indices.end(), 0);
        // blockingMapped keeps the order of its input, so entry i belongs to species i of the
        // catalogue.
        return QtConcurrent::blockingMapped<std::vector<trainingset::SpeciesCalls>>(indices, makeUnseenCalls);
    }();
    return all;
}

} // namespace

TEST(ClassifierModels, EveryShippedModelLoadsWithAgreeingLabels)
{
    ASSERT_EQ(allModels().size(), 10u);
    for (const ModelInfo& m : allModels()) {
        SCOPED_TRACE(m.name.toStdString());
        QStringList labels;
        if (m.kind == Kind::image) {
            const auto r = Store::shared().image(m.name);
            ASSERT_TRUE(r) << r.error.toStdString();
            labels = r.model->labels();
            // Asking a second time must return the same object, not a second copy loaded from the
            // resource.
            EXPECT_EQ(Store::shared().image(m.name).model, r.model); // loaded once
        } else {
            const auto r = Store::shared().tabular(m.name);
            ASSERT_TRUE(r) << r.error.toStdString();
            labels = r.model->labels();
        }
        // The sizes differ if a label occurs twice, which would make results looked up by label
        // ambiguous.
        EXPECT_EQ(labels.size(), asSet(labels).size());
        if (m.name == genusImageModel || m.name == groupTabularModel) {
            // Group labels are compared with their order, unlike the species below, because other
            // code picks groups by their position in groupLabels.
            EXPECT_EQ(labels, groupLabels);
        } else if (m.name == speciesImageModel || m.name == speciesTabularModel) {
            EXPECT_EQ(asSet(labels), speciesOf({}));
        } else {
            // At this point it is enough that the model covers exactly one of the three groups.
            // The loops below then check that each group is mapped to the model with its own
            // species.
            EXPECT_TRUE(asSet(labels) == speciesOf(QStringLiteral("Myotis"))
                        || asSet(labels) == speciesOf(QStringLiteral("Nyctaloid"))
                        || asSet(labels) == speciesOf(QStringLiteral("Pipistrelloid")));
        }
    }
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(asSet(Store::shared().image(imageModelForGroup(groupLabels[g])).model->labels()),
                  speciesOf(groupLabels[g]));
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(asSet(Store::shared().tabular(tabularModelForGroup(groupLabels[g])).model->labels()),
                  speciesOf(groupLabels[g]));
    // Besides an unknown name, a known name of the wrong kind must fail: an image model cannot be
    // fetched as a tabular one.
    EXPECT_FALSE(Store::shared().image(QStringLiteral("NoSuchModel")));
    EXPECT_FALSE(Store::shared().tabular(genusImageModel));
}

TEST(ClassifierModels, ResultsAreWellFormed)
{
    const auto& calls = unseenCalls(0).calls;
    ASSERT_FALSE(calls.empty());
    const auto& call = calls.front();
    // A generated call can lack its image or its features, so both are checked before they are
    // dereferenced.
    ASSERT_TRUE(call.image && call.features);
    for (const ModelInfo& m : allModels()) {
        SCOPED_TRACE(m.name.toStdString());
        if (m.kind == Kind::image) {
            const auto model = Store::shared().image(m.name).model;
            const auto r = model->classify(call.image->image);
            // Every label gets an entry, even with a tiny confidence. The entries come best first,
            // and the tests below rely on that when they take front() as the model's answer.
            ASSERT_EQ(r.size(), size_t(model->labels().size()));
            double sum = 0;
            for (size_t i = 0; i < r.size(); ++i) {
                sum += r[i].confidence;
                if (i > 0) {
                    EXPECT_GE(r[i - 1].confidence, r[i].confidence);
                }
            }
            EXPECT_NEAR(sum, 1.0, 1e-5);
            // A null image gives an empty list, not a guess; callers must check for it before
            // reading the first entry.
            EXPECT_TRUE(model->classify(QImage()).empty());
        } else {
            const auto model = Store::shared().tabular(m.name).model;
            const bool group = m.name == groupTabularModel;
            // A vector without a single known value must still give a full, normalised prediction,
            // since missing values are legal input.
            for (const auto& v : {*call.features, allMissing()}) {
                const auto p = model->predict(v);
                ASSERT_TRUE(p);
                EXPECT_EQ(p->labelKey, group ? QStringLiteral("Gruppe") : QStringLiteral("Art"));
                EXPECT_EQ(p->probabilityKey, group ? QStringLiteral("GruppeProbability") : QStringLiteral("ArtProbability"));
                double sum = 0, best = 0;
                for (double x : p->probabilities)
                    sum += x, best = std::max(best, x);
                EXPECT_NEAR(sum, 1.0, 1e-5);
                ASSERT_TRUE(p->probabilities.contains(p->label));
                // The comparison is exact because the label's probability must be the very value
                // found as the maximum; with a tie, either label passes.
                EXPECT_EQ(p->probabilities.value(p->label), best);
                EXPECT_EQ(p->probabilities.size(), model->labels().size());
            }
        }
    }
}

TEST(ClassifierModels, SharedModelsGiveTheSameResultsOnManyThreads)
{
    const auto& call = unseenCalls(0).calls.front();
    ASSERT_TRUE(call.image && call.features);
    const auto image = Store::shared().image(speciesImageModel).model;
    const auto table = Store::shared().tabular(speciesTabularModel).model;
    // The expected results are computed on this thread before the parallel runs start, so a
    // disturbance between threads cannot alter both sides alike.
    const auto expectedImage = image->classify(call.image->image);
    const auto expectedTable = table->predict(*call.features);
    ASSERT_TRUE(expectedTable);
    // Only the number of entries matters: the lambda ignores its argument and repeats the same
    // work 16 times on the shared models.
    QList<int> runs(16);
    const QList<bool> same = QtConcurrent::blockingMapped(runs, [&](int) {
        const auto i = image->classify(call.image->image);
        const auto t = table->predict(*call.features);
        // The values are compared without tolerance, as the same model and input must give the
        // same bits. The empty check comes first so that front() is not called on an empty list.
        return !i.empty() && i.front().label == expectedImage.front().label
            && i.front().confidence == expectedImage.front().confidence && t
            && t->probabilities == expectedTable->probabilities;
    });
    EXPECT_FALSE(same.contains(false));
}

TEST(ClassifierModels, ImageModelsMatchTheirTraining)
{
    // The script stored each model's scores for this input as the training framework computed them.
    std::vector<float> input(size_t(3 * ImageClassifier::inputSize * ImageClassifier::inputSize));
    // 37 and 256 share no factor, so every run of 256 values holds each level once; i = 7 gives
    // 259 mod 256 = 3, or 3 / 255. The numbers must be formed just as they were for the stored
    // scores, and forward takes them without any image conversion.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = float(double((i * 37) % 256) / 255.0);
    for (const ModelInfo& m : allModels()) {
        if (m.kind != Kind::image)
            continue;
        SCOPED_TRACE(m.name.toStdString());
        const QStringList expected = parseLabels(resourceBytes(m.resource + QStringLiteral(".reference.txt")));
        const auto out = Store::shared().image(m.name).model->forward(input);
        ASSERT_EQ(out.size(), size_t(expected.size()));
        // The tolerance grows with the score: 1e-4 near zero, and 1e-3 for a score of 9, since
        // rounding errors in float grow with the value.
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], expected[qsizetype(i)].toDouble(), 1e-4 * (1 + std::abs(out[i]))) << i;
    }
}

TEST(ClassifierModels, DamagedCopiesGiveErrors)
{
    for (const ModelInfo& m : allModels()) {
        SCOPED_TRACE(m.name.toStdString());
        const QByteArray bytes = modelBytes(m);
        const QStringList labels = labelsOf(m);
        ASSERT_FALSE(bytes.isEmpty());
        // The intact model is paired with one label too few and one too many, because a wrong
        // count would otherwise show only later, as results under the wrong names.
        QStringList shortLabels = labels;
        shortLabels.removeLast();
        QStringList longLabels = labels;
        longLabels << QStringLiteral("Extra label");
        const std::pair<const char*, std::pair<QByteArray, QStringList>> cases[] = {
            {"empty", {QByteArray(), labels}},
            {"truncated", {bytes.left(bytes.size() / 2), labels}},
            {"head only", {bytes.left(40), labels}},
            {"garbage", {QByteArray(4000, '\x93'), labels}},
            {"text", {QByteArray("not a model at all"), labels}},
            {"a label short", {bytes, shortLabels}},
            {"a label too many", {bytes, longLabels}},
            {"no labels", {bytes, {}}},
        };
        for (const auto& [what, c] : cases) {
            SCOPED_TRACE(what);
            if (m.kind == Kind::image) {
                const auto r = ImageClassifier::fromBytes(c.first, c.second);
                EXPECT_FALSE(r);
                // A refusal must also carry a message; an empty error would leave the caller with
                // nothing to report.
                EXPECT_FALSE(r.error.isEmpty());
            } else {
                const auto r = TabularClassifier::fromBytes(c.first, c.second, "Art", "ArtProbability");
                EXPECT_FALSE(r);
                EXPECT_FALSE(r.error.isEmpty());
            }
        }
        if (m.kind == Kind::tabular) {
            // Other feature names: the last one renamed, and two swapped.
            QByteArray renamed = bytes;
            // X148 is the last feature, so the renamed model differs from the right one only at
            // the very end of its list. The swapped model still has every name, so only a check of
            // the order can catch it.
            renamed.replace("\"X148\"", "\"X149\"");
            QByteArray swapped = bytes;
            swapped.replace("\"Sfreq\",\"Efreq\"", "\"Efreq\",\"Sfreq\"");
            // If the text to replace were not found, the bytes would stay intact and load
            // normally. These checks show that the damage was really done, and they depend on the
            // names being stored without spaces between them.
            ASSERT_NE(renamed, bytes);
            ASSERT_NE(swapped, bytes);
            for (const QByteArray& b : {renamed, swapped}) {
                const auto r = TabularClassifier::fromBytes(b, labels, "Art", "ArtProbability");
                EXPECT_FALSE(r);
                EXPECT_TRUE(r.error.contains(QStringLiteral("feature"))) << r.error.toStdString();
            }
        }
    }
}

TEST(ClassifierModels, GroupModelsSortUnseenCallsIntoGroups)
{
    const auto genus = Store::shared().image(genusImageModel).model;
    const auto groups = Store::shared().tabular(groupTabularModel).model;
    ASSERT_TRUE(genus && groups);
    // Images and features are counted apart because a call may have one without the other, and a
    // missing one is not held against the model.
    int imageRight = 0, imageTotal = 0, tableRight = 0, tableTotal = 0;
    for (const auto& species : allUnseenCalls()) {
        for (const auto& call : species.calls) {
            if (call.image) {
                const auto r = genus->classify(call.image->image);
                // An empty result counts as a wrong answer, not as a skipped call, so a model
                // cannot gain by declining.
                imageRight += !r.empty() && r.front().label == call.group;
                ++imageTotal;
            }
            if (call.features) {
                const auto p = groups->predict(*call.features);
                tableRight += p && p->label == call.group;
                ++tableTotal;
            }
        }
    }
    // A share of very few calls would say little, so the generator must first have given a fair
    // number.
    ASSERT_GT(imageTotal, 100);
    ASSERT_GT(tableTotal, 100);
    // The shipped models' figures on this set (approach and clutter calls and pieces among them):
    // 222 and 223 of 262. A retrained model should not fall below them (a call or two may turn on
    // another processor's rounding).
    EXPECT_GE(imageRight * 100, imageTotal * 84) << imageRight << " of " << imageTotal;
    // The test works in whole numbers: of 262 calls 84 % is 220.08, so 221 right answers pass and
    // 220 fail.
    EXPECT_GE(tableRight * 100, tableTotal * 84) << tableRight << " of " << tableTotal;
}

TEST(ClassifierModels, GroupLabelsDoNotDependOnTheRate)
{
    // Of the calls found at all four rates, the share that both group models label alike at every
    // rate: the images differ from rate to rate, the label should not.
    const auto genus = Store::shared().image(genusImageModel).model;
    const auto groups = Store::shared().tabular(groupTabularModel).model;
    ASSERT_TRUE(genus && groups);
    int calls = 0, imageSame = 0, tableSame = 0;
    for (const auto& species : allUnseenCalls()) {
        // For each call id and rate this holds the labels from the image model (first) and the
        // feature model (second). It is made anew for each species, so ids need to be unique only
        // within one.
        std::map<int, std::map<QString, std::pair<QSet<QString>, QSet<QString>>>> byCall;
        for (const auto& call : species.calls) {
            if (!call.image || !call.features)
                continue;
            const auto r = genus->classify(call.image->image);
            const auto p = groups->predict(*call.features);
            ASSERT_TRUE(!r.empty() && p);
            // Sets are used because one call can have several entries at the same rate; they count
            // as agreeing only if these entries share a label as well.
            auto& labels = byCall[call.callId][call.rate];
            labels.first.insert(r.front().label);
            labels.second.insert(p->label);
        }
        for (const auto& [id, rates] : byCall) {
            // A call lost at one rate is left out altogether, since agreement over fewer rates
            // would be easier to reach.
            if (rates.size() != fourRates.size())
                continue;
            QSet<QString> image, table;
            for (const auto& [rate, labels] : rates) {
                image.unite(labels.first);
                table.unite(labels.second);
            }
            ++calls;
            // After the union over all rates, a single remaining label means that the rate made no
            // difference. Whether that label is right is not asked here.
            imageSame += image.size() == 1;
            tableSame += table.size() == 1;
        }
    }
    ASSERT_GE(calls, 40);
    // The goal is 95 %. The shipped models keep the label for 45 (image) and 47 (features) of 54
    // calls: the image model sees every rate at one scale in kHz and ms, but a low rate still draws
    // a sweep smeared by a longer FFT. These floors keep a retrained model from doing worse.
    EXPECT_GE(imageSame * 100, calls * 81) << imageSame << " of " << calls;
    // With 54 calls the floors come to 44 for the images (81 % is 43.7) and 46 for the features
    // (85 % is 45.9), one below the figures above in each case.
    EXPECT_GE(tableSame * 100, calls * 85) << tableSame << " of " << calls;
}
