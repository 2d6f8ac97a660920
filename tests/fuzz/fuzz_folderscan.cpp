// What the folder browser reads of files it did not write: the species result file (".res", Mac
// OS Roman text) and the first bytes of a wave file. Any bytes, both readers.

#include "FuzzSupport.h"

#include "browser/core/FolderList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    const QByteArray bytes = fuzzsupport::bytes(data, size);
    folderlist::speciesFromResBytes(bytes);
    folderlist::waveFactsFromBytes(bytes.left(folderlist::kWaveHeaderBytes));
    return 0;
}
