#pragma once
// PreviewJobs: the sonagram previews of the folder browser, loaded and rendered on a thread pool of
// its own (at most one job per core), never on the main thread: a folder of long recordings must
// not freeze the window. Each request is a job of its own, kept by the recording's path; a new
// generation cancels the jobs of the older ones and their images are never delivered.
//
// Owned by the browser window; requested and cancelled on the main thread, images delivered there
// by queued call. The destructor cancels and waits for the running jobs.

#include "framework/core/DocumentJobs.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace browserpreview {

// Preview window function (seven-term Harris) and FFT sizes of an item and of the large preview.
inline constexpr int kWindow = 6;
inline constexpr int kItemFFTSize = 256;
inline constexpr int kLargeFFTSize = 512;
inline constexpr int64_t kMaxPreviewSamples = 2000000;

struct Range {
    int64_t length = 0;
    float overlap = 0; // 0: frames follow each other; −1: every second frame is left out
};
// The part of a recording of `sampleCount` samples that its preview shows.
Range previewRange(int64_t sampleCount);

// Loads the recording and renders its preview (grey, lowest frequency in row 0). No value when the
// recording cannot be loaded ("Error creating sound container for browser preview" is logged) or
// the job was cancelled.
std::optional<QImage> renderPreview(const QString& path, int fftSize,
    const std::atomic<bool>* cancel = nullptr);

} // namespace browserpreview

class PreviewJobs : public QObject {
    Q_OBJECT
public:
    explicit PreviewJobs(int fftSize, QObject* parent = nullptr);
    ~PreviewJobs() override;

    int fftSize() const { return m_fftSize; }
    uint64_t generation() const { return m_generation; }

    // Starts a render of `path` for the current generation unless one is under way or failed.
    void request(const QString& path);
    // Cancels every job; later requests belong to a new generation.
    void newGeneration();
    // Blocks until no job runs.
    void waitForDone();
    // Images are scaled to this size in the job when it is valid (a grid of thousands of previews
    // keeps small images, not 7813-column renders).
    void setDeliveredSize(const QSize& size) { m_deliveredSize = size; }

signals:
    // A finished render of the current generation. Failed loads deliver nothing.
    void previewReady(const QString& path, const QImage& image);

private:
    const int m_fftSize;
    QSize m_deliveredSize;
    uint64_t m_generation = 1;
    DocumentJobs m_jobs;
    // The renders under way or failed in this generation, by path; dropping one cancels it.
    std::map<QString, std::unique_ptr<DocumentJobs::Slot>> m_pending;
};
