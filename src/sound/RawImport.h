#pragma once
// The raw-import sheet's dictionary turned into SoundContainer::RawImportSettings. The sheet hands
// its answers over as strings under the keys "fileToImport", "sampleRate", "sampleFormat",
// "channelLayout" and "interleaved"; a key that is not in the dictionary stays absent.

#include "sound/SoundContainer.h"

#include <QVariantMap>

namespace rawimport {

SoundContainer::RawImportSettings settingsFromDictionary(const QVariantMap& dictionary);

// The integer value of a rate text as the sheet's field gives it: leading white space, an optional
// sign and the digits that follow; 0 when there are none; saturated at the int range.
int64_t integerValue(const QString& text);

} // namespace rawimport
