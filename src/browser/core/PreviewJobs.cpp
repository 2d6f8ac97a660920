#include "browser/core/PreviewJobs.h"

#include "sound/SonagramSettings.h"
#include "sound/SoundContainer.h"

#include <QDebug>
#include <QThread>

#include <variant>

namespace browserpreview {

Range previewRange(int64_t sampleCount)
{
    if (sampleCount <= kMaxPreviewSamples)
        return {std::max<int64_t>(sampleCount, 0), 0.0f};
    return {kMaxPreviewSamples, -1.0f};
}

std::optional<QImage> renderPreview(const QString& path, int fftSize, const std::atomic<bool>* cancel)
{
    auto loaded = SoundContainer::load(path);
    if (!std::holds_alternative<SoundContainer>(loaded)) {
        qInfo("Error creating sound container for browser preview");
        return std::nullopt;
    }
    const SoundContainer& sound = std::get<SoundContainer>(loaded);
    const Range range = previewRange(sound.sampleCount());
    SonagramSettings settings;
    settings.planar = false;
    QImage image = sound.rangeSonagram(0, range.length, fftSize, kWindow, false, range.overlap,
        settings, cancel);
    if (cancel && cancel->load())
        return std::nullopt;
    return image;
}

} // namespace browserpreview

PreviewJobs::PreviewJobs(int fftSize, QObject* parent)
    : QObject(parent)
    , m_fftSize(fftSize)
{
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

PreviewJobs::~PreviewJobs()
{
    m_cancel->store(true);
    m_pool.clear();
    m_pool.waitForDone();
}

void PreviewJobs::request(const QString& path)
{
    if (m_pending.contains(path))
        return;
    m_pending.insert(path);
    const uint64_t generation = m_generation;
    const int fftSize = m_fftSize;
    const QSize size = m_deliveredSize;
    std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    m_pool.start([this, path, generation, fftSize, size, cancel]() {
        std::optional<QImage> image;
        if (!cancel->load())
            image = browserpreview::renderPreview(path, fftSize, cancel.get());
        if (image && !image->isNull() && size.isValid())
            *image = image->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QMetaObject::invokeMethod(
            this,
            [this, path, generation, image = std::move(image)]() {
                // A recording that failed stays marked, so repaints do not load it again and
                // again; the next generation tries once more.
                if (generation != m_generation || !image)
                    return;
                m_pending.remove(path);
                emit previewReady(path, *image);
            },
            Qt::QueuedConnection);
    });
}

void PreviewJobs::newGeneration()
{
    m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_pool.clear();
    m_pending.clear();
    ++m_generation;
}

void PreviewJobs::waitForDone()
{
    m_pool.waitForDone();
}
