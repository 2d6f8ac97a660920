// What a killed save leaves beside a file (its temporary) is removed by the next save or open of
// that file; nothing else is: not another file's temporary, not a look-alike a person or another
// tool made, not a file another save holds, not the temporary of a save still running in this
// process. A name as long as the folder allows still saves: its temporary's name is shortened.
#include "AppTestSupport.h"
#include "DocumentAtWorkSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "calls/CallsFile.h"
#include "sound/AtomicFile.h"
#include "tools/SoundEditCommands.h"
#include "tools/ToolActions.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <sys/file.h>
#include <unistd.h>

namespace {

QStringList hiddenEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The same as one text, a name a line, for readable failures.
std::string listing(const QStringList& names)
{
    return names.join(QLatin1Char('\n')).toStdString();
}

// The temporary a save of `target` makes, left as a killed save leaves it: the save is abandoned
// after a second name (a hard link) was given to its temporary, which then takes the first name.
QString killedSaveLeftover(const QString& target)
{
    const QString folder = QFileInfo(target).absolutePath();
    const QString keeper = QDir(folder).filePath(QStringLiteral("leftover-link"));
    const QStringList before = hiddenEntries(folder);
    QString temporary;
    atomicfile::writeStreamed(target, [&](QIODevice& device, QString*) {
        device.write(QByteArray(4096, 'x'));
        for (const QString& name : hiddenEntries(folder)) {
            if (!before.contains(name))
                temporary = QDir(folder).filePath(name);
        }
        ::link(QFile::encodeName(temporary).constData(), QFile::encodeName(keeper).constData());
        return false;
    });
    EXPECT_FALSE(temporary.isEmpty());
    EXPECT_TRUE(QFile::rename(keeper, temporary));
    return temporary;
}

// A file name of exactly `bytes` bytes in UTF-8 ending in `suffix`, with two-byte characters in it.
QString nameOfBytes(const QString& start, int bytes, const QString& suffix)
{
    QString name = start;
    while ((name + suffix).toUtf8().size() + 2 <= bytes)
        name += QChar(0x00E9); // é
    while ((name + suffix).toUtf8().size() < bytes)
        name += QLatin1Char('x');
    return name + suffix;
}

} // namespace

TEST(NothingLostTemporaries, TheNextSaveOrOpenRemovesOnlyAKilledSavesTemporary)
{
    apptest::NightRecording r(250000, 0.01f, {});
    const QString folder = r.dir.path();
    const QString stale = killedSaveLeftover(r.path);
    const QString staleName = QFileInfo(stale).fileName();
    ASSERT_TRUE(staleName.startsWith(QStringLiteral(".night.wav.")));
    // Our temporaries of night.wav are named this and then a random part.
    const QString ours = staleName.left(staleName.lastIndexOf(QLatin1Char('-')) + 1);
    QString anotherCheck = ours;
    anotherCheck.replace(ours.size() - 17, 16, QStringLiteral("0123456789abcdef"));

    // Look-alikes that are not our temporaries of night.wav: names people and other tools give,
    // the names earlier versions gave, another file's, and files or folders of our very names that
    // are not plain files or that another save holds.
    const struct {
        QString name;
        bool folder;
    } others[] = {
        {QStringLiteral(".night.wav.old"), false}, {QStringLiteral(".night.wav.1"), false},
        {QStringLiteral(".night.wav.backup"), false}, {QStringLiteral(".night.wav.abc"), false},
        {QStringLiteral(".night.wav.swp"), false}, {QStringLiteral("night.wav.abc"), false},
        {ours + QStringLiteral("ABC"), false}, // not our digits
        {ours + QStringLiteral("12345678"), false}, // too many
        {ours, false}, // no random part
        {ours.mid(1) + QStringLiteral("abc"), false}, // not hidden
        {QStringLiteral(".other.wav") + ours.mid(10) + QStringLiteral("abc"),
            false}, // not our name
        {anotherCheck + QStringLiteral("abc"), false}, // another target's check value
        {ours + QStringLiteral("dir1"), true}, // a folder
    };
    for (const auto& o : others) {
        if (o.folder)
            ASSERT_TRUE(QDir(folder).mkdir(o.name));
        else
            testsupport::writeBytes(QDir(folder).filePath(o.name), "keep");
    }
    const QString held = QDir(folder).filePath(ours + QStringLiteral("h0ld"));
    testsupport::writeBytes(held, "another save writes me");
    const int heldFd = ::open(QFile::encodeName(held).constData(), O_RDONLY);
    ASSERT_GE(heldFd, 0);
    ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);
    const QString linked = QDir(folder).filePath(ours + QStringLiteral("l1nk"));
    ASSERT_TRUE(QFile::link(QDir(folder).filePath(QStringLiteral("night.wav.abc")), linked));

    QStringList expected = hiddenEntries(folder);
    expected.removeAll(staleName);

    // Opening the recording removes the leftover and nothing else.
    r.open();
    EXPECT_EQ(listing(hiddenEntries(folder)), listing(expected));
    r.closeAnswering(QMessageBox::Discard);

    // So does the next save; the held file goes once no one holds it.
    const QString again = killedSaveLeftover(r.path);
    ASSERT_TRUE(QFile::exists(again));
    ::close(heldFd);
    expected.removeAll(QFileInfo(held).fileName());
    ASSERT_TRUE(atomicfile::write(r.path, QByteArray("RIFF")));
    EXPECT_EQ(listing(hiddenEntries(folder)), listing(expected));
    for (const auto& o : others) {
        if (!o.folder)
            EXPECT_EQ(testsupport::readBytes(QDir(folder).filePath(o.name)).toStdString(), "keep")
                << o.name.toStdString();
    }
}

TEST(NothingLostTemporaries, ASaveRunningInThisProcessKeepsItsTemporary)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("big.wav"));
    std::promise<void> writing;
    std::promise<void> proceed;
    std::shared_future<void> go = proceed.get_future().share();
    auto save = std::async(std::launch::async, [&] {
        return atomicfile::writeStreamed(target, [&](QIODevice& device, QString*) {
            device.write(QByteArray(1 << 16, 'a'));
            writing.set_value();
            go.wait();
            return device.write(QByteArray(1 << 16, 'b')) > 0;
        });
    });
    writing.get_future().wait();
    EXPECT_EQ(atomicfile::removeStaleTemporaries(target), 0);
    // A second save of the same file meanwhile leaves the first one's temporary alone too.
    EXPECT_TRUE(atomicfile::write(target, QByteArray("first")));
    proceed.set_value();
    EXPECT_TRUE(save.get());
    EXPECT_EQ(QFileInfo(target).size(), 2 << 16);
    EXPECT_EQ(listing(hiddenEntries(dir.path())), "big.wav");
}

// Two names of 251 bytes that differ only at their ends: a killed save of one leaves a temporary
// whose shortened name begins as the other's would; only the next save of its own file removes it.
TEST(NothingLostTemporaries, AShortenedTemporaryIsRemovedOnlyForItsOwnTarget)
{
    QTemporaryDir dir;
    const QString first
        = dir.filePath(nameOfBytes(QStringLiteral("Weiher "), 251, QStringLiteral("-1.wav")));
    const QString second
        = dir.filePath(nameOfBytes(QStringLiteral("Weiher "), 251, QStringLiteral("-2.wav")));
    ASSERT_TRUE(atomicfile::write(first, QByteArray("one")));
    ASSERT_TRUE(atomicfile::write(second, QByteArray("two")));
    const QString stale = killedSaveLeftover(first);
    ASSERT_LE(QFile::encodeName(QFileInfo(stale).fileName()).size(), 255);
    ASSERT_TRUE(QFileInfo(stale).fileName().isValidUtf16()) << "not cut within a character";

    EXPECT_EQ(atomicfile::removeStaleTemporaries(second), 0);
    ASSERT_TRUE(atomicfile::write(second, QByteArray("two again")));
    EXPECT_TRUE(QFile::exists(stale));
    EXPECT_EQ(atomicfile::removeStaleTemporaries(first), 1);
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_EQ(testsupport::readBytes(first), "one");
    EXPECT_EQ(testsupport::readBytes(second), "two again");
}

// A recording whose name is 251 bytes long (its calls file's is 255, the most a folder takes)
// opens, and its calls and its edited sound are saved beside it.
TEST(NothingLostTemporaries, ARecordingWithALongNameSavesItsCallsAndItsSound)
{
    soundtools::registerToolActions();
    soundediting::registerEditActions();
    QTemporaryDir dir;
    const QString base = nameOfBytes(QStringLiteral("Nachtaufnahme "), 247, QString());
    const QString path = dir.filePath(base + QStringLiteral(".wav"));
    const QString callsPath = dir.filePath(base + QStringLiteral(".qzCalls"));
    ASSERT_EQ(QFile::encodeName(QFileInfo(path).fileName()).size(), 251);
    apptest::writeWave(path, atwork::kRate, 1, atwork::sweeps());
    SoundDocController controller;
    QString error;
    QPointer<SoundDocument> doc = apptest::openAndWait(controller, path, &error);
    ASSERT_TRUE(doc) << error.toStdString();
    const auto item = [&](MainMenu::Command command) {
        MainMenu* menu = doc->windowController()->mainMenu();
        menu->validate();
        return menu->action(command);
    };

    QSignalSpy found(doc, &SoundDocument::findCallsFinished);
    doc->findCalls();
    ASSERT_TRUE(found.count() > 0 || found.wait(60000));
    ASSERT_TRUE(doc->callMeasures().has_value());
    const size_t calls = doc->callMeasures()->size();
    ASSERT_GT(calls, 0u);
    {
        apptest::Answers answers({QMessageBox::Ok});
        ASSERT_TRUE(item(MainMenu::Command::SaveCalls)->isEnabled());
        item(MainMenu::Command::SaveCalls)->trigger();
        EXPECT_FALSE(doc->hasUnsavedCalls()) << answers.asked.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(QLatin1Char('\n')).toStdString();
    }
    const auto stored = callsfile::read(callsPath, &error);
    ASSERT_TRUE(stored) << error.toStdString();
    EXPECT_EQ(stored->calls.size(), calls);

    // The cut moves no call: it lies before the first sweep.
    const int64_t count = doc->mySoundContainer()->sampleCount();
    doc->setSelectedCall(std::nullopt);
    doc->setSelectionStart(0);
    doc->setSelectionSize(1000);
    soundediting::cutSound(*doc);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !doc->isWorking(); }, 60000));
    {
        apptest::Answers answers({QMessageBox::Ok});
        ASSERT_TRUE(item(MainMenu::Command::Save)->isEnabled());
        item(MainMenu::Command::Save)->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !doc->isWorking(); }, 60000));
        EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_FALSE(doc->isEdited());
    EXPECT_EQ(apptest::reopened(path).sampleCount(), count - 1000);
    EXPECT_EQ(listing(hiddenEntries(dir.path()).filter(QStringLiteral(".sonvexa-"))), "");

    doc->setEdited(false);
    apptest::Answers discard({QMessageBox::Discard, QMessageBox::Discard});
    apptest::closeAndWait(doc);
}
