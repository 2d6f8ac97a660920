/*
 * Keeps the program-wide library pointer and builds archive addresses from the configured host.
 */
#include "inspect/core/InspectorReferenceLibrary.h"

#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QPointer>

namespace {
// The QPointer turns null when the library is destroyed, so shared() does not return a dangling
// pointer.
QPointer<InspectorReferenceLibrary>& sharedLibrary()
{
    static QPointer<InspectorReferenceLibrary> library;
    return library;
}
} // namespace

InspectorReferenceLibrary* InspectorReferenceLibrary::shared() { return sharedLibrary(); }

void InspectorReferenceLibrary::setShared(InspectorReferenceLibrary* library) { sharedLibrary() = library; }

QString InspectorReferenceLibrary::archiveAddress(const SettingsStore* settings, const QString& path)
{
    QString host = settings ? settings->defaultsString(DefaultsKey::ReferenceArchiveHost).value_or(QString()) : QString();
    if (host.isEmpty())
        host = QStringLiteral("https://sonvexa.org");
    // The path brings its own leading slash, so all trailing ones are removed from the host.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + path;
}
