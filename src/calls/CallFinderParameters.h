#pragma once
// CallFinderParameters: the call finder's settings as stored, read once by the caller so that the
// finder itself never touches the settings store. An absent key stays empty; the finder applies the
// fallback and the unit conversion (ms and µs to samples, percent to fractions).

#include <cstdint>
#include <optional>

class QString;
class SettingsStore;

struct CallFinderParameters {
    std::optional<double> zcmse; // "zcmse", samples²
    std::optional<double> zcwindowsize; // "zcwindowsize", µs
    std::optional<double> srwindowsize; // "srwindowsize", µs
    std::optional<double> smooth; // "CallFinderGeneralQuality"
    std::optional<int64_t> samplehi; // "samplehi", samples
    std::optional<double> zfthreshold; // "CallFinderGeneralThreshold", full scale 1
    std::optional<int64_t> mincalldist; // "CallFinderMinimumCallIntervall", ms
    std::optional<double> mincalllength; // "mincalllength", ms
    std::optional<double> backmse; // "backmse"
    std::optional<double> formse; // "formse", kHz²
    std::optional<double> mincallint; // "mincallint", ms
    std::optional<int64_t> srahead; // "srahead", curve points
    std::optional<double> hystThres; // "hystThres", percent
    std::optional<bool> useHyst; // "useHyst"
    std::optional<double> ampThres; // "ampThres", percent

    bool useAdaptiveMSE = false; // "CallFinderUseAdaptiveMSE", absent false
    bool useAdaptiveHysterese = false; // "CallFinderUseAdaptiveHysterese", absent false
    double adaptiveHystereseFactor = 10; // "CallFinderAdaptiveHystereseFactor", absent 10

    // Reads the keys (a present key through the reader of its type, whatever it holds). When
    // "zcwindowsize" is absent, or `force` is true, 300 is written to it and both window sizes are
    // left empty, so that the finder takes their standard values.
    static CallFinderParameters read(SettingsStore& store, bool force = false);

    // The linear threshold for a title of the threshold popup ("-36 dB" → 0.015625); 0.015625 for
    // any other title.
    static double thresholdForTitle(const QString& title);
};
