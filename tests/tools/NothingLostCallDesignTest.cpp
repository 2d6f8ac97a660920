// Call designs nested thousands deep, referring to one value millions of times or to one text
// thousands of times: Load… refuses them with a message naming the file and the reason, and the
// design on screen stays.
#include "CallGeneratorTestSupport.h"

#include "fuzz/tools/HostilePlists.h"
#include "support/TestSupport.h"

#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(NothingLostHostilePlists, HostileCallDesignsAreRefusedByName)
{
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"binary, 30 000 deep", hostileplists::nested(30000), "nests too deeply"},
        {"2 000 000 references to one call", hostileplists::referenceBomb(2'000'000),
            "expand to more than"},
        {"3 000 references to one 4 KB text", hostileplists::stringReferences(3000, 4096),
            "expand to more than"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        callgentest::OpenGenerator g;
        const QString path
            = testsupport::writeBytes(dir, QStringLiteral("deep night.calldesign"), c.bytes);
        // A file of megabytes is refused once its read in the background ends.
        const bool inAJob = c.bytes.size() >= QZCallGenerator::backgroundReadMinimumBytes;
        EXPECT_EQ(g.sheet->loadCallDesignFrom(path), inAJob);
        EXPECT_TRUE(QTest::qWaitFor([&g] { return g.beepCount() > 0; }, 20000));
        EXPECT_EQ(g.beepCount(), 1);
        ASSERT_TRUE(g.sheet->messageBox());
        EXPECT_EQ(g.sheet->messageBox()->text(),
            QStringLiteral("The call design “deep night.calldesign” could not be read."));
        EXPECT_TRUE(g.sheet->messageBox()->informativeText().contains(QLatin1String(c.reason)))
            << g.sheet->messageBox()->informativeText().toStdString();
    }
}
