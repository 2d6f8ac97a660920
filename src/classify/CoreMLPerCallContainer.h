#pragma once
// CoreMLPerCallContainer: the classification record of one call of a recording's file overview:
// a copy of the call, its classifier image with the quality flag, and six labels with their
// probabilities, three from the image models ("Sona") and three from the measurement models
// ("Tab"): the group, the species among all species and the species within the group. An empty
// label means that step gave no answer.
//
// A plain value. The per-call run (PerCallRun) fills it on its threads and hands it to the main
// thread; nothing writes a container that the main thread holds except the main thread.
//
// The container keeps no picture: a recording holds thousands of calls, and a classifier image is
// a megabyte. It keeps the spread its image was drawn with, and whoever shows or prints the image
// makes it again from the same sound and settings (sonaImage), pixel for pixel the one judged.

#include "calls/CallMeasurements.h"
#include "classify/ClassifierImage.h"
#include "classify/SpeciesModels.h"

#include <QImage>
#include <QMap>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

struct ImageLabels {
    QString genusSona, allSpeciesSona, speciesSona;
    float genusSonaProb = 0, allSpeciesSonaProb = 0, speciesSonaProb = 0;
};

struct CoreMLPerCallContainer {
    int id = 0; // position of the call in the run, kept when other containers are dropped
    CallMeasurements call {{}, 0, {}, 0, 0, std::nullopt};
    // The spread of the sonagram of the classifier image (−1: the base spread); none when no image
    // could be made.
    std::optional<float> sonaSpread;
    bool sonaQualityIssueDetected = false;
    QString genusSona, allSpeciesSona, speciesSona, genusTab, allSpeciesTab, speciesTab;
    float genusSonaProb = 0, allSpeciesSonaProb = 0, speciesSonaProb = 0;
    float genusTabProb = 0, allSpeciesTabProb = 0, speciesTabProb = 0;
    // The image classification has ended (with labels or without); always true without an image.
    bool imageLabelsArrived = false;

    // The classifier image with the automatic spread correction, for the caller to judge; sets the
    // flag and the spread. Without "Startsample" or "Sizesample", or outside the sound, a null
    // image and the flag unchanged.
    QImage makeSonaImage(const SoundContainer& sound, const ClassifierImageSettings& settings);
    // The image makeSonaImage made, made again from the same sound and settings; null without one.
    QImage sonaImage(const SoundContainer& sound, const ClassifierImageSettings& settings) const;
    bool hasSonaImage() const { return sonaSpread.has_value(); }
    // The three tabular labels: group, the group's own model, all species. A model that fails
    // leaves its label empty; a failing group model leaves the group's model out too.
    void classifyMeasurements(const speciesid::ModelSource& models);
    void setImageLabels(const ImageLabels& labels);
};

namespace speciesid {

// The image labels of a classifier image: genus and all species; then, for the groups "Myotis",
// "Nyctaloid" and "Pipistrelloid", that group's species. Without the genus or all-species model
// nothing; without one of the group models no species label.
ImageLabels classifyImage(const QImage& image, const ImageModels& models);

// The image model of a group label (any other label: Myotis); null when it is not loaded.
const ImageModel& groupImageModel(const ImageModels& models, const QString& group);

// The vote over the containers: for each of genusSona, allSpeciesSona ("speciesSona"), genusTab
// and allSpeciesTab ("speciesTab") the most frequent label as "label (count)" and, when another
// label occurs, the runner-up under the key with "Second". Empty labels never count; equal counts
// keep the order of first occurrence. None without containers.
std::optional<QMap<QString, QString>> computeFileResults(const std::vector<CoreMLPerCallContainer>& containers);

// The four fields of the multiple-calls window (first and second group, first and second species)
// for the results popup: 0 image, 1 measurements, any other index four empty texts.
std::array<QString, 4> fileResultFields(const QMap<QString, QString>& results, int popupIndex);

// The species code of a label: itself up to four characters, else its first character and its
// last word, cut to four characters ("Myotis daubentonii" → "Mdau", "Myotis" → "MMyo").
QString speciesCode(const QString& label);
bool sameSpeciesCode(const QString& a, const QString& b);

// The colours of the four species labels of an item: the image pair agrees when equal, the
// measurement pair when their codes are equal; both and the codes of the two all-species labels:
// all four agree fully.
enum class LabelColour { plain, green, teal };
struct ItemColours {
    LabelColour image = LabelColour::plain, tabular = LabelColour::plain;
};
ItemColours itemColours(const CoreMLPerCallContainer& container);

// The answer of the measurement panel for a call: model 0 group, 1 all species, 2 Myotis,
// 3 Nyctaloid; "label NN%". Empty for another index, no call, no feature vector or a failing model.
QString tabularAnswer(const CallMeasurements* call, int modelIndex, const ModelSource& models);
// A probability as a whole percentage in the digits and percent sign of `locale` (the user's by
// default): 0.87 gives "87%".
QString percentText(double probability, const QLocale& locale = QLocale());

} // namespace speciesid
