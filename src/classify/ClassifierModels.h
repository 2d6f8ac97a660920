#pragma once
// The ten classifier models compiled into the program (resources/models): five image models (ONNX,
// run by OpenCV DNN) and five tabular models (xgboost JSON), each with a labels file giving its
// outputs' labels in order. The store loads each model once, on first use, and hands out the same
// loaded model afterwards; a model that cannot be loaded gives its error every time.
//
// The store and the loaded models may be used from any thread.

#include "classify/ImageClassifier.h"
#include "classify/TabularClassifier.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace classifiermodels {

enum class Kind { image, tabular };

struct ModelInfo {
    QString name;      // class name of the model
    QString resource;  // resource base name (the two FullRef models hyphenated)
    Kind kind;
};

// The image models: genus, all species, and one per group.
inline const QString genusImageModel = QStringLiteral("ZidiVeraverivoZud4");
inline const QString speciesImageModel = QStringLiteral("SonaClassifierSpeciesRev4");
inline const QString myotisImageModel = QStringLiteral("SonaClassifierMyotisRev3");
inline const QString nyctaloidImageModel = QStringLiteral("SonaClassifierNyctaloidRev3");
inline const QString pipistrelloidImageModel = QStringLiteral("SonaClassifierPipistrelloidRev3");
// The tabular models: group, all species, and one per group.
inline const QString groupTabularModel = QStringLiteral("FullRef_Sonvexa4_Group");
inline const QString speciesTabularModel = QStringLiteral("FullRef_Sonvexa4_Species");
inline const QString myotisTabularModel = QStringLiteral("TabluarMyotisClassifier");
inline const QString nyctaloidTabularModel = QStringLiteral("TabluarNyctaloidClassifier");
inline const QString pipistrelloidTabularModel = QStringLiteral("TabluarPipistrelloidClassifier");

// The group labels of the genus and group models; the first three have models of their own.
inline const QStringList groupLabels {QStringLiteral("Myotis"), QStringLiteral("Nyctaloid"),
                                      QStringLiteral("Pipistrelloid"), QStringLiteral("Barbastella"),
                                      QStringLiteral("Plecotus"), QStringLiteral("Rhinolophus")};

const std::vector<ModelInfo>& allModels();
const ModelInfo* modelInfo(const QString& name);

// The one-group model for a group label, or an empty name for a group without one.
QString imageModelForGroup(const QString& group);
QString tabularModelForGroup(const QString& group);

// The compiled-in bytes of a resource file ("<resource>.onnx", ".json", ".labels.txt"); empty when
// absent.
QByteArray resourceBytes(const QString& fileName);
// A labels file: one label a line, surrounding blanks and empty lines dropped.
QStringList parseLabels(const QByteArray& bytes);

class Store {
public:
    static Store& shared();

    ModelResult<ImageClassifier> image(const QString& name);
    ModelResult<TabularClassifier> tabular(const QString& name);

private:
    QMutex m_mutex;
    std::map<QString, ModelResult<ImageClassifier>> m_images;
    std::map<QString, ModelResult<TabularClassifier>> m_tabulars;
};

} // namespace classifiermodels
