#pragma once
// FFTSetupCache: the process-wide store of FFTW single-precision real-to-complex plans, by size.
//
// FFTW's planner is not thread-safe, so every plan of the program is made (and destroyed) under
// plannerMutex(); executing a plan on new arrays is thread-safe, so a plan from here may run on any
// thread at once. Arrays given to a plan must come from fftwf_malloc (the plans assume its
// alignment) and be out-of-place.

#include <fftw3.h>

#include <cstring>
#include <memory>
#include <new>
#include <mutex>

class FFTSetupCache {
public:
    // A forward real FFT of `size` points (a power of two, 2 or more). Sizes up to
    // largestCachedSize stay cached for the life of the process; of the larger ones, whose tables
    // are large, only the one asked for last is kept, and a replaced one goes with its last handle.
    static std::shared_ptr<const fftwf_plan_s> realForward(int size);

    // The one lock around FFTW's planner; code that makes other FFTW plans must hold it too.
    static std::mutex& plannerMutex();

    static constexpr int largestCachedSize = 1 << 16;
};

// fftwf_malloc'd memory of a fixed number of elements, zero-filled.
template <typename T>
class FFTWBuffer {
public:
    explicit FFTWBuffer(size_t count)
        : m_data(static_cast<T*>(fftwf_malloc(sizeof(T) * (count ? count : 1))))
    {
        if (!m_data)
            throw std::bad_alloc();
        std::memset(static_cast<void*>(m_data), 0, sizeof(T) * (count ? count : 1));
    }
    ~FFTWBuffer() { fftwf_free(m_data); }
    FFTWBuffer(const FFTWBuffer&) = delete;
    FFTWBuffer& operator=(const FFTWBuffer&) = delete;

    T* data() { return m_data; }
    const T* data() const { return m_data; }

private:
    T* m_data;
};
