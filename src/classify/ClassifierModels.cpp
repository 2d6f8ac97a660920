/*
 * Finds classifier models by name, loads them from the program's Qt resources and keeps each
 * outcome for later requests. A request to Store looks in its map first; on a miss it takes the
 * resource name from the model table, reads the model and label files and passes their contents to
 * the classifier's fromBytes. One mutex guards both maps. A second small table leads from a group
 * label to the image and tabular model of that group.
 */
#include "classify/ClassifierModels.h"

#include <QDebug>
#include <QFile>
#include <QMutexLocker>

// The models' resources sit in a static library; registering them by hand keeps the linker from
// dropping them. Q_INIT_RESOURCE must be used outside any namespace.
static void initModelResources()
{
    // The initialiser of a local static runs once even when several threads arrive together, so
    // the resources are registered a single time before the first read.
    static const bool done = [] {
        Q_INIT_RESOURCE(models);
        return true;
    }();
    Q_UNUSED(done);
}

namespace classifiermodels {

const std::vector<ModelInfo>& allModels()
{
    static const std::vector<ModelInfo> models {
        {genusImageModel, genusImageModel, Kind::image},
        {speciesImageModel, speciesImageModel, Kind::image},
        {myotisImageModel, myotisImageModel, Kind::image},
        {nyctaloidImageModel, nyctaloidImageModel, Kind::image},
        {pipistrelloidImageModel, pipistrelloidImageModel, Kind::image},
        {groupTabularModel, QStringLiteral("FullRef-Sonvexa4-Group"), Kind::tabular},
        {speciesTabularModel, QStringLiteral("FullRef-Sonvexa4-Species"), Kind::tabular},
        {myotisTabularModel, myotisTabularModel, Kind::tabular},
        {nyctaloidTabularModel, nyctaloidTabularModel, Kind::tabular},
        {pipistrelloidTabularModel, pipistrelloidTabularModel, Kind::tabular},
    };
    return models;
}

const ModelInfo* modelInfo(const QString& name)
{
    // The returned pointer leads into a static vector that does not change after construction, so
    // callers may keep it while the program runs.
    for (const ModelInfo& m : allModels())
        if (m.name == name)
            return &m;
    return nullptr;
}

namespace {

// The groups with models of their own: (group, image model, tabular model).
struct GroupModels {
    const QString& group;
    const QString& image;
    const QString& tabular;
};

const GroupModels* groupModels(const QString& group)
{
    // The labels are picked by position, so reordering groupLabels would pair groups with the
    // wrong models. The entries hold references to the header's strings, not copies.
    static const GroupModels table[] = {
        {groupLabels[0], myotisImageModel, myotisTabularModel},
        {groupLabels[1], nyctaloidImageModel, nyctaloidTabularModel},
        {groupLabels[2], pipistrelloidImageModel, pipistrelloidTabularModel},
    };
    for (const GroupModels& g : table)
        if (g.group == group)
            return &g;
    return nullptr;
}

} // namespace

QString imageModelForGroup(const QString& group)
{
    const GroupModels* g = groupModels(group);
    return g ? g->image : QString();
}

QString tabularModelForGroup(const QString& group)
{
    const GroupModels* g = groupModels(group);
    return g ? g->tabular : QString();
}

QByteArray resourceBytes(const QString& fileName)
{
    // Only the compiled-in copies: a model is never read from a path outside the program.
    initModelResources();
    QFile file(QStringLiteral(":/models/") + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList parseLabels(const QByteArray& bytes)
{
    QStringList labels;
    // A label's position stands for a model output, so the order is kept. Blank lines take up no
    // position: "A", an empty line and "B" give A at 0 and B at 1. Trimming also removes a
    // carriage return left by the split.
    for (const QByteArray& line : bytes.split('\n')) {
        const QString label = QString::fromUtf8(line).trimmed();
        if (!label.isEmpty())
            labels << label;
    }
    return labels;
}

Store& Store::shared()
{
    // Never destroyed: freeing a booster after the libraries' own statics have gone crashes at exit.
    static Store* store = new Store;
    return *store;
}

ModelResult<ImageClassifier> Store::image(const QString& name)
{
    // The lock is held through loading, so two threads asking for the same new model load it once;
    // requests for other models, tabular ones included, wait meanwhile.
    QMutexLocker lock(&m_mutex);
    if (const auto it = m_images.find(name); it != m_images.end())
        return it->second;
    ModelResult<ImageClassifier> result;
    const ModelInfo* info = modelInfo(name);
    if (!info || info->kind != Kind::image)
        result.error = QStringLiteral("no image model named %1").arg(name);
    else
        result = ImageClassifier::fromBytes(resourceBytes(info->resource + QStringLiteral(".onnx")),
                                            parseLabels(resourceBytes(info->resource + QStringLiteral(".labels.txt"))));
    if (!result)
        qWarning().noquote() << "Failed to load Vision ML model: " + result.error;
    // Failures are stored as well, unknown names included, so the warning appears once per name
    // and later requests get the same error without another attempt.
    m_images.emplace(name, result);
    return result;
}

ModelResult<TabularClassifier> Store::tabular(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    if (const auto it = m_tabulars.find(name); it != m_tabulars.end())
        return it->second;
    ModelResult<TabularClassifier> result;
    const ModelInfo* info = modelInfo(name);
    if (!info || info->kind != Kind::tabular) {
        result.error = QStringLiteral("no tabular model named %1").arg(name);
    } else {
        // Only the group model uses the "Gruppe" pair of names; the other tabular models,
        // including those for a single group, use "Art".
        const bool group = name == groupTabularModel;
        result = TabularClassifier::fromBytes(resourceBytes(info->resource + QStringLiteral(".json")),
                                              parseLabels(resourceBytes(info->resource + QStringLiteral(".labels.txt"))),
                                              group ? QStringLiteral("Gruppe") : QStringLiteral("Art"),
                                              group ? QStringLiteral("GruppeProbability") : QStringLiteral("ArtProbability"));
    }
    if (!result)
        qWarning().noquote() << QStringLiteral("Failed to load model %1: %2").arg(name, result.error);
    m_tabulars.emplace(name, result);
    return result;
}

} // namespace classifiermodels
