#pragma once
// The sound operations that the document borrows from the sound subsystem and that are wired in one
// place (SoundOperations.cpp): raw import from a settings dictionary, sample-rate conversion and the
// writing of a save. An operation that is not wired is empty; the commands that need it are then
// disabled (a save without a writer writes with SoundContainer::write). Main thread; set once
// before the first document opens (tests may replace them).

#include "sound/SoundContainer.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

struct SoundOperations {
    // Builds a sound from the raw-import dictionary ("fileToImport", "sampleRate", "sampleFormat",
    // "channelLayout", "interleaved"); on failure the message for the user.
    std::function<std::variant<SoundContainer, QString>(const QVariantMap& settings)> rawImport;
    // Converts the samples of every channel block to `rate` Hz; the caller sets the header's rate
    // and time expansion afterwards. False (sound unchanged) when the conversion failed.
    std::function<bool(SoundContainer& sound, int rate)> resample;
    // Writes a save as SoundContainer::write does; called on a worker thread.
    using Writer = std::function<bool(const SoundContainer& sound, const QString& path,
        FileTypes fileType, std::optional<double> samplerate, QString* error,
        const QString& metadataFrom, const std::atomic<bool>* cancel)>;
    Writer write;
    // Runs on the worker thread before a search for calls reads its sound; empty in the program
    // (tests hold a search there).
    std::function<void(const std::atomic<bool>& cancel)> beforeSearch;
};

// The process-wide operations.
SoundOperations& soundOperations();
