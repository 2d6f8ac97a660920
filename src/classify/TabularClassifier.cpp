/*
 * Wraps an xgboost booster behind a class that cannot exist half loaded. Loading checks the bytes,
 * the feature count and the feature names in order, then runs one trial prediction before handing
 * the model out. A prediction copies the features into a one-row matrix, runs the booster under a
 * mutex and copies the outputs into a map by label. Failures come back as text, with no model or
 * no prediction beside it.
 */
#include "classify/TabularClassifier.h"

#include <QMutex>

#include <xgboost/c_api.h>

#include <cmath>
#include <limits>

namespace {

// Holds the message of the latest failed xgboost call, so it has to be read before another call is
// made.
QString lastError()
{
    return QString::fromUtf8(XGBGetLastError());
}

} // namespace

struct TabularClassifier::Impl {
    // The booster's prediction buffer belongs to it: one prediction at a time.
    mutable QMutex mutex;
    // Stays null until XGBoosterCreate succeeds; the destructor frees it on every early return of
    // fromBytes too.
    BoosterHandle booster = nullptr;
    ~Impl()
    {
        if (booster)
            XGBoosterFree(booster);
    }
};

TabularClassifier::TabularClassifier(std::unique_ptr<Impl> impl, QStringList labels, QString labelKey,
                                     QString probabilityKey)
    : m_impl(std::move(impl))
    , m_labels(std::move(labels))
    , m_labelKey(std::move(labelKey))
    , m_probabilityKey(std::move(probabilityKey))
{
}

// Defined here because destroying the unique_ptr needs the complete Impl.
TabularClassifier::~TabularClassifier() = default;

ModelResult<TabularClassifier> TabularClassifier::fromBytes(const QByteArray& json, const QStringList& labels,
                                                            const QString& labelKey, const QString& probabilityKey)
{
    ModelResult<TabularClassifier> result;
    result.error = missingModelError(json, labels);
    if (!result.error.isEmpty())
        return result;
    auto impl = std::make_unique<Impl>();
    // The short circuit keeps the load from running on a booster that was not created.
    if (XGBoosterCreate(nullptr, 0, &impl->booster) != 0
        || XGBoosterLoadModelFromBuffer(impl->booster, json.constData(), bst_ulong(json.size())) != 0) {
        result.error = QStringLiteral("the model could not be read: %1").arg(lastError());
        return result;
    }
    XGBoosterSetParam(impl->booster, "nthread", "1");

    bst_ulong featureCount = 0;
    if (XGBoosterGetNumFeature(impl->booster, &featureCount) != 0 || featureCount != bst_ulong(classifier::featureCount)) {
        result.error = QStringLiteral("the model takes %1 features, not %2").arg(featureCount).arg(classifier::featureCount);
        return result;
    }
    bst_ulong nameCount = 0;
    const char** names = nullptr;
    if (XGBoosterGetStrFeatureInfo(impl->booster, "feature_name", &nameCount, &names) != 0
        || nameCount != bst_ulong(classifier::featureCount)) {
        result.error = QStringLiteral("the model does not name its features");
        return result;
    }
    const auto& expected = classifier::measurementFeatureNames();
    // Position matters as much as the name: predict passes bare numbers, so two swapped features
    // would give wrong results without an error.
    for (bst_ulong i = 0; i < nameCount; ++i) {
        if (QString::fromUtf8(names[i]) != expected[size_t(i)]) {
            result.error = QStringLiteral("feature %1 of the model is %2, not %3")
                               .arg(i + 1)
                               .arg(QString::fromUtf8(names[i]), expected[size_t(i)]);
            return result;
        }
    }
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<TabularClassifier> model(new TabularClassifier(std::move(impl), labels, labelKey, probabilityKey));
    classifier::FeatureVector missing;
    // A row of missing values is enough to learn the number of outputs, so a label list of the
    // wrong length is refused here and not at the first call.
    missing.fill(std::numeric_limits<double>::quiet_NaN());
    QString error;
    if (!model->predict(missing, &error)) {
        result.error = error;
        return result;
    }
    result.model = std::move(model);
    return result;
}

std::optional<TabularPrediction> TabularClassifier::predict(const classifier::FeatureVector& features,
                                                            QString* error) const
{
    float row[classifier::featureCount];
    for (size_t i = 0; i < features.size(); ++i)
        row[i] = float(features[i]);
    // Held to the end of the function, because `out` points into the booster's own buffer and the
    // next prediction may overwrite it.
    QMutexLocker lock(&m_impl->mutex);
    DMatrixHandle matrix = nullptr;
    if (XGDMatrixCreateFromMat(row, 1, bst_ulong(classifier::featureCount), std::numeric_limits<float>::quiet_NaN(),
                               &matrix) != 0) {
        if (error)
            *error = lastError();
        return std::nullopt;
    }
    bst_ulong length = 0;
    const float* out = nullptr;
    const int rc = XGBoosterPredict(m_impl->booster, matrix, 0, 0, 0, &length, &out);
    std::optional<TabularPrediction> prediction;
    // No return from here on, so the matrix is freed after success and failure alike.
    if (rc != 0) {
        if (error)
            *error = lastError();
    } else if (length != bst_ulong(m_labels.size())) {
        if (error)
            *error = QStringLiteral("the model has %1 outputs but %2 labels").arg(length).arg(m_labels.size());
    } else {
        TabularPrediction p {m_labelKey, m_probabilityKey, {}, {}};
        qsizetype best = 0;
        for (qsizetype i = 0; i < m_labels.size(); ++i) {
            p.probabilities.insert(m_labels[i], double(out[i]));
            // Strictly greater, so the earlier label wins a tie: outputs 0.4, 0.4, 0.2 give the
            // first label.
            if (out[i] > out[best])
                best = i;
        }
        p.label = m_labels[best];
        prediction = std::move(p);
    }
    XGDMatrixFree(matrix);
    return prediction;
}
