// While a document writes its file, its window takes no click: a press and release on a button of
// the window, given through the window system as a user's arrive, leave the button unclicked, and
// the document is told that it works as the save begins and that it is idle once it ends. After
// the save the same click clicks the button, as it does before any save.
#include "framework/DocumentBase.h"

#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

class ButtonDocument : public DocumentBase {
public:
    std::function<void()> duringWrite;
    std::vector<bool> workingChanges;
    QPushButton* button = nullptr;
    int clicks = 0;

    bool readFromFile(const QString&, const QString&, QString*) override { return true; }
    bool writeToFile(const QString&, const QString&, QString*) override
    {
        if (duringWrite)
            duringWrite();
        return true;
    }
    bool revertToSaved() override { return false; }
    void makeWindowControllers() override
    {
        auto* window = new QMainWindow;
        button = new QPushButton(QStringLiteral("Press"), window);
        QObject::connect(button, &QPushButton::clicked, window, [this] { ++clicks; });
        window->setCentralWidget(button);
        window->resize(300, 200);
        setWindow(window);
    }
    QStringList writableTypes() const override { return {QStringLiteral("plain")}; }

    // A press and release on the button, handed to the window as the window system hands them.
    void clickTheButton() const
    {
        QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {},
            button->mapTo(window(), button->rect().center()));
    }

protected:
    void workingChanged(bool working) override { workingChanges.push_back(working); }
};

} // namespace

TEST(DocumentAtWorkClicksDuringASave, TheWindowTakesNoClickWhileTheFileIsWritten)
{
    QTemporaryDir dir;
    ButtonDocument doc;
    doc.makeWindowControllers();
    doc.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(doc.window()));
    doc.setFile(dir.filePath(QStringLiteral("a.txt")), QStringLiteral("plain"));

    // The same click on the idle window, before any save.
    doc.clickTheButton();
    ASSERT_EQ(doc.clicks, 1) << "the click does not reach the button of an idle window";

    int clicksDuringTheWrite = -1;
    bool workingDuringTheWrite = false;
    doc.duringWrite = [&] {
        workingDuringTheWrite = !doc.workingChanges.empty() && doc.workingChanges.back();
        const int before = doc.clicks;
        doc.clickTheButton();
        clicksDuringTheWrite = doc.clicks - before;
    };
    QString error;
    ASSERT_TRUE(doc.saveToFile(doc.filePath(), QStringLiteral("plain"), &error));
    EXPECT_EQ(clicksDuringTheWrite, 0) << "a click reached the window while its file was written";
    EXPECT_TRUE(workingDuringTheWrite) << "the document was not told that it works";
    EXPECT_EQ(doc.workingChanges, (std::vector<bool> {true, false}));

    doc.clickTheButton();
    EXPECT_EQ(doc.clicks, 2) << "the click does not reach the button after the save";
}
