// Reference library archives from anywhere: the expansion either refuses the archive or writes only
// inside the library folder, and never leaves its staging folder behind.

#include "FuzzSupport.h"

#include "calls/ReferenceArchive.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    QTemporaryDir product;
    const QString library = product.filePath(QStringLiteral("CallInspectorRef"));
    referencearchive::Limits limits;
    limits.maxEntries = 64;
    limits.maxTotalBytes = 1 << 20;
    limits.maxEntryBytes = 1 << 20;
    const referencearchive::Result result =
        referencearchive::expandIntoLibrary(fuzzsupport::bytes(data, size), library, limits);
    // Everything in the product folder must lie in the library, and only after a success.
    QDirIterator it(product.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (!result.ok || it.fileName() != QLatin1String("CallInspectorRef"))
            std::abort();
    }
    return 0;
}
