/*
 * Keeps the latest input samples in a deque behind one mutex and works out which stretch of them a
 * sonagram tick analyses. reset() must run once before append() fills the queue; until then a
 * block only replaces the newest one. tickWindow() works on a plain count and does not touch the
 * queue.
 */
#include "audio/core/LiveSampleQueue.h"

#include "sound/Checked.h"

void LiveSampleQueue::reset()
{
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    m_exists.store(true);
}

void LiveSampleQueue::append(Block block, int64_t limit)
{
    if (!block)
        return;
    m_last.store(block);
    if (!m_exists.load())
        return;
    std::lock_guard lock(m_mutex);
    m_queue.insert(m_queue.end(), block->begin(), block->end());
    // A negative limit leaves the queue untrimmed.
    if (limit >= 0 && int64_t(m_queue.size()) > limit)
        m_queue.erase(m_queue.begin(), m_queue.begin() + (int64_t(m_queue.size()) - limit));
}

int64_t LiveSampleQueue::size() const
{
    std::lock_guard lock(m_mutex);
    return int64_t(m_queue.size());
}

std::vector<float> LiveSampleQueue::copy() const
{
    std::lock_guard lock(m_mutex);
    return {m_queue.begin(), m_queue.end()};
}

float LiveSampleQueue::overlap(int64_t n, double sonaWidth, int fftSize)
{
    const double hop = sonvexa::safeDivide(double(n), sonaWidth);
    // With n 96000, width 1000 and fftSize 512 the hop is 96 and the overlap 0.73.
    const double value = (1.0 - sonvexa::safeDivide(hop, double(fftSize))) * 0.9;
    return value < 0 ? 0.05f : float(value);
}

std::optional<LiveSampleQueue::Window> LiveSampleQueue::tickWindow(int64_t queued, double timespan, double samplerate,
                                                                   double sonaWidth, int fftSize)
{
    int64_t n = sonvexa::checkedInt<int64_t>(timespan * samplerate);
    if (n <= 0 || fftSize <= 0)
        return std::nullopt;
    // Taken before n shrinks to a short queue, so a filling queue has the overlap of a full
    // window.
    const float overlapValue = overlap(n, sonaWidth, fftSize);
    Window window;
    if (queued > n) {
        window.start = queued - n;
    } else {
        n = queued;
        window.start = 0;
    }
    if (n < fftSize)
        return std::nullopt;
    window.length = n;
    window.overlap = overlapValue;
    return window;
}
