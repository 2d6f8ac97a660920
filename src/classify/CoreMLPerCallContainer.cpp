/*
 * Collects what the image and tabular models say about one call and condenses it for a whole file
 * and for display. makeSonaImage records the spread it used, which sonaImage needs to draw the
 * picture again. classifyMeasurements fills the tabular fields directly, while classifyImage
 * returns separate ImageLabels that setImageLabels copies in. The free functions then count labels
 * over containers, build the texts for a file and choose colours by how far the labels agree.
 */
#include "classify/CoreMLPerCallContainer.h"

#include "classify/ClassifierModels.h"
#include "classify/SpreadCorrection.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

#include <cmath>

QImage CoreMLPerCallContainer::makeSonaImage(
    const SoundContainer& sound, const ClassifierImageSettings& settings)
{
    auto image = classifier::makeCallImage(sound, call, settings);
    if (!image)
        return {};
    // Nothing is recorded when no image could be made, so an earlier spread stays in place.
    // sonaImage gives a null image as long as no spread is set.
    sonaSpread = image->spread;
    sonaQualityIssueDetected = image->sonaQualityIssueDetected;
    return std::move(image->image);
}

QImage CoreMLPerCallContainer::sonaImage(
    const SoundContainer& sound, const ClassifierImageSettings& settings) const
{
    return sonaSpread ? classifier::callImageAgain(sound, call, settings, *sonaSpread) : QImage();
}

namespace {

// The label of a prediction and the probability the model gave exactly that label.
std::optional<std::pair<QString, float>> predict(const speciesid::ModelSource& models, const QString& name,
                                                 const classifier::FeatureVector& features)
{
    const speciesid::TabularModel model = models.tabular ? models.tabular(name, nullptr) : speciesid::TabularModel {};
    if (!model)
        return std::nullopt;
    const auto prediction = model(features);
    if (!prediction)
        return std::nullopt;
    // The probability is looked up under the predicted label; a label without an entry counts as
    // 0.
    return std::pair {prediction->label, float(prediction->probabilities.value(prediction->label, 0.0))};
}

} // namespace

void CoreMLPerCallContainer::classifyMeasurements(const speciesid::ModelSource& models)
{
    const auto features = classifier::measurementFeatureVector(call);
    if (!features)
        return;
    if (const auto group = predict(models, classifiermodels::groupTabularModel, *features)) {
        genusTab = group->first;
        genusTabProb = group->second;
        // The group answer decides which model is asked next. With Plecotus, which has no model of
        // its own, genusTab is filled and speciesTab stays as it was; the all-species model below
        // runs either way.
        const QString groupModel = classifiermodels::tabularModelForGroup(group->first);
        if (!groupModel.isEmpty()) {
            if (const auto species = predict(models, groupModel, *features)) {
                speciesTab = species->first;
                speciesTabProb = species->second;
            }
        }
    }
    if (const auto all = predict(models, classifiermodels::speciesTabularModel, *features)) {
        allSpeciesTab = all->first;
        allSpeciesTabProb = all->second;
    }
}

void CoreMLPerCallContainer::setImageLabels(const ImageLabels& labels)
{
    genusSona = labels.genusSona;
    genusSonaProb = labels.genusSonaProb;
    allSpeciesSona = labels.allSpeciesSona;
    allSpeciesSonaProb = labels.allSpeciesSonaProb;
    speciesSona = labels.speciesSona;
    speciesSonaProb = labels.speciesSonaProb;
    // Set even when the labels are empty, so a finished run without an answer can be told from one
    // still to come.
    imageLabelsArrived = true;
}

namespace speciesid {

const ImageModel& groupImageModel(const ImageModels& models, const QString& group)
{
    if (group == QLatin1String("Nyctaloid"))
        return models.nyctaloid;
    if (group == QLatin1String("Pipistrelloid"))
        return models.pipistrelloid;
    // Every other label ends up here, not just Myotis, so the caller has to check the group first,
    // as classifyImage does.
    return models.myotis;
}

ImageLabels classifyImage(const QImage& image, const ImageModels& models)
{
    ImageLabels labels;
    if (image.isNull() || !models.genusTwo || !models.speciesAll)
        return labels;
    const auto genus = models.genusTwo(image);
    if (!genus.empty()) {
        labels.genusSona = genus.front().label;
        labels.genusSonaProb = float(genus.front().confidence);
        static const QStringList groups {QStringLiteral("Myotis"), QStringLiteral("Pipistrelloid"),
                                         QStringLiteral("Nyctaloid")};
        // All three group models must be present although only one is run, so a partial set gives
        // no group species at all. Taking front() as the answer relies on the models putting their
        // best result first.
        if (groups.contains(labels.genusSona) && models.myotis && models.nyctaloid && models.pipistrelloid) {
            const auto species = groupImageModel(models, labels.genusSona)(image);
            if (!species.empty()) {
                labels.speciesSona = species.front().label;
                labels.speciesSonaProb = float(species.front().confidence);
            }
        }
    }
    const auto all = models.speciesAll(image);
    if (!all.empty()) {
        labels.allSpeciesSona = all.front().label;
        labels.allSpeciesSonaProb = float(all.front().confidence);
    }
    return labels;
}

namespace {

// Labels with their counts, most frequent first; ties in the order the labels first occurred.
std::vector<std::pair<QString, int>> tally(const std::vector<CoreMLPerCallContainer>& containers,
                                           QString CoreMLPerCallContainer::*field)
{
    std::vector<std::pair<QString, int>> counts;
    for (const auto& c : containers) {
        const QString& label = c.*field;
        if (label.isEmpty())
            continue; // a missing answer is no vote
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& p) { return p.first == label; });
        if (it == counts.end())
            counts.emplace_back(label, 1);
        else
            ++it->second;
    }
    // The sort must be stable to keep first-seen order among equals: A, B, B, A gives A 2 and B 2
    // with A in front.
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return counts;
}

} // namespace

std::optional<QMap<QString, QString>> computeFileResults(const std::vector<CoreMLPerCallContainer>& containers)
{
    if (containers.empty())
        return std::nullopt;
    QMap<QString, QString> results;
    // The "speciesSona" entry is counted from allSpeciesSona, the all-species answer, not from the
    // member of the same name; "speciesTab" likewise. Five votes for A and three for B give "A
    // (5)" under the key and "B (3)" under the key with "Second" added.
    const std::pair<const char*, QString CoreMLPerCallContainer::*> tables[] = {
        {"genusSona", &CoreMLPerCallContainer::genusSona},
        {"speciesSona", &CoreMLPerCallContainer::allSpeciesSona},
        {"genusTab", &CoreMLPerCallContainer::genusTab},
        {"speciesTab", &CoreMLPerCallContainer::allSpeciesTab}};
    for (const auto& [key, field] : tables) {
        const auto counts = tally(containers, field);
        const auto text = [](const std::pair<QString, int>& p) {
            return p.first + QStringLiteral(" (") + QString::number(p.second) + QStringLiteral(")");
        };
        if (!counts.empty())
            results.insert(QLatin1String(key), text(counts[0]));
        if (counts.size() > 1)
            results.insert(QLatin1String(key) + QStringLiteral("Second"), text(counts[1]));
    }
    return results;
}

std::array<QString, 4> fileResultFields(const QMap<QString, QString>& results, int popupIndex)
{
    if (popupIndex != 0 && popupIndex != 1)
        return {};
    const QString genus = popupIndex == 0 ? QStringLiteral("genusSona") : QStringLiteral("genusTab");
    const QString species = popupIndex == 0 ? QStringLiteral("speciesSona") : QStringLiteral("speciesTab");
    return {results.value(genus), results.value(genus + QStringLiteral("Second")), results.value(species),
            results.value(species + QStringLiteral("Second"))};
}

QString speciesCode(const QString& label)
{
    if (label.size() <= 4)
        return label;
    const QStringList words = label.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const QString last = words.isEmpty() ? QString() : words.last();
    // Joins the first letter and the last word, then cuts: "Myotis daubentonii" becomes
    // "Mdaubentonii" and then "Mdau". A single long word is used twice, so "Nyctaloid" gives
    // "NNyc".
    return (label.left(1) + last).left(4);
}

bool sameSpeciesCode(const QString& a, const QString& b)
{
    return speciesCode(a) == speciesCode(b);
}

ItemColours itemColours(const CoreMLPerCallContainer& c)
{
    ItemColours colours;
    const bool imagePair = c.allSpeciesSona == c.speciesSona;
    // Image labels are compared as written, tabular ones by their short code, so a full name and
    // its code match here.
    const bool tabularPair = sameSpeciesCode(c.allSpeciesTab, c.speciesTab);
    if (imagePair)
        colours.image = LabelColour::green;
    if (tabularPair) {
        colours.tabular = LabelColour::green;
        // Teal needs both pairs to agree and the two all-species answers to match across the model
        // kinds; it then replaces green on both.
        if (imagePair && sameSpeciesCode(c.allSpeciesTab, c.allSpeciesSona))
            colours.image = colours.tabular = LabelColour::teal;
    }
    return colours;
}

// A probability of 0.876 becomes 87.6, is rounded to 88 and gets the locale's own percent sign.
QString percentText(double probability, const QLocale& locale)
{
    // The percent style: no fraction digits. The answer is read by the user, never stored.
    return locale.toString(std::round(probability * 100.0), 'f', 0) + locale.percent();
}

QString tabularAnswer(const CallMeasurements* call, int modelIndex, const ModelSource& models)
{
    using namespace classifiermodels;
    static const QString names[] = {groupTabularModel, speciesTabularModel, myotisTabularModel,
                                    nyctaloidTabularModel};
    // The bound 3 is the last index of names and has to change with that list. An empty string
    // also stands for each failure below: no model, no features or no prediction.
    if (!call || modelIndex < 0 || modelIndex > 3 || !models.tabular)
        return {};
    const TabularModel model = models.tabular(names[modelIndex], nullptr);
    if (!model)
        return {};
    const auto features = classifier::measurementFeatureVector(*call);
    if (!features)
        return {};
    const auto prediction = model(*features);
    if (!prediction)
        return {};
    return prediction->label + QLatin1Char(' ') + percentText(prediction->probabilities.value(prediction->label, 0.0));
}

} // namespace speciesid
