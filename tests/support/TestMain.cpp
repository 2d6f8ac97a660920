// Test entry: one QApplication (a QGuiApplication for the core programs, which link no widgets;
// offscreen unless a platform is set), the C numeric locale as in the program, and the settings
// store in a temporary folder, emptied before every test so that no test sees what another one
// stored (the suites must pass in any order).

#include "support/TestSupport.h"

#include "sound/SettingsStore.h"

#ifdef SONVEXA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <gtest/gtest.h>

#include <clocale>

namespace {

class FreshSettingsPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { testsupport::clearStandardSettings(); }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("SonvexaTests"));
    std::setlocale(LC_NUMERIC, "C");
    SettingsStore::setStandardFilePath(testsupport::sessionTempDir() + QStringLiteral("/Sonvexa.plist"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettingsPerTest);
    return RUN_ALL_TESTS();
}
