#pragma once
// PerCallRun: classifies every call of a recording for the file overview. One background job walks
// a snapshot of the sound and copies of the calls: for each call it makes the classifier image and
// the measurement labels and hands the container to the main thread, which queues the image
// classification on a small pool of its own. Every label reaches its container on the main thread;
// the run has ended only when every image classification has ended too, so a vote taken then
// counts no answer that is still on its way.
//
// Only a few classifier images exist at a time: the walk waits before it hands over another while
// that many are still to be judged, and each is let go once judged. The run keeps the sound and the
// settings it drew with, so that sonaImage() makes any container's image again as it was judged.
//
// Lives on the main thread. Cancelling (or destroying) it drops every result still on its way; the
// destructor waits for the jobs.

#include "app/core/SharedCalls.h"
#include "classify/CoreMLPerCallContainer.h"
#include "framework/core/DocumentJobs.h"
#include "sound/SoundContainer.h"

#include <QObject>

#include <map>
#include <memory>
#include <vector>

class PerCallRun : public QObject {
    Q_OBJECT
public:
    struct Params {
        SoundContainer sound;
        // Shared, not copied: the window hands the document's calls over as they are.
        SharedCalls calls;
        ClassifierImageSettings settings;
        bool dropLowQuality = false; // CoreMLDropLowQualityInOverview: leave out calls outside the band
        // Classifier images made and not yet judged, at most (at least 1).
        int imagesInFlight = 6;
    };

    PerCallRun(speciesid::ModelSource models, std::shared_ptr<const speciesid::ImageModels> imageModels,
               QObject* parent = nullptr);
    ~PerCallRun() override;

    // Drops the containers and any earlier run, then starts anew.
    void start(Params params);
    // Stops the run; nothing of it arrives afterwards. The containers stay.
    void cancel();
    // Whether a run has started and not every classification of it has ended.
    bool isRunning() const { return m_started && !(m_jobDone && m_imageJobs.empty()); }

    const std::vector<CoreMLPerCallContainer>& perCallData() const { return m_containers; }
    void removeContainer(int position);
    // Drops the containers, with the sound they were made from.
    void clear();

    // The classifier image of a container of this run, made again; null when it has none. Any
    // thread may make it from what imageSource() gives.
    QImage sonaImage(const CoreMLPerCallContainer& container) const;
    struct ImageSource {
        SoundContainer sound;
        ClassifierImageSettings settings;
        QImage operator()(const CoreMLPerCallContainer& c) const
        {
            return c.sonaImage(sound, settings);
        }
    };
    ImageSource imageSource() const { return {m_sound, m_settings}; }

signals:
    void containerAdded(int position);
    // The image labels of the container at `position` arrived.
    void labelsChanged(int position);
    // Every classification of the run has ended.
    void finished();

private:
    struct Judged;
    void takeContainer(Judged judged);
    void takeImageLabels(int id, ImageLabels labels);
    void jobDone();
    void checkFinished();

    speciesid::ModelSource m_models;
    std::shared_ptr<const speciesid::ImageModels> m_imageModels;
    std::vector<CoreMLPerCallContainer> m_containers;
    SoundContainer m_sound;
    ClassifierImageSettings m_settings;
    // One walk over the calls at a time; the image classifications bounded, so that a recording of
    // hundreds of calls does not take every core.
    DocumentJobs m_jobs {nullptr, 1};
    DocumentJobs m_imagePool {nullptr, 2};
    DocumentJobs::Slot m_walk {m_jobs};
    // The image classifications on their way, by container id; dropping one cancels it.
    std::map<int, std::unique_ptr<DocumentJobs::Slot>> m_imageJobs;
    bool m_started = false;
    bool m_jobDone = true;
};
