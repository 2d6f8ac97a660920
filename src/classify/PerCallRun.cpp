#include "classify/PerCallRun.h"

#include <algorithm>
#include <chrono>
#include <semaphore>

// A container on its way to the main thread, with its classifier image to be judged there. The
// permit is given back when the last copy of the image goes: once it is judged, or when the
// delivery is dropped.
struct PerCallRun::Judged {
    CoreMLPerCallContainer container;
    QImage image;
    std::shared_ptr<void> permit;
};

PerCallRun::PerCallRun(speciesid::ModelSource models,
    std::shared_ptr<const speciesid::ImageModels> imageModels, QObject* parent)
    : QObject(parent)
    , m_models(std::move(models))
    , m_imageModels(std::move(imageModels))
{
}

PerCallRun::~PerCallRun()
{
    cancel();
    m_imagePool.waitForAll();
    m_jobs.waitForAll();
}

void PerCallRun::cancel()
{
    m_walk.cancel();
    m_imageJobs.clear();
    m_jobDone = true;
}

void PerCallRun::start(Params params)
{
    cancel();
    m_containers.clear();
    m_sound = params.sound;
    m_settings = params.settings;
    m_started = true;
    m_jobDone = false;
    auto permits = std::make_shared<std::counting_semaphore<>>(std::max(params.imagesInFlight, 1));
    using Post = std::function<void(Judged)>;
    m_walk.startWithParts<Judged, bool>(
        [params = std::move(params), models = m_models, permits](
            const DocumentJobs::CancelFlag& cancel, const Post& post) {
            const std::vector<CallMeasurements>& calls = sharedcalls::list(params.calls);
            for (size_t i = 0; i < calls.size(); ++i) {
                if (cancel)
                    return false;
                Judged judged;
                CoreMLPerCallContainer& container = judged.container;
                container.id = int(i);
                container.call = calls[i];
                QImage image = container.makeSonaImage(params.sound, params.settings);
                container.classifyMeasurements(models);
                container.imageLabelsArrived = image.isNull();
                if (params.dropLowQuality && container.sonaQualityIssueDetected)
                    continue;
                if (!image.isNull()) {
                    // The walk outruns the classifiers: it waits here rather than pile up images.
                    while (!permits->try_acquire_for(std::chrono::milliseconds(20)))
                        if (cancel)
                            return false;
                    judged.permit
                        = std::shared_ptr<void>(nullptr, [permits](void*) { permits->release(); });
                    judged.image = std::move(image);
                }
                post(std::move(judged));
            }
            return true;
        },
        [this](Judged judged) { takeContainer(std::move(judged)); }, [this](bool) { jobDone(); });
}

void PerCallRun::takeContainer(Judged judged)
{
    CoreMLPerCallContainer& container = judged.container;
    if (!container.imageLabelsArrived) {
        const int id = container.id;
        auto& job = m_imageJobs[id];
        job = std::make_unique<DocumentJobs::Slot>(m_imagePool);
        job->start<ImageLabels>(
            [image = std::move(judged.image), permit = std::move(judged.permit),
                models = m_imageModels](const DocumentJobs::CancelFlag&) {
                return speciesid::classifyImage(image, *models);
            },
            [this, id](ImageLabels labels) { takeImageLabels(id, std::move(labels)); });
    }
    m_containers.push_back(std::move(container));
    emit containerAdded(int(m_containers.size()) - 1);
}

void PerCallRun::takeImageLabels(int id, ImageLabels labels)
{
    // The slot is done: dropping it here only releases it.
    m_imageJobs.erase(id);
    // The containers stand in the order of their ids (the walk hands them over in call order and
    // removing one keeps the order): a search by halves, not a walk past tens of thousands.
    const auto it = std::lower_bound(m_containers.begin(), m_containers.end(), id,
        [](const CoreMLPerCallContainer& c, int id) { return c.id < id; });
    if (it != m_containers.end() && it->id == id) {
        it->setImageLabels(labels);
        emit labelsChanged(int(it - m_containers.begin()));
    }
    checkFinished();
}

void PerCallRun::jobDone()
{
    m_jobDone = true;
    checkFinished();
}

void PerCallRun::checkFinished()
{
    if (m_started && m_jobDone && m_imageJobs.empty())
        emit finished();
}

void PerCallRun::removeContainer(int position)
{
    if (position >= 0 && position < int(m_containers.size()))
        m_containers.erase(m_containers.begin() + position);
}

void PerCallRun::clear()
{
    m_containers.clear();
    m_sound = SoundContainer();
}

QImage PerCallRun::sonaImage(const CoreMLPerCallContainer& container) const
{
    return imageSource()(container);
}
