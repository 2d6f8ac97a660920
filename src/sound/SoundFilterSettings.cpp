/*
 * Copies the lowpass and hipass preferences from the settings store into one FilterSettings value,
 * using two small lambdas that supply 0.0 or false where the store gives nothing.
 */
#include "sound/SoundFilterSettings.h"

#include "sound/Checked.h"
#include "sound/SettingsStore.h"

namespace soundfilters {

SoundContainer::FilterSettings readFilterSettings(const SettingsStore& store)
{
    auto number = [&store](const char* key) {
        return store.numberValue(QString::fromLatin1(key)).value_or(0.0);
    };
    auto flag = [&store](const char* key) {
        return store.boolValue(QString::fromLatin1(key)).value_or(false);
    };
    SoundContainer::FilterSettings s;
    s.lowpassBeforeCallFinding = flag(SettingsKey::FilterFilesLowpassBeforeCallFinding);
    // The type is stored as a number and passes through checkedInt rather than a bare cast to int;
    // an absent key gives type 0.
    s.lowpassType = sonvexa::checkedInt<int>(
        double(store.intValue(QString::fromLatin1(SettingsKey::FilterLowpassType)).value_or(0)));
    s.lowpassCutoff = number(SettingsKey::FilterLowpassCutoff);
    s.lowpassQ = number(SettingsKey::FilterLowpassQ);
    s.hipassBeforeCallFinding = flag(SettingsKey::FilterFilesHipassBeforeCallFinding);
    s.hipassCutoff = number(SettingsKey::FilterHipassCutoff);
    s.hipassQ = number(SettingsKey::FilterHipassQ);
    return s;
}

} // namespace soundfilters
