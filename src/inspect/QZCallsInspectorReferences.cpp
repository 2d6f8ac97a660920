// The call inspector's reference calls: the pop-up listing the reference library, loading a
// reference with its companion table, clearing it, and renewing an outdated library.

#include "inspect/QZCallsInspectorController.h"
#include "inspect/core/ReferenceTables.h"

#include "calls/CallCSVExporter.h"
#include "calls/CallsFile.h"
#include "calls/ui/ReferenceDownloader.h"
#include "calls/ui/ReferenceMenuButton.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

// The button must exist by now, and this should run once: a second call would connect the signals
// again, and each choice would then load its reference twice.
void QZCallsInspectorController::buildReferencePopup()
{
    // The result can be dropped here because loadInternalReference tells the user about its
    // failures itself.
    connect(m_referenceButton, &ReferenceMenuButton::referenceChosen, this,
        [this](const QString& relativePath) { loadInternalReference(relativePath); });
    connect(m_referenceButton, &ReferenceMenuButton::noReferenceChosen, this,
        &QZCallsInspectorController::clearReferenceCalls);
    connect(m_referenceButton, &ReferenceMenuButton::otherFileChosen, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, tr("Load Reference"), QString(), tr("Calls files (*.qzCalls)"));
        if (path.isEmpty())
            return;
        QString error;
        // loadReferenceCalls only fills in the error, so its callers have to show it.
        if (!loadReferenceCalls(path, QFileInfo(path).completeBaseName(), &error))
            showReferenceMessage(error);
    });
    m_referenceButton->setDownloadAddress(referenceArchiveAddress());
}

// The library is kept by the button alone. The inspector holds no copy, and referenceLibrary()
// hands out the button's own.
void QZCallsInspectorController::setReferenceLibrary(std::optional<ReferenceLibrary> library)
{
    m_referenceButton->setLibrary(std::move(library));
}

const std::optional<ReferenceLibrary>& QZCallsInspectorController::referenceLibrary() const
{
    return m_referenceButton->library();
}

void QZCallsInspectorController::buildReferenceMenu()
{
    m_referenceButton->buildReferenceMenu();
}

// The name shown comes from the file, not its folder: "Europe/Ppip.qzCalls" is shown as "Ppip".
bool QZCallsInspectorController::loadInternalReference(const QString& relativePath)
{
    const std::optional<ReferenceLibrary>& library = referenceLibrary();
    // A missing library and a path that does not resolve both end as an empty value and give the
    // same message. The file test after it covers files removed since the menu was built.
    const std::optional<QString> path = library ? library->resolve(relativePath) : std::nullopt;
    const QString name = QFileInfo(relativePath).completeBaseName();
    if (!path || !QFileInfo(*path).isFile()) {
        showReferenceMessage(tr("The reference “%1” is no longer in the reference library.").arg(name));
        return false;
    }
    QString error;
    if (!loadReferenceCalls(*path, name, &error)) {
        showReferenceMessage(error);
        return false;
    }
    return true;
}

// Nothing in the inspector changes until the calls have been read, so a failed load leaves the
// previous reference displayed. The table is optional and its absence is no error.
bool QZCallsInspectorController::loadReferenceCalls(const QString& path, const QString& name, QString* error)
{
    QString detail;
    std::optional<callsfile::Contents> contents = callsfile::read(path, nullptr, &detail);
    if (!contents) {
        // The reason too: a folder or a named pipe chosen as a reference is told as such.
        if (error)
            *error = detail.isEmpty()
                ? tr("The reference “%1” could not be read.").arg(name)
                : tr("The reference “%1” could not be read: %2").arg(name, detail);
        return false;
    }
    std::vector<CallMeasurements> calls = std::move(contents->calls);
    std::optional<referencetables::Rows> rows;
    const QString table = referencetables::companionTablePath(path);
    if (QFileInfo(table).isFile())
        rows = referencetables::readReferenceCSV(table);
    // Without a usable table the graphs read the reference's parameters from its calls.
    if (!rows)
        CallCSVExporter().computeParameters(calls, false);
    // The parameters must be computed before this point, since the calls are moved into the map
    // and the local vector is not usable afterwards. The map holds this one reference under its
    // name.
    ReferenceMeasures measures;
    measures.insert(name, std::move(calls));
    setReference(name, std::move(measures), std::move(rows));
    return true;
}

// Clearing takes the same path as loading, with an empty name and neither calls nor rows, so
// setReference is the one place both go through.
void QZCallsInspectorController::clearReferenceCalls()
{
    setReference(QString(), std::nullopt, std::nullopt);
}

void QZCallsInspectorController::checkReferenceFreshness()
{
    if (m_freshnessChecked)
        return;
    // Set before the test, so the question is put at most once per inspector, whatever the answer;
    // a library that becomes outdated later is not noticed by this window.
    m_freshnessChecked = true;
    const std::optional<ReferenceLibrary>& library = referenceLibrary();
    // Without a library the folder is passed on empty. Only the answer Outdated leads to the
    // offer; every other one stays silent.
    const std::optional<QString> folder = library ? std::optional<QString>(library->libraryFolder()) : std::nullopt;
    if (referencetables::referencesAreCurrent(folder) != referencetables::Freshness::Outdated)
        return;
    auto* alert = new QMessageBox(QMessageBox::Information, tr("Updated references"), tr("Updated references"),
        QMessageBox::NoButton, this);
    alert->setInformativeText(tr("For this version of Sonvexa 4 Maveno updated references are available. "
                                 "Please download these for improved call identification."));
    QPushButton* download = alert->addButton(tr("Download"), QMessageBox::AcceptRole);
    alert->addButton(tr("Later"), QMessageBox::RejectRole);
    alert->setDefaultButton(download);
    // open() returns at once, so the box lives on the heap and deletes itself when closed; the
    // QPointer then turns null, and freshnessAlert() never returns a dead box. "Later" needs no
    // connection, as it merely closes the box.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    connect(download, &QPushButton::clicked, this, &QZCallsInspectorController::downloadReferences);
    m_freshnessAlert = alert;
    alert->open();
}

// Scheme, host and port of the base address are kept, while path, query and fragment are replaced
// or dropped, so a setting that points to another archive still yields the right host. The path
// must begin with a slash, since it follows a host.
QString QZCallsInspectorController::archiveAddress(const SettingsStore* settings, const QString& path)
{
    // No settings, no stored value and an empty stored value all fall back to the program's own
    // address.
    const std::optional<QString> stored
        = settings ? settings->stringValue(QLatin1String(SettingsKey::ReferenceLibraryDownloadAddress)) : std::nullopt;
    QUrl url(stored && !stored->isEmpty() ? *stored : ReferenceDownloader::defaultAddress());
    url.setPath(path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString();
}

QString QZCallsInspectorController::referenceArchiveAddress() const
{
    return archiveAddress(m_settings, QStringLiteral("/CallInspectorRef-02-2024.zip"));
}

void QZCallsInspectorController::downloadReferences()
{
    if (!referenceLibrary()) {
        showReferenceMessage(tr("There is no place for the reference library on this computer."));
        return;
    }
    // The downloader leaves a running download alone and reports every failure itself; the
    // pop-up lists the renewed library half a second after success.
    m_referenceButton->setDownloadAddress(referenceArchiveAddress());
    m_referenceButton->downloadReferences();
}

void QZCallsInspectorController::showReferenceMessage(const QString& text)
{
    m_lastReferenceMessage = text;
    // At most one message is open: a newer one replaces the older. If the user has already closed
    // that box the pointer is null, and deleting null does nothing.
    delete m_referenceMessage.data();
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    m_referenceMessage = box;
    box->open();
}
