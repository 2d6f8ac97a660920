// The raw sample import: the sheet's answers (rate text, format, layout, interleaving) and any bytes.
// The first line of the input holds the answers separated by '|'; the rest is the file to import.

#include "FuzzSupport.h"

#include "sound/RawImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fuzz-rawimport-XXXXXX"));
    const QByteArray input = fuzzsupport::bytes(data, size);
    const qsizetype newline = input.indexOf('\n');
    const QByteArray answers = newline < 0 ? input : input.left(newline);
    const QByteArray samples = newline < 0 ? QByteArray() : input.mid(newline + 1);

    const QString path = dir.filePath(QStringLiteral("import.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(samples);
    file.close();

    const QList<QByteArray> parts = answers.split('|');
    QVariantMap dictionary{{QStringLiteral("fileToImport"), path}};
    const char* keys[] = {"sampleRate", "sampleFormat", "channelLayout", "interleaved"};
    for (qsizetype i = 0; i < parts.size() && i < 4; ++i)
        dictionary.insert(QLatin1String(keys[i]), QString::fromUtf8(parts[i]));
    const auto result = SoundContainer::fromRawImportSettings(rawimport::settingsFromDictionary(dictionary));
    if (const auto* sound = std::get_if<SoundContainer>(&result)) {
        const auto& h = sound->header();
        if (sound->soundData()->size() < size_t(h.channelCount) * size_t(h.sampleCount))
            __builtin_trap();
    }
    return 0;
}
