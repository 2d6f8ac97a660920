/*
 * Supplies the default sound operations as thin wrappers around SoundContainer and keeps them in
 * one shared, replaceable table.
 */
#include "app/core/SoundOperations.h"

#include "sound/RawImport.h"

namespace {
SoundOperations makeDefaults()
{
    SoundOperations operations;
    operations.rawImport
        = [](const QVariantMap& settings) -> std::variant<SoundContainer, QString> {
        auto result
            = SoundContainer::fromRawImportSettings(rawimport::settingsFromDictionary(settings));
        // The caller sees either a sound or a plain text, so only the error's recovery suggestion
        // is passed on.
        if (auto* error = std::get_if<SoundContainer::ImportError>(&result))
            return error->recoverySuggestion;
        return std::get<SoundContainer>(std::move(result));
    };
    operations.resample = [](SoundContainer& sound, int rate) { return sound.resample(rate); };
    operations.write = [](const SoundContainer& sound, const QString& path, FileTypes fileType,
                           std::optional<double> samplerate, QString* error,
                           const QString& metadataFrom, const std::atomic<bool>* cancel) {
        return sound.write(path, fileType, samplerate, error, metadataFrom, cancel);
    };
    return operations;
}
} // namespace

SoundOperations& soundOperations()
{
    // Built on the first call and kept until the program ends; the reference is mutable, so a
    // replaced operation holds for later callers.
    static SoundOperations operations = makeDefaults();
    return operations;
}
