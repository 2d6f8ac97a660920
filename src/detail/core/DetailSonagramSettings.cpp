/*
 * Loads the detail sonagram's settings from the store, refreshes single options and writes the
 * picture settings back. The settings fall into two groups: read() fetches the picture group (FFT
 * titles, window, colours) itself and passes the option keys to readOption(), which refresh() also
 * uses for one changed key. A picture key given to refresh() therefore changes nothing, and
 * savePicture() writes the picture group only. The title lists at the end decide which stored
 * titles read() accepts.
 */
#include "detail/core/DetailSonagramSettings.h"

#include "detail/core/DetailSonagramMath.h"
#include "detail/core/SpectrumMath.h"
#include "sound/ColorArchive.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

namespace {
const QColor systemPink(255, 45, 85);

// A stored title that the popup does not list counts as none, even if it is a usable number:
// "1000" is dropped, and fftSettings() then works with 1024.
std::optional<QString> offered(const QString& title, const QStringList& items)
{
    return items.contains(title) ? std::optional<QString>(title) : std::nullopt;
}

// The check runs on the 64-bit value before narrowing, so a huge stored number cannot wrap round
// into a valid index. -1 means no entry; as a colour index it selects the default colour map.
int indexBelow(int64_t index, int count)
{
    return index >= 0 && index < count ? int(index) : -1;
}

// The display and export options; a key outside them changes nothing.
bool readOption(DetailSonagramSettings& s, const SettingsStore& store, const QString& key)
{
    auto is = [&](DefaultsKey k) { return key == keyString(k); };
    // Returns whether the key matched, not the value read, so the chain below stops at the first
    // matching key and a setting that is off still counts as handled.
    auto flag = [&](DefaultsKey k, bool& field) {
        if (!is(k))
            return false;
        field = store.boolSetting(k);
        return true;
    };
    if (flag(DefaultsKey::DetailSonaCallDisplay, s.callDisplay) || flag(DefaultsKey::DetailSonaCallInfo, s.callInfo)
        || flag(DefaultsKey::DetailSonaCallImprove, s.callImprove)
        || flag(DefaultsKey::DetailSonaWaveDisplay, s.waveDisplay)
        || flag(DefaultsKey::DetailSonadBDisplay, s.dBScaleHidden)
        || flag(DefaultsKey::DetailSonaAutoSpectrum, s.autoSpectrum)
        || flag(DefaultsKey::DetailSonaImageHiRes, s.image.hiRes)
        || flag(DefaultsKey::DetailSonaImageVisibleOnly, s.image.visibleOnly)
        || flag(DefaultsKey::DetailSonaImageCallOverlay, s.image.callOverlay)
        || flag(DefaultsKey::DetailSonaImageCallInfo, s.image.callInfo)
        || flag(DefaultsKey::DetailSonaImagedBScale, s.image.dBScale)
        || flag(DefaultsKey::DetailSonaImageWave, s.image.wave)
        || flag(DefaultsKey::DetailSonaImageLargeFont, s.image.largeFont))
        return true;
    if (is(DefaultsKey::DetailSonaCallColor)) {
        const auto data = store.defaultsData(DefaultsKey::DetailSonaCallColor);
        // Missing data and data that cannot be unarchived both end in the fallback colour.
        s.callColor = (data ? colorarchive::unarchive(*data) : std::nullopt).value_or(systemPink);
        return true;
    }
    if (is(DefaultsKey::DetailSonaCallDotType)) {
        s.callDotType = store.intSetting(DefaultsKey::DetailSonaCallDotType);
        return true;
    }
    if (is(DefaultsKey::DetailSonaCallDotSize)) {
        s.callDotSize = store.intSetting(DefaultsKey::DetailSonaCallDotSize);
        return true;
    }
    if (is(DefaultsKey::OverviewSonaFreqAxis)) {
        s.frequencyAxis = store.intSetting(DefaultsKey::OverviewSonaFreqAxis);
        return true;
    }
    if (is(DefaultsKey::ExtraSonaOverlayComposite)) {
        s.overlayComposite = store.defaultsString(DefaultsKey::ExtraSonaOverlayComposite).value_or(QString());
        return true;
    }
    // The bands are read as a set, whichever of their keys changed.
    if (frequencybands::isBandKey(key)) {
        s.frequencyBands = frequencybands::read(store);
        return true;
    }
    return false;
}

// Must list each key that readOption() handles, apart from the band keys: one left out would keep
// its initial value after read() and only be picked up by a later refresh().
const DefaultsKey optionKeys[] = {DefaultsKey::DetailSonaCallDisplay, DefaultsKey::DetailSonaCallInfo,
    DefaultsKey::DetailSonaCallImprove, DefaultsKey::DetailSonaWaveDisplay, DefaultsKey::DetailSonadBDisplay,
    DefaultsKey::DetailSonaAutoSpectrum, DefaultsKey::DetailSonaImageHiRes, DefaultsKey::DetailSonaImageVisibleOnly,
    DefaultsKey::DetailSonaImageCallOverlay, DefaultsKey::DetailSonaImageCallInfo,
    DefaultsKey::DetailSonaImagedBScale, DefaultsKey::DetailSonaImageWave, DefaultsKey::DetailSonaImageLargeFont,
    DefaultsKey::DetailSonaCallColor, DefaultsKey::DetailSonaCallDotType, DefaultsKey::DetailSonaCallDotSize,
    DefaultsKey::OverviewSonaFreqAxis, DefaultsKey::ExtraSonaOverlayComposite};
} // namespace

FFTSettings DetailSonagramSettings::fftSettings() const
{
    FFTSettings f;
    // Both conversions accept a missing title and then give 1024 and 0.97, so the result is usable
    // even with nothing chosen in the popups.
    f.fftSize = detailsonagram::fftSizeFromTitle(fftSizeTitle);
    f.overlap = detailsonagram::overlapFromTitle(overlapTitle);
    // windowType may be -1 here, so it goes through windowIndex() before the conversion.
    f.window = WindowFunctions(spectrummath::windowIndex(windowType));
    return f;
}

DetailSonagramSettings DetailSonagramSettings::read(const SettingsStore& store)
{
    DetailSonagramSettings s;
    s.fftSizeTitle = offered(store.stringSetting(DefaultsKey::DetailSonaWindowSize), detailsonagram::fftSizeTitles());
    s.overlapTitle = offered(store.stringSetting(DefaultsKey::DetailSonaOverlap), detailsonagram::overlapTitles());
    s.windowType = indexBelow(store.intSetting(DefaultsKey::DetailSonaWindowType), detailsonagram::windowFunctionCount);
    s.colours.brightness = store.floatSetting(DefaultsKey::DetailSonaBright);
    s.colours.contrast = store.floatSetting(DefaultsKey::DetailSonaContr);
    s.colours.gamma = store.floatSetting(DefaultsKey::DetailSonaGamma);
    s.colours.invert = store.boolSetting(DefaultsKey::DetailSonaInvert);
    s.colours.colorIndex = indexBelow(store.intSetting(DefaultsKey::DetailSonaColor), detailsonagram::colourSchemeCount);
    for (DefaultsKey k : optionKeys)
        readOption(s, store, keyString(k));
    // No band key is in optionKeys, so the loop above leaves the bands untouched and they are read
    // here.
    s.frequencyBands = frequencybands::read(store);
    return s;
}

// True means that the key is one of the options, not that its value differs from before; false
// means that nothing was touched.
bool DetailSonagramSettings::refresh(const SettingsStore& store, const QString& key)
{
    return readOption(*this, store, key);
}

void DetailSonagramSettings::savePicture(SettingsStore& store) const
{
    store.setValue(keyString(DefaultsKey::DetailSonaBright), colours.brightness);
    store.setValue(keyString(DefaultsKey::DetailSonaContr), colours.contrast);
    store.setValue(keyString(DefaultsKey::DetailSonaGamma), colours.gamma);
    store.setValue(keyString(DefaultsKey::DetailSonaInvert), colours.invert);
    // A window type of -1 is stored as it is, and indexBelow() turns it into -1 again on the next
    // read. The colour index below makes the same round trip.
    store.setValue(keyString(DefaultsKey::DetailSonaWindowType), qlonglong(windowType));
    // A missing title is stored as an empty string, which is not among the offered titles, so
    // read() gets no title again.
    store.setValue(keyString(DefaultsKey::DetailSonaWindowSize), fftSizeTitle.value_or(QString()));
    store.setValue(keyString(DefaultsKey::DetailSonaOverlap), overlapTitle.value_or(QString()));
    store.setValue(keyString(DefaultsKey::DetailSonaColor), qlonglong(colours.colorIndex));
}

namespace detailsonagram {

// Each title has to be a whole number that fftSizeFromTitle() accepts, from 2 to 65536; any other
// entry would silently run with 1024.
QStringList fftSizeTitles()
{
    return {QStringLiteral("128"), QStringLiteral("256"), QStringLiteral("512"), QStringLiteral("1024"),
        QStringLiteral("2048"), QStringLiteral("4096")};
}

// The decimal sign must be a point, because overlapFromTitle() parses in the C locale. At N =
// 1024, "98.4375" leaves a hop of 16 samples and "50" one of 512. The fallback of 97 percent is
// not in the list, so it applies only while no title is chosen.
QStringList overlapTitles()
{
    return {QStringLiteral("50"), QStringLiteral("75"), QStringLiteral("87.5"), QStringLiteral("93.75"),
        QStringLiteral("96.875"), QStringLiteral("98.4375")};
}

} // namespace detailsonagram
