#pragma once
// How far the process's peak resident memory rose from a point on (Linux: the peak is reset to
// what the process holds now, then read back from /proc/self/status).

#include <QtGlobal>

#include <algorithm>
#include <fstream>
#include <string>

namespace testsupport {

class PeakMemory {
public:
    PeakMemory()
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        m_before = statusBytes("VmRSS");
    }
    // Bytes the peak lies above what the process held when this was made.
    qint64 rise() const { return std::max<qint64>(statusBytes("VmHWM") - m_before, 0); }

private:
    static qint64 statusBytes(const std::string& field)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field + ":", 0) == 0)
                return std::stoll(line.substr(field.size() + 1)) * 1024;
        return 0;
    }
    qint64 m_before = 0;
};

} // namespace testsupport
