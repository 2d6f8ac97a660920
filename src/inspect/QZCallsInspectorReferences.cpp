// The call inspector's reference calls: the pop-up listing the reference library, loading a
// reference with its companion table, clearing it, and renewing an outdated library.

#include "inspect/QZCallsInspectorController.h"
#include "inspect/ReferenceMenu.h"
#include "inspect/core/InspectorReferenceLibrary.h"
#include "inspect/core/ReferenceTables.h"

#include "calls/CallCSVExporter.h"
#include "calls/CallsFile.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

void QZCallsInspectorController::buildReferencePopup()
{
    auto* menu = new QMenu(m_referencePopup);
    menu->addAction(tr("Load Reference File…"), this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, tr("Load Reference"), QString(), tr("Calls files (*.qzCalls)"));
        if (path.isEmpty())
            return;
        QString error;
        if (!loadReferenceCalls(path, QFileInfo(path).completeBaseName(), &error))
            showReferenceMessage(error);
    });
    menu->addAction(tr("Clear Reference"), this, &QZCallsInspectorController::clearReferenceCalls);
    menu->addAction(tr("Download References"), this, &QZCallsInspectorController::downloadReferences);
    menu->addSeparator();
    m_referencePopup->setMenu(menu);
    m_initialItemCount = int(menu->actions().size());
    if (InspectorReferenceLibrary* library = InspectorReferenceLibrary::shared())
        connect(library, &InspectorReferenceLibrary::downloadFinished, this,
            &QZCallsInspectorController::referenceDownloadFinished);
    buildReferenceMenu();
}

void QZCallsInspectorController::buildReferenceMenu()
{
    referencemenu::rebuild(m_referencePopup->menu(), m_initialItemCount,
        [this](const QString& relativePath, const QString&) { loadInternalReference(relativePath); });
}

bool QZCallsInspectorController::loadInternalReference(const QString& relativePath)
{
    const InspectorReferenceLibrary* library = InspectorReferenceLibrary::shared();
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

bool QZCallsInspectorController::loadReferenceCalls(const QString& path, const QString& name, QString* error)
{
    std::optional<callsfile::Contents> contents = callsfile::read(path);
    if (!contents) {
        if (error)
            *error = tr("The reference “%1” could not be read.").arg(name);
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
    ReferenceMeasures measures;
    measures.insert(name, std::move(calls));
    setReference(name, std::move(measures), std::move(rows));
    return true;
}

void QZCallsInspectorController::clearReferenceCalls()
{
    setReference(QString(), std::nullopt, std::nullopt);
}

void QZCallsInspectorController::checkReferenceFreshness()
{
    if (m_freshnessChecked)
        return;
    m_freshnessChecked = true;
    const InspectorReferenceLibrary* library = InspectorReferenceLibrary::shared();
    if (!library
        || referencetables::referencesAreCurrent(library->libraryFolder()) != referencetables::Freshness::Outdated)
        return;
    auto* alert = new QMessageBox(QMessageBox::Information, tr("Updated references"), tr("Updated references"),
        QMessageBox::NoButton, this);
    alert->setInformativeText(tr("For this version of Sonvexa 4 Maveno updated references are available. "
                                 "Please download these for improved call identification."));
    QPushButton* download = alert->addButton(tr("Download"), QMessageBox::AcceptRole);
    alert->addButton(tr("Later"), QMessageBox::RejectRole);
    alert->setDefaultButton(download);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    connect(download, &QPushButton::clicked, this, &QZCallsInspectorController::downloadReferences);
    m_freshnessAlert = alert;
    alert->open();
}

QString QZCallsInspectorController::referenceArchiveAddress() const
{
    return InspectorReferenceLibrary::archiveAddress(m_settings, QStringLiteral("/CallInspectorRef-02-2024.zip"));
}

void QZCallsInspectorController::downloadReferences()
{
    InspectorReferenceLibrary* library = InspectorReferenceLibrary::shared();
    if (!library) {
        showReferenceMessage(tr("There is no place for the reference library on this computer."));
        return;
    }
    // One download at a time; the one running reports for both.
    if (library->isDownloading()) {
        m_downloadRequested = true;
        return;
    }
    m_downloadRequested = library->startDownload(referenceArchiveAddress(), this);
}

void QZCallsInspectorController::referenceDownloadFinished(bool ok, const QString& message)
{
    if (!m_downloadRequested)
        return;
    m_downloadRequested = false;
    if (ok)
        QTimer::singleShot(500, this, &QZCallsInspectorController::buildReferenceMenu);
    else if (!message.isEmpty())
        showReferenceMessage(message);
}

void QZCallsInspectorController::showReferenceMessage(const QString& text)
{
    m_lastReferenceMessage = text;
    delete m_referenceMessage.data();
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    m_referenceMessage = box;
    box->open();
}
