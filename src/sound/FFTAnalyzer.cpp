#include "sound/FFTAnalyzer.h"

#include "sound/ColorMaps.h"
#include "sound/PowerSpectrum.h"

#include <algorithm>
#include <bit>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

FFTAnalyzer::FFTAnalyzer()
    : m_imageGrey(colormaps::image(QStringLiteral("SonaGrey")))
    , m_imageRed(colormaps::image(QStringLiteral("SonaRed")))
    , m_imageBright(colormaps::image(QStringLiteral("SonaBright")))
{
}

namespace {

struct CachedWindow {
    int size = 0;
    int type = 0;
    std::shared_ptr<const std::vector<float>> window;
    float gain = 0;
};

// The windows made last, shared by every analyzer: a spectrum of a long selection asks for the
// same half-million-point window again on each update, and making it costs far more than the
// transform. A few entries cover the sizes and types in use at once.
CachedWindow cachedWindow(int size, int type, bool keep = true)
{
    static std::mutex mutex;
    static std::deque<CachedWindow> recent;
    constexpr size_t kept = 8;
    {
        std::lock_guard lock(mutex);
        for (const CachedWindow& entry : recent)
            if (entry.size == size && entry.type == type)
                return entry;
    }
    CachedWindow made;
    made.size = size;
    made.type = type;
    auto window = windowfunctions::makeWindow(size, type, false);
    made.gain = windowfunctions::gainOf(window);
    made.window = std::make_shared<const std::vector<float>>(std::move(window));
    if (!keep)
        return made;
    std::lock_guard lock(mutex);
    recent.push_front(made);
    if (recent.size() > kept)
        recent.pop_back();
    return made;
}

// Work spaces of the padded spectra, kept for the next spectrum of the same size: a selection's
// spectrum is asked for again on every change of it, and a fresh half-million-point space (zeroed
// on allocation) costs far more than its transform. A caller takes one out alone and gives it back,
// so that threads never share one; the ones given back last are kept.
class SpectrumSpaces {
public:
    std::unique_ptr<PowerSpectrum> take(int size)
    {
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
                if ((*it)->size() == size) {
                    std::unique_ptr<PowerSpectrum> space = std::move(*it);
                    m_kept.erase(it);
                    return space;
                }
            }
        }
        return std::make_unique<PowerSpectrum>(size);
    }
    // Whether spaces (and windows) of `size` points are kept: not those of a long recording
    // selected whole, which would hold gigabytes for good.
    static bool keeps(int size) { return size <= kLargestKept; }
    void giveBack(std::unique_ptr<PowerSpectrum> space)
    {
        if (!keeps(space->size()))
            return;
        std::lock_guard lock(m_mutex);
        m_kept.push_front(std::move(space));
        if (m_kept.size() > kKept)
            m_kept.pop_back();
    }

private:
    static constexpr size_t kKept = 2;
    static constexpr int kLargestKept = 1 << 21;
    std::mutex m_mutex;
    std::deque<std::unique_ptr<PowerSpectrum>> m_kept;
};

SpectrumSpaces& spectrumSpaces()
{
    static SpectrumSpaces spaces;
    return spaces;
}

} // namespace

std::vector<float> FFTAnalyzer::windowFunction(int size, int type)
{
    const CachedWindow entry = cachedWindow(size, type);
    m_lastdBGain = entry.gain;
    return *entry.window;
}

std::optional<std::vector<float>> FFTAnalyzer::spectrum(Samples samples, int64_t start,
                                                        std::optional<int64_t> length, int fftSize, int window)
{
    if (fftSize <= 0 || (length && *length == 0))
        return std::nullopt;
    const auto w = windowFunction(fftSize, window);
    // Below 2 points there is no transform to run.
    if (fftSize < 2 || start < 0 || start > int64_t(samples.size()) - fftSize)
        return std::nullopt;
    PowerSpectrum power(fftSize);
    const int n = power.size();
    power.loadWindowed(samples.data() + start, w.data());
    std::vector<float> levels(static_cast<size_t>(power.bins()));
    power.compute(levels.data());
    // The first N/2 values of the frame's own power-of-two size.
    levels.resize(size_t(std::min(n, fftSize) / 2));
    return levels;
}

std::optional<std::vector<float>> FFTAnalyzer::paddedSpectrum(Samples samples, int64_t start,
                                                              std::optional<int64_t> length, int window)
{
    if (!length || *length <= 0 || start < 0)
        return std::nullopt;
    const int64_t count = *length;
    // The frame size must stay a plannable int: longer selections are refused rather than wrapped.
    if (count > (int64_t(1) << 30))
        return std::nullopt;
    const int n = count < 3 ? 2 : int(std::bit_ceil(uint64_t(count)));
    // A whole long recording may be selected: too little memory means no spectrum, not a crash.
    try {
        return paddedSpectrumOfSize(samples, start, count, n, window);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::vector<float>> FFTAnalyzer::paddedSpectrumOfSize(Samples samples, int64_t start, int64_t count,
                                                                    int n, int window)
{
    std::unique_ptr<PowerSpectrum> power = spectrumSpaces().take(n);
    float* frame = power->input();
    const int64_t offset = (n - count) / 2;
    const int64_t available = std::clamp<int64_t>(int64_t(samples.size()) - start, 0, count);
    // The zeros around the samples stay zero under the window: only the samples are multiplied.
    const CachedWindow w = cachedWindow(n, window, SpectrumSpaces::keeps(n));
    m_lastdBGain = w.gain;
    std::fill(frame, frame + offset, 0.0f);
    if (available > 0)
        spectrumkernels::multiply(
            samples.data() + start, w.window->data() + offset, int(available), frame + offset);
    std::fill(frame + offset + std::max<int64_t>(available, 0), frame + n, 0.0f);
    std::vector<float> levels(static_cast<size_t>(power->bins()));
    power->compute(levels.data());
    spectrumSpaces().giveBack(std::move(power));
    if (m_lastdBGain != 0.0f) {
        for (float& v : levels)
            v -= m_lastdBGain;
    }
    return levels;
}

float FFTAnalyzer::dominantPeriod(Samples samples, int64_t start, int64_t length)
{
    if (length < 2 || length > (int64_t(1) << 30))
        return 0.0f;
    const int n = std::max(2, int(std::bit_ceil(uint64_t(length))));
    const int64_t count = int64_t(samples.size());
    if (start >= count - n)
        start = count - n - 1;
    if (start < 0)
        return 0.0f;
    const auto bins = spectrum(samples, start, length, n, 0);
    if (!bins || n == 2)
        return 0.0f;
    const int half = n / 2;
    const auto& b = *bins;
    double candidate = b[1] > -255.0f ? double(half) : 0.0;
    if (n == 4)
        return float(candidate);
    float h = std::max(b[1], -255.0f);
    for (int k = 2; k < half; ++k) {
        if (b[size_t(k)] > h) {
            candidate = double(half) / double(k);
            h = b[size_t(k)];
        }
    }
    return float(candidate);
}

QImage FFTAnalyzer::fallbackImage()
{
    static const QImage image = [] {
        QImage black(1, 1, QImage::Format_Grayscale8);
        black.fill(0);
        return black;
    }();
    return image;
}
