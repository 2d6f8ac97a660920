#include "browser/core/BatchAdmission.h"

#include "browser/core/FolderList.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int64_t kFallbackBudget = int64_t(2) << 30;
// Loaded bytes, samples, a filtered or converted copy and the search's scratch, against the
// samples alone.
constexpr int64_t kWorkingCopies = 2;

} // namespace

BatchAdmission::BatchAdmission(int64_t budgetBytes, int maxInFlight)
    : m_budget(std::max<int64_t>(0, budgetBytes))
    , m_maxInFlight(std::max(1, maxInFlight))
{
}

bool BatchAdmission::tryAdmit(int64_t bytes)
{
    bytes = std::max<int64_t>(0, bytes);
    const bool fits = m_inFlight == 0
        || (m_inFlight < m_maxInFlight && bytes <= m_budget - m_bytes);
    if (!fits)
        return false;
    ++m_inFlight;
    m_bytes += bytes;
    return true;
}

void BatchAdmission::release(int64_t bytes)
{
    m_inFlight = std::max(0, m_inFlight - 1);
    m_bytes = m_inFlight == 0 ? 0 : std::max<int64_t>(0, m_bytes - std::max<int64_t>(0, bytes));
}

int64_t BatchAdmission::defaultBudget()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return kFallbackBudget;
    while (!meminfo.atEnd()) {
        const QByteArray line = meminfo.readLine();
        if (!line.startsWith("MemAvailable:"))
            continue;
        bool ok = false;
        const qint64 kB = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
        if (ok && kB > 0)
            return kB * 1024 / 2;
    }
    return kFallbackBudget;
}

int64_t BatchAdmission::estimatedBytes(const QString& path)
{
    const QFileInfo info(path);
    const int64_t fileBytes = std::max<int64_t>(0, info.size());
    // Raw recordings hold 16-bit samples; a wave file says its sample width, 8 bits when it does
    // not (the widest a float copy can grow from).
    int64_t bitsPerSample = 16;
    if (info.suffix().compare(QLatin1String("raw"), Qt::CaseInsensitive) != 0) {
        const auto facts = folderlist::readWaveHeaderFacts(path);
        bitsPerSample = facts ? facts->value(QStringLiteral("bps"), 8) : 8;
        bitsPerSample = std::clamp<int64_t>(bitsPerSample, 8, 64);
    }
    const int64_t floatBytes = fileBytes / bitsPerSample * 32;
    return floatBytes * kWorkingCopies;
}
