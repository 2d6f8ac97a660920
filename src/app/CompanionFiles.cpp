#include "app/CompanionFiles.h"

#include "calls/CallCSVExporter.h"
#include "calls/CallsFile.h"
#include "calls/MeasurementTable.h"

#include <QFile>
#include <QFileInfo>

CompanionFiles::~CompanionFiles()
{
    closeAll();
}

QZFilePresenter* CompanionFiles::ensureCallsPresenter(bool replace)
{
    if (m_qzCallsPresenter && !replace)
        return m_qzCallsPresenter;
    delete m_qzCallsPresenter.data();
    auto* presenter = new QZFilePresenter(this);
    presenter->setPFileURL(m_soundPath);
    presenter->setWatching(true);
    connect(presenter, &CompanionFilePresenter::presentedItemChanged, this,
        &CompanionFiles::presentedCallsFileChanged);
    m_qzCallsPresenter = presenter;
    return presenter;
}

void CompanionFiles::presentedCallsFileChanged()
{
    if (!m_qzCallsPresenter || !m_qzCallsPresenter->tFileURL())
        return;
    QFile file(*m_qzCallsPresenter->tFileURL());
    if (!file.open(QIODevice::ReadOnly))
        return; // removed: the calls in memory stay
    // The document's own save changes the file too; only another program's change is read.
    if (file.readAll() == m_knownCallsFile)
        return;
    emit callsFileChangedElsewhere();
}

bool CompanionFiles::callsFileExists() const
{
    return !m_soundPath.isEmpty()
        && QFileInfo::exists(CompanionFilePresenter::companionPath(
            m_soundPath, QLatin1String(callsfile::kExtension)));
}

std::optional<std::vector<CallMeasurements>> CompanionFiles::readCalls()
{
    if (!callsFileExists())
        return std::nullopt;
    QFile file(
        CompanionFilePresenter::companionPath(m_soundPath, QLatin1String(callsfile::kExtension)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    std::optional<callsfile::Contents> contents = callsfile::decode(bytes);
    if (!contents)
        return std::nullopt;
    m_knownCallsFile = bytes;
    std::vector<CallMeasurements> calls = std::move(contents->calls);
    CallCSVExporter().computeParameters(calls, false);
    return calls;
}

bool CompanionFiles::writeCalls(const std::vector<CallMeasurements>& calls)
{
    if (m_soundPath.isEmpty())
        return false;
    QZFilePresenter* presenter = ensureCallsPresenter(false);
    if (!presenter->tFileURL())
        return false;
    m_knownCallsFile = callsfile::encode(calls);
    return callsfile::write(*presenter->tFileURL(), calls);
}

bool CompanionFiles::writeMeasurementTable(
    const std::vector<CallMeasurements>& calls, bool ardilon2, const QString& separator)
{
    if (m_soundPath.isEmpty())
        return false;
    CompanionFilePresenter* presenter = nullptr;
    if (ardilon2) {
        if (!m_ardilon2Presenter) {
            m_ardilon2Presenter = new Ardilon2Presenter(this);
            m_ardilon2Presenter->setPFileURL(m_soundPath);
        }
        presenter = m_ardilon2Presenter;
    } else {
        if (!m_qzCSVPresenter) {
            m_qzCSVPresenter = new QZCSVPresenter(this);
            m_qzCSVPresenter->setPFileURL(m_soundPath);
        }
        presenter = m_qzCSVPresenter;
    }
    if (!presenter->tFileURL())
        return false;
    return measurementtable::writeMeasurementTable(
        calls, ardilon2, *presenter->tFileURL(), m_soundPath, separator);
}

void CompanionFiles::closeAll()
{
    delete m_qzCallsPresenter.data();
    delete m_qzCSVPresenter.data();
    delete m_ardilon2Presenter.data();
}
