#pragma once
// QZSoundFileSpecs: describes a sound file (rate, channels, length, type, audio format) without
// reading its samples. The loader picks its reading path by the described file type.
//
// Recognised: the recorder's headerless raw files (extension "raw", any case), what libsndfile
// opens (WAVE and its relatives, FLAC and MP3 by their extensions), and a hand-parsed WAVE variant
// that starts directly with its "fmt " chunk. Stateless; any thread.

#include "sound/SoundTypes.h"

#include <QString>

#include <optional>

class SoundFileSource;

class QZSoundFileSpecs {
public:
    static const QZSoundFileSpecs& shared();

    // No value when the file cannot be described. Every length is checked against the file's real
    // size: a header that claims more frames than the file holds is described by what it holds.
    std::optional<::audioHeader> audioHeader(const QString& path) const;
    std::optional<::audioHeader> audioHeader(const SoundFileSource& source) const;

private:
    std::optional<::audioHeader> handParsedHeader(const SoundFileSource& source) const;
};
