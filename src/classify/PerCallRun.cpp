#include "classify/PerCallRun.h"

#include <algorithm>

PerCallRun::PerCallRun(speciesid::ModelSource models, std::shared_ptr<const speciesid::ImageModels> imageModels,
                       QObject* parent)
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
    m_started = true;
    m_jobDone = false;
    using Post = std::function<void(CoreMLPerCallContainer)>;
    m_walk.startWithParts<CoreMLPerCallContainer, bool>(
        [params = std::move(params), models = m_models](const DocumentJobs::CancelFlag& cancel, const Post& post) {
            for (size_t i = 0; i < params.calls.size(); ++i) {
                if (cancel)
                    return false;
                CoreMLPerCallContainer container;
                container.id = int(i);
                container.call = params.calls[i];
                container.makeSonaImage(params.sound, params.settings);
                container.classifyMeasurements(models);
                container.imageLabelsArrived = container.sonaImg.isNull();
                if (params.dropLowQuality && container.sonaQualityIssueDetected)
                    continue;
                post(std::move(container));
            }
            return true;
        },
        [this](CoreMLPerCallContainer container) { takeContainer(std::move(container)); },
        [this](bool) { jobDone(); });
}

void PerCallRun::takeContainer(CoreMLPerCallContainer container)
{
    if (!container.imageLabelsArrived) {
        const int id = container.id;
        auto& job = m_imageJobs[id];
        job = std::make_unique<DocumentJobs::Slot>(m_imagePool);
        job->start<ImageLabels>(
            [image = container.sonaImg, models = m_imageModels](const DocumentJobs::CancelFlag&) {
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
    const auto it = std::find_if(m_containers.begin(), m_containers.end(),
                                 [id](const CoreMLPerCallContainer& c) { return c.id == id; });
    if (it != m_containers.end()) {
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
}
