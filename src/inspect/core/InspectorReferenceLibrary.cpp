#include "inspect/core/InspectorReferenceLibrary.h"

#include <QPointer>

namespace {
QPointer<InspectorReferenceLibrary>& sharedLibrary()
{
    static QPointer<InspectorReferenceLibrary> library;
    return library;
}
} // namespace

InspectorReferenceLibrary* InspectorReferenceLibrary::shared() { return sharedLibrary(); }

void InspectorReferenceLibrary::setShared(InspectorReferenceLibrary* library) { sharedLibrary() = library; }
