#pragma once
// Helpers of the species windows' tests: the document's models, classifiers whose answers the test
// chooses, and a sound with a few synthetic calls.

#include "classify/SpeciesModels.h"
#include "app/core/SoundDocumentModels.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QSet>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace speciestest {

// The document's real models without a document; remembers which calls the windows deleted.
class FakeSource : public SoundDocumentModels {
public:
    void deleteCall(int index) override
    {
        deleted.push_back(index);
        SoundDocumentModels::deleteCall(index);
    }

    std::vector<int> deleted;
};

// Image and tabular models that answer from tables: an image model gives the labels listed for
// its name (confidences 0.9, 0.8, …) or, through `imageAnswer`, labels computed from the image;
// a name in `failing` cannot be loaded. Counts the classifications per model.
struct FakeModels {
    std::map<QString, QStringList> imageLabels;
    std::function<QStringList(const QString& model, const QImage&)> imageAnswer;
    std::map<QString, QString> tabularLabels; // model → label (probability 0.75)
    QSet<QString> failing;
    int imageDelayMs = 0;
    std::shared_ptr<std::map<QString, std::atomic<int>>> counts = std::make_shared<std::map<QString, std::atomic<int>>>();

    FakeModels()
    {
        for (const char* n : {"ZidiVeraverivoZud4", "SonaClassifierSpeciesRev4", "SonaClassifierMyotisRev3",
                              "SonaClassifierNyctaloidRev3", "SonaClassifierPipistrelloidRev3"})
            (*counts)[QString::fromLatin1(n)] = 0;
    }

    speciesid::ModelSource source() const
    {
        speciesid::ModelSource s;
        const FakeModels copy = *this;
        s.image = [copy](const QString& name, QString* error) -> speciesid::ImageModel {
            if (copy.failing.contains(name)) {
                if (error)
                    *error = QStringLiteral("damaged model");
                return {};
            }
            return [copy, name](const QImage& image) {
                if (copy.imageDelayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(copy.imageDelayMs));
                auto it = copy.counts->find(name);
                if (it != copy.counts->end())
                    ++it->second;
                QStringList labels = copy.imageAnswer ? copy.imageAnswer(name, image) : QStringList();
                if (!copy.imageAnswer) {
                    const auto l = copy.imageLabels.find(name);
                    labels = l == copy.imageLabels.end() ? QStringList {name} : l->second;
                }
                std::vector<Classification> r;
                for (int i = 0; i < labels.size(); ++i)
                    r.push_back({labels[i], 0.9 - 0.1 * i});
                return r;
            };
        };
        s.tabular = [copy](const QString& name, QString* error) -> speciesid::TabularModel {
            if (copy.failing.contains(name)) {
                if (error)
                    *error = QStringLiteral("damaged model");
                return {};
            }
            return [copy, name](const classifier::FeatureVector&) -> std::optional<TabularPrediction> {
                const auto l = copy.tabularLabels.find(name);
                const QString label = l == copy.tabularLabels.end() ? name : l->second;
                TabularPrediction p;
                p.label = label;
                p.probabilities.insert(label, 0.75);
                return p;
            };
        };
        return s;
    }
    int count(const char* model) const { return counts->at(QString::fromLatin1(model)).load(); }
};

// A call record at `start` for `size` samples: a 60 → 40 kHz curve, parameters computed.
CallMeasurements callAt(int64_t start, int64_t size, int number);

// `n` calls of 2 ms, 20 ms apart from 10 ms on, in a 500 kHz sound with a little noise; their
// image qualities lie in the band.
struct CallsSound {
    SoundContainer sound;
    std::vector<CallMeasurements> calls;
};
CallsSound callsSound(int n);

// Processes events until `done` holds or `ms` pass; the result of `done`.
inline bool waitUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// Saves `image` as `name` in SONVEXA_SCREENSHOT_DIR when that is set.
void saveScreenshot(const QImage& image, const QString& name);

inline void setSetting(DefaultsKey key, const QVariant& value)
{
    SettingsStore::standard().setValue(keyString(key), value);
}

} // namespace speciestest
