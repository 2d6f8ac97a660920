#include "classify/PerCallRun.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

PerCallRun::PerCallRun(speciesid::ModelSource models, std::shared_ptr<const speciesid::ImageModels> imageModels,
                       QObject* parent)
    : QObject(parent)
    , m_models(std::move(models))
    , m_imageModels(std::move(imageModels))
{
    m_jobPool.setMaxThreadCount(1);
    // Bounded, so that a recording of hundreds of calls does not take every core.
    m_imagePool.setMaxThreadCount(2);
}

PerCallRun::~PerCallRun()
{
    m_cancel = true;
    m_imagePool.clear();
    m_jobPool.waitForDone();
    m_imagePool.waitForDone();
}

void PerCallRun::cancel()
{
    m_cancel = true;
    m_imagePool.clear();
    ++m_generation;
    m_jobDone = true;
    m_pendingImages = 0;
}

void PerCallRun::start(Params params)
{
    cancel();
    // The cancelled job may still be between two calls: let it see the flag before it is reset.
    m_jobPool.waitForDone();
    m_imagePool.waitForDone();
    m_cancel = false;
    m_containers.clear();
    m_started = true;
    m_jobDone = false;
    const int generation = m_generation;
    (void)QtConcurrent::run(&m_jobPool, [this, generation, params = std::move(params), models = m_models] {
        for (size_t i = 0; i < params.calls.size(); ++i) {
            if (m_cancel)
                return;
            CoreMLPerCallContainer container;
            container.id = int(i);
            container.call = params.calls[i];
            container.makeSonaImage(params.sound, params.settings);
            container.classifyMeasurements(models);
            container.imageLabelsArrived = container.sonaImg.isNull();
            if (params.dropLowQuality && container.sonaQualityIssueDetected)
                continue;
            QMetaObject::invokeMethod(
                this, [this, generation, c = std::move(container)]() mutable { takeContainer(generation, std::move(c)); },
                Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(this, [this, generation] { jobDone(generation); }, Qt::QueuedConnection);
    });
}

void PerCallRun::takeContainer(int generation, CoreMLPerCallContainer container)
{
    if (generation != m_generation)
        return;
    if (!container.imageLabelsArrived) {
        ++m_pendingImages;
        (void)QtConcurrent::run(&m_imagePool,
                                [this, generation, id = container.id, image = container.sonaImg, models = m_imageModels] {
                                    if (m_cancel)
                                        return;
                                    ImageLabels labels = speciesid::classifyImage(image, *models);
                                    QMetaObject::invokeMethod(
                                        this, [this, generation, id, labels] { takeImageLabels(generation, id, labels); },
                                        Qt::QueuedConnection);
                                });
    }
    m_containers.push_back(std::move(container));
    emit containerAdded(int(m_containers.size()) - 1);
}

void PerCallRun::takeImageLabels(int generation, int id, ImageLabels labels)
{
    if (generation != m_generation)
        return;
    --m_pendingImages;
    const auto it = std::find_if(m_containers.begin(), m_containers.end(),
                                 [id](const CoreMLPerCallContainer& c) { return c.id == id; });
    if (it != m_containers.end()) {
        it->setImageLabels(labels);
        emit labelsChanged(int(it - m_containers.begin()));
    }
    checkFinished();
}

void PerCallRun::jobDone(int generation)
{
    if (generation != m_generation)
        return;
    m_jobDone = true;
    checkFinished();
}

void PerCallRun::checkFinished()
{
    if (m_started && m_jobDone && m_pendingImages == 0)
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
