#pragma once
// The classifiers as the species windows use them: an image model is a function from a classifier
// image to its labels (best first), a tabular model one from a feature vector to a prediction. A
// ModelSource loads them by class name; the program's source serves the shipped models, tests hand
// in their own. Any thread may call a loaded model.

#include "classify/ImageClassifier.h"
#include "classify/MeasurementFeatureVector.h"
#include "classify/TabularClassifier.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace speciesid {

using ImageModel = std::function<std::vector<Classification>(const QImage& image)>;
using TabularModel = std::function<std::optional<TabularPrediction>(const classifier::FeatureVector& features)>;

struct ModelSource {
    // The model of a class name; an empty function, with the reason in `error`, when it cannot be
    // loaded.
    std::function<ImageModel(const QString& name, QString* error)> image;
    std::function<TabularModel(const QString& name, QString* error)> tabular;

    // The models compiled into the program (loaded once, shared).
    static ModelSource shipped();
};

// The image model chosen by the setting CoreMLImageClassifier: 1 all species, 2 Myotis,
// 3 Nyctaloid, 4 Pipistrelloid; 0, none and every other value the genus model.
QString imageModelForSetting(std::optional<int64_t> setting);

// The five image models of a window, loaded in the order all species, genus, Myotis, Nyctaloid,
// Pipistrelloid; the first that fails stays empty with every later one.
struct ImageModels {
    ImageModel speciesAll, genusTwo, myotis, nyctaloid, pipistrelloid;
    QString error; // why loading stopped; empty when all five loaded
    static ImageModels load(const ModelSource& source);
};

} // namespace speciesid
