#pragma once
// TabularClassifier: one tabular model (xgboost, JSON) over the 125 measurement features, with the
// labels of its classes. A prediction gives the best label and the probability of every label,
// under the keys the model's callers read ("Gruppe"/"GruppeProbability" for the group model,
// "Art"/"ArtProbability" for the species models).
//
// Made once and shared; predict() may be called from any thread (one prediction at a time).

#include "classify/ImageClassifier.h"
#include "classify/MeasurementFeatureVector.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct TabularPrediction {
    QString labelKey;        // "Gruppe" or "Art"
    QString probabilityKey;  // "GruppeProbability" or "ArtProbability"
    QString label;
    QMap<QString, double> probabilities;
};

class TabularClassifier {
public:
    ~TabularClassifier();

    // Loads a model from its JSON bytes; checks that it takes the 125 features by their names in
    // order and gives one probability per label.
    static ModelResult<TabularClassifier> fromBytes(const QByteArray& json, const QStringList& labels,
                                                    const QString& labelKey, const QString& probabilityKey);

    const QStringList& labels() const { return m_labels; }

    // The prediction for one call; NaN values are missing values. None when the model fails, with
    // the reason in `error`.
    std::optional<TabularPrediction> predict(const classifier::FeatureVector& features, QString* error = nullptr) const;

private:
    struct Impl;
    TabularClassifier(std::unique_ptr<Impl> impl, QStringList labels, QString labelKey, QString probabilityKey);
    std::unique_ptr<Impl> m_impl;
    QStringList m_labels;
    QString m_labelKey, m_probabilityKey;
};
