/*
 * Turns recording paths into preview images on worker threads and hands them back by signal.
 * request() stores a slot under the path and starts renderPreview() in it; success removes the
 * slot and emits the image. The FFT size and delivered size are copied into the job when it is
 * requested, so a later size change affects only new requests.
 */
#include "browser/core/PreviewJobs.h"

#include "sound/SonagramSettings.h"
#include "sound/SoundContainer.h"

#include <QDebug>
#include <QThread>

#include <variant>

namespace browserpreview {

Range previewRange(int64_t sampleCount)
{
    // A recording of 1,500,000 samples is shown whole, one of 5,000,000 by its first 2,000,000
    // with overlap −1. A negative count becomes length 0.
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
    // The flag is read again after the render, so whatever image a cancelled render returned is
    // dropped.
    if (cancel && cancel->load())
        return std::nullopt;
    return image;
}

} // namespace browserpreview

PreviewJobs::PreviewJobs(int fftSize, QObject* parent)
    : QObject(parent)
    , m_fftSize(fftSize)
    , m_jobs(nullptr, std::max(1, QThread::idealThreadCount()))
{
}

PreviewJobs::~PreviewJobs()
{
    // Dropping the slots first cancels their jobs; waiting first would sit through complete
    // renders.
    m_pending.clear();
    m_jobs.waitForAll();
}

void PreviewJobs::request(const QString& path)
{
    if (m_pending.count(path))
        return;
    auto& job = m_pending[path];
    job = std::make_unique<DocumentJobs::Slot>(m_jobs);
    job->start<std::optional<QImage>>(
        [path, fftSize = m_fftSize, size = m_deliveredSize](const DocumentJobs::CancelFlag& cancel) {
            std::optional<QImage> image = browserpreview::renderPreview(path, fftSize, &cancel);
            if (image && !image->isNull() && size.isValid())
                *image = image->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            return image;
        },
        [this, path](std::optional<QImage> image) {
            // A recording that failed stays marked, so repaints do not load it again and again;
            // the next generation tries once more.
            if (!image)
                return;
            m_pending.erase(path);
            emit previewReady(path, *image);
        });
}

void PreviewJobs::newGeneration()
{
    m_pending.clear();
    ++m_generation;
}

void PreviewJobs::waitForDone()
{
    m_jobs.waitForAll();
}
