#pragma once
// QZCallFinder: finds the echolocation calls in a range of a sound's samples and measures each into
// a CallMeasurements record (a frequency curve every 0.1 ms). Made for one search and dropped.
//
// Single-threaded and without global state: it reads the settings only through the parameter
// struct given to it, and the samples only through one read-only snapshot taken from its delegate,
// so any number of finders may run on the thread pool at once. A search can be cancelled through a
// flag checked once per block of 250 samples, and reports its progress through an optional
// callback.

#include "calls/CallFinderDelegate.h"
#include "calls/CallFinderParameters.h"
#include "calls/CallMeasurements.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QZCallFinder {
public:
    // Built-in values, then the parameters as setDefaultsWithForce(parameters, false).
    explicit QZCallFinder(const CallFinderParameters& parameters = {});
    ~QZCallFinder();
    QZCallFinder(QZCallFinder&&) noexcept;
    QZCallFinder& operator=(QZCallFinder&&) noexcept;

    // Takes the parameters, converting ms and µs to samples with the samples per ms of this moment
    // (500 for a new finder). With `force`, the two window sizes take their standard values.
    void setDefaultsWithForce(const CallFinderParameters& parameters, bool force);

    // --- The sound ---------------------------------------------------------------------------
    void setDelegate(CallFinderDelegate* delegate) { m_delegate = delegate; }
    CallFinderDelegate* delegate() const { return m_delegate; }
    // Asks the delegate for its sound now and keeps its sample snapshot for the search; false when
    // there is none. Call it on the delegate's thread before moving the finder to a worker; a
    // search without a snapshot takes one itself.
    bool takeSnapshot();

    // --- Background use ------------------------------------------------------------------------
    // Checked once per block; a cancelled search stops and returns no calls.
    void setCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    bool wasCancelled() const { return m_cancelled; }
    // Called now and then during the scan with the fraction of the range done (0 … 1).
    void setProgressHandler(std::function<void(double)> handler)
    {
        m_progress = std::move(handler);
    }

    // --- The search -----------------------------------------------------------------------------
    // Searches samples start … start + count − 1 of the planar sample array and returns the calls,
    // numbered from 1, positions relative to `start`. The range is clipped to the samples there
    // are.
    std::vector<CallMeasurements> runCallFinder(int64_t start, int64_t count, bool debug);
    // The steps of runCallFinder after the range is set (sampleStart, sampleCount, an empty
    // dataArray): offset, noise threshold and its clamp, scan and post-processing.
    void searchPreparedRange(bool debug);

    void computeOffset();
    // Sets zeroThres from the noise of the range, and measures the noise (noiseLevel).
    void computeZeroThreshold();
    // A threshold below 0.001 becomes 0: no hysteresis band.
    void clampZeroThreshold();
    int scanForCalls(bool debug);
    int64_t measureCall(int64_t first, int64_t last, bool debug);
    void postProcessCalls();

    // --- Fields ---------------------------------------------------------------------------------
    int samplerate() const { return m_samplerate; }
    // Both setters derive sampleFactor = samplerate × delayFactor / 1000 and time_correct =
    // 1 / sampleFactor when the value is above 0 (and the rate at least 1 sample per ms).
    void setSamplerate(int samplerate);
    int delayFactor() const { return m_delayFactor; }
    void setDelayFactor(int delayFactor);
    int sampleFactor() const { return m_sampleFactor; }
    double time_correct() const { return m_time_correct; }

    double zcmse() const { return m_zcmse; }
    double zcwindowsize() const { return m_zcwindowsize; }
    double srwindowsize() const { return m_srwindowsize; }
    double smooth() const { return m_smooth; }
    int64_t samplehi() const { return m_samplehi; }
    double zfthreshold() const { return m_zfthreshold; }
    void setZfthreshold(double v) { m_zfthreshold = v; }
    int64_t mincalldist() const { return m_mincalldist; }
    void setMincalldist(int64_t v) { m_mincalldist = v; }
    double mincalllength() const { return m_mincalllength; }
    void setMincalllength(double v) { m_mincalllength = v; }
    double backmse() const { return m_backmse; }
    double formse() const { return m_formse; }
    double mincallint() const { return m_mincallint; }
    void setMincallint(double v) { m_mincallint = v; }
    int64_t srahead() const { return m_srahead; }
    double zeroThres() const { return m_zeroThres; }
    void setZeroThres(double v) { m_zeroThres = v; }
    double hystThres() const { return m_hystThres; }
    bool useHyst() const { return m_useHyst; }
    double ampThres() const { return m_ampThres; }
    bool useAdaptiveMSE() const { return m_useAdaptiveMSE; }
    bool useAdaptiveHysterese() const { return m_useAdaptiveHysterese; }
    double adaptiveHystereseFactor() const { return m_adaptiveHystereseFactor; }

    int64_t sampleCount() const { return m_sampleCount; }
    void setSampleCount(int64_t v) { m_sampleCount = v; }
    int64_t sampleStart() const { return m_sampleStart; }
    void setSampleStart(int64_t v) { m_sampleStart = v; }
    float offset() const { return m_offset; }
    void setOffset(float v) { m_offset = v; }

    // The noise of the searched range, known once computeZeroThreshold has run (every search
    // runs it): the RMS (full scale 1, offset removed) of the lowest tenth of the 1000-sample
    // windows the threshold estimate reads; after a scan, of those windows that hold no piece of a
    // call (all of them when none is free). 0 when the range is too short for a window (1001
    // samples or fewer).
    double noiseLevel() const { return m_noiseLevel; }
    // How far the detection threshold (zfthreshold) lies below that noise, in dB (> 0); 0 when it
    // does not lie below it or the noise is unknown.
    double thresholdBelowNoiseDb() const;

    std::vector<CallMeasurements>& dataArray() { return m_dataArray; }
    const std::vector<float>& zcTimeData() const { return m_zcTimeData; }
    const std::vector<double>& zcFreqData() const { return m_zcFreqData; }

    // The least-squares line of track points first … last over x = T − (T[first] − 1); returns the
    // mean squared error.
    double regressRange(int64_t first, int64_t last, double& intercept, double& slope) const;

private:
    struct Segment {
        int64_t first, last, duration;
    };
    struct Line {
        double a, b, base;
        double at(double t) const { return a + b * (t - base); }
    };

    bool ensureSamples();
    // The RMS of each threshold window (without removing the offset) and the noise level.
    void measureNoiseWindows();
    // Measures the noise again from the windows that no piece the scan found reaches.
    void measureNoiseBetweenCalls();
    float sample(int64_t i) const { return (*m_samples)[size_t(i)] - m_offset; }
    double fitWindowLine(const float* times, const float* periods, int64_t count) const;
    void switchHysteresisBand(std::vector<float>& recent, double& other);
    // Records the crossings of first … last into the crossing buffers; returns their number.
    int64_t detectCrossings(int64_t first, int64_t last);
    void trackPeriods(const float* A, const float* B, int64_t count);
    std::vector<Segment> segmentTrack() const;
    double segmentMSE(int64_t first, int64_t last) const;
    Line fitFrom(int64_t first, int64_t last) const;
    void measureSegment(const Segment& segment, bool debug);
    bool cancelled();

    CallFinderDelegate* m_delegate = nullptr;
    double m_zcmse = 0;
    double m_zcwindowsize = 100;
    double m_srwindowsize = 200;
    double m_smooth = 2.0;
    int64_t m_samplehi = 200;
    double m_zfthreshold = 0;
    int64_t m_mincalldist = 15;
    double m_mincalllength = 0;
    double m_backmse = 100;
    double m_formse = 100;
    double m_mincallint = 15;
    int64_t m_srahead = 30;
    double m_zeroThres = 1.0;
    double m_hystThres = 2.0;
    bool m_useHyst = false;
    double m_ampThres = 500;
    int m_samplerate = 500000;
    int m_sampleFactor = 500;
    double m_time_correct = 0.002;
    int m_delayFactor = 1;
    int64_t m_sampleCount = 0;
    int64_t m_sampleStart = 0;
    float m_offset = 0;
    double m_noiseLevel = 0;
    std::vector<float> m_windowRms;
    std::vector<float> m_windowNoise; // the same windows' RMS with the offset removed
    int64_t m_windowStep = 1; // samples from one window to the next
    int64_t m_trackOrigin = 0; // sample that crossing times and track times count from
    std::vector<CallMeasurements> m_dataArray;
    std::vector<float> m_zcTimeData;
    std::vector<double> m_zcFreqData;

    bool m_useAdaptiveMSE = false;
    bool m_useAdaptiveHysterese = false;
    double m_adaptiveHystereseFactor = 10;

    SoundContainer::SamplesPtr m_samples;
    // Scratch of one measurement: crossing mid-times and periods, whole crossing times.
    std::unique_ptr<float[]> m_crossTimes;
    std::unique_ptr<float[]> m_crossPeriods;
    size_t m_crossCapacity = 0;
    std::vector<int64_t> m_wholeTimes;
    class WindowSums;
    std::unique_ptr<WindowSums> m_windowSums;
    const std::atomic<bool>* m_cancel = nullptr;
    bool m_cancelled = false;
    std::function<void(double)> m_progress;
};
