// Batch runs move old files to the trash: for this test program the trash (and the home folder it
// is found from) lies in a temporary folder, never in the user's own.

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class TrashInTemporaryFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        const QByteArray home = QFile::encodeName(m_home.path());
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", home + "/.local/share");
        QDir(m_home.path()).mkpath(QStringLiteral(".local/share"));
    }

private:
    QTemporaryDir m_home;
};

const auto* const kTrash = ::testing::AddGlobalTestEnvironment(new TrashInTemporaryFolder);

} // namespace
