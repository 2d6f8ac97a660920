// A save marks as saved only the state it wrote: a change made while the file was being written
// leaves the document edited, a change before the save does not.
#include "framework/DocumentBase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A document whose write runs `duringWrite` (a change arriving while the file is written).
class CountedDocument : public DocumentBase {
public:
    std::function<void(CountedDocument&)> duringWrite;
    bool readFromFile(const QString&, const QString&, QString*) override { return true; }
    bool writeToFile(const QString&, const QString&, QString*) override
    {
        if (duringWrite)
            duringWrite(*this);
        return true;
    }
    bool revertToSaved() override { return false; }
    void makeWindowControllers() override { }
    QStringList writableTypes() const override { return {QStringLiteral("plain")}; }
    void takeWrittenState() { noteWrittenState(); }
};

} // namespace

TEST(DocumentAtWorkChangeCount, ASaveMarksSavedOnlyTheStateItWrote)
{
    struct Case {
        const char* name;
        std::function<void(CountedDocument&)> duringWrite;
        bool editedAfter;
    };
    const Case cases[] = {
        {"nothing changes while it writes", {}, false},
        {"a change while it writes", [](CountedDocument& d) { d.setEdited(true); }, true},
        {"a change, then the write takes its state",
            [](CountedDocument& d) {
                d.setEdited(true);
                d.takeWrittenState();
            },
            false},
        {"the write takes its state, then a change",
            [](CountedDocument& d) {
                d.takeWrittenState();
                d.setEdited(true);
            },
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        CountedDocument doc;
        doc.setFile(dir.filePath(QStringLiteral("a.txt")), QStringLiteral("plain"));
        doc.setEdited(true);
        const uint64_t before = doc.changeCount();
        doc.duringWrite = c.duringWrite;
        QString error;
        ASSERT_TRUE(doc.saveToFile(doc.filePath(), QStringLiteral("plain"), &error));
        EXPECT_EQ(doc.isEdited(), c.editedAfter);
        EXPECT_GE(doc.changeCount(), before);
        // Whatever the save left, a save with nothing changing meanwhile marks it saved.
        doc.duringWrite = {};
        ASSERT_TRUE(doc.saveToFile(doc.filePath(), QStringLiteral("plain"), &error));
        EXPECT_FALSE(doc.isEdited());
    }
}
