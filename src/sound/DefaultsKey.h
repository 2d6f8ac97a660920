#pragma once
// The one table of settings keys. `DefaultsKey` holds the keys that program logic reads through the
// typed getters; `SettingsKey` holds the keys that are read and written by their literal names
// (call finder, filters, frequency bands, presets). Nothing else spells a key string, and no reader
// of a `DefaultsKey` key keeps a fallback of its own: `defaultValue` is the one default per key.

#include <QString>
#include <QVariant>

enum class DefaultsKey {
    OSZI_STYLE,
    OverviewSonaFFTSize,
    OverviewSonaFreqAxis,
    NormalizedWave,
    ImproveMainSona,
    MainSonadBCutoff,
    MainSonadBGain,
    MainSonaSpread,
    MainSonaColorSpace,
    MainSonaRed,
    MainSonaRedBool,
    MainSonaGreen,
    MainSonaGreenBool,
    MainSonaBlue,
    MainSonaBlueBool,
    MainSonaBrightness,
    MainSonaContrast,
    MainSonaCallsColored,
    MainSonaCallsIgnored,
    MainSonaSpectrumLive,
    MainWaveThreshold,
    SourceLevelDistance,
    FullScaleDistance,
    CallListColored,
    DetailSonaAutoCalc,
    DetailSonaBright,
    DetailSonaContr,
    DetailSonaGamma,
    DetailSonaInvert,
    DetailSonaColor,
    DetailSonaWindowSize,
    DetailSonaWindowType,
    DetailSonaOverlap,
    DetailSonaCallDisplay,
    DetailSonaCallInfo,
    DetailSonaCallColor,
    DetailSonaCallImprove,
    DetailSonaCallDotSize,
    DetailSonaCallDotType,
    DetailSonaWaveDisplay,
    DetailSonadBDisplay,
    DetailSonaImageHiRes,
    DetailSonaImageVisibleOnly,
    DetailSonaImageCallOverlay,
    DetailSonaImageCallInfo,
    DetailSonaImagedBScale,
    DetailSonaImageSettingsInfo,
    DetailSonaImageWave,
    DetailSonaImageLargeFont,
    DetailSonaAutoSpectrum,
    SonagramWindowRelativePosition,
    ExtraSonaOverlayComposite,
    SpectrumWindow,
    SpectrumMarkPeak,
    SpectrumAverage,
    SpectrumAverageSize,
    SpectrumWindowRelativePosition,
    CoreMLPrelimWarning,
    CoreMLSonaSpread,
    CoreMLSonaSpreadAutoCorrect,
    CoreMLDropLowQualityInOverview,
    CoreMLImageClassifier,
    DetailSonaImagePrintSettings,
    CallFinderEnableSpecial,
    CallFinderMeasurementAlgorithm,
    CallFinderUseAdaptiveMSE,
    CallFinderUseAdaptiveHysterese,
    CallFinderAdaptiveHystereseFactor,
    Saveardilon2Measurements,
    // The sound player sheet.
    FileBrowserDefaultSoundPlayer,
    HeterodyneFreq,
    HeterodyneBandwidth,
    HeterodyneVolume,
    TimeExpansionVolume,
    LoopAudioPlayer,
    AudioPlayerAutoPlay,
    // The call inspector.
    ExtraSonaViewBrightness,
    ExtraSonaViewContrast,
    ExtraSonaViewGamma,
    CallInspectorWindowRelativePosition,
};

// The key string of a case; identical to the case name.
QString keyString(DefaultsKey key);

// The one default of a key: what every reader takes while the key holds no value of the type it
// reads (absent, or stored as another type). Invalid for keys whose readers give absence a meaning
// of its own (an archived colour, a window position, a style that differs when unset) and for keys
// only ever written.
QVariant defaultValue(DefaultsKey key);

// Keys used by their literal names.
namespace SettingsKey {
// Frequency bands of the overview sonagram (n = 1 … 3).
QString frequencyBandVisible(int n);
QString frequencyBandStartFreq(int n);
QString frequencyBandRangeFreq(int n);
QString frequencyBandColor(int n);

inline constexpr const char* CallFinderGeneralThresholdUI = "CallFinderGeneralThresholdUI";
inline constexpr const char* CallFinderGeneralThreshold = "CallFinderGeneralThreshold";
inline constexpr const char* CallFinderMinimumCallIntervall = "CallFinderMinimumCallIntervall";
inline constexpr const char* CallFinderGeneralQuality = "CallFinderGeneralQuality";
inline constexpr const char* zcmse = "zcmse";
inline constexpr const char* zcwindowsize = "zcwindowsize";
inline constexpr const char* srwindowsize = "srwindowsize";
inline constexpr const char* smooth = "smooth";
inline constexpr const char* samplehi = "samplehi";
inline constexpr const char* zfthreshold = "zfthreshold";
inline constexpr const char* mincalldist = "mincalldist";
inline constexpr const char* mincalllength = "mincalllength";
inline constexpr const char* backmse = "backmse";
inline constexpr const char* formse = "formse";
inline constexpr const char* srahead = "srahead";
inline constexpr const char* mincallint = "mincallint";
inline constexpr const char* hystThres = "hystThres";
inline constexpr const char* hystAdaptFactor = "hystAdaptFactor";
inline constexpr const char* useHyst = "useHyst";
inline constexpr const char* ampThres = "ampThres";
inline constexpr const char* FilterFilesLowpassBeforeCallFinding = "FilterFilesLowpassBeforeCallFinding";
inline constexpr const char* FilterLowpassType = "FilterLowpassType";
inline constexpr const char* FilterLowpassCutoff = "FilterLowpassCutoff";
inline constexpr const char* FilterLowpassQ = "FilterLowpassQ";
inline constexpr const char* FilterFilesHipassBeforeCallFinding = "FilterFilesHipassBeforeCallFinding";
inline constexpr const char* FilterHipassCutoff = "FilterHipassCutoff";
inline constexpr const char* FilterHipassQ = "FilterHipassQ";
// Decimal separator of exported measurement tables: 1 comma, 2 point, otherwise the locale's.
inline constexpr const char* DecimalSeparatorForExport = "DecimalSeparatorForExport";
// Web address of the reference library archive (a string; https, or http to a loopback host).
inline constexpr const char* ReferenceLibraryDownloadAddress = "ReferenceLibraryDownloadAddress";
// Base address of the tutorial videos' server (a string; https, or http to a loopback host).
inline constexpr const char* TutorialServerAddress = "TutorialServerAddress";
// Web address of the user manual that Help opens (a string; https, or http to a loopback host).
inline constexpr const char* ManualAddress = "ManualAddress";
// Colour controls of the classifier image and of the call detail sonagram.
inline constexpr const char* ExtraSonaViewBrightness = "ExtraSonaViewBrightness";
inline constexpr const char* ExtraSonaViewContrast = "ExtraSonaViewContrast";
inline constexpr const char* ExtraSonaViewGamma = "ExtraSonaViewGamma";
} // namespace SettingsKey
