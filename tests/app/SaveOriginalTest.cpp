// Saving a recording: an unchanged file is never rewritten, and an edited WAVE keeps the chunks the
// recorder wrote beside the samples.
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <map>

#include <gtest/gtest.h>

namespace {

void appendU32(QByteArray& bytes, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.append(char((v >> (8 * i)) & 0xff));
}

uint32_t readU32(const QByteArray& bytes, qsizetype at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(bytes[at + i]);
    return v;
}

// The chunks of a RIFF WAVE file by id (payload without the pad byte); empty for no RIFF file.
std::map<QByteArray, QByteArray> riffChunks(const QByteArray& file)
{
    std::map<QByteArray, QByteArray> chunks;
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return chunks;
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        const QByteArray id = file.mid(at, 4);
        const qsizetype size = readU32(file, at + 4);
        chunks[id] = file.mid(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// A mono 16-bit WAVE with a recorder's metadata chunk (odd length, so padded) and an INFO list
// between the format and the samples.
QString writeRecording(const QTemporaryDir& dir, const QByteArray& guan, const QByteArray& list)
{
    const QString path = dir.filePath(QStringLiteral("recording.wav"));
    std::vector<float> samples(12000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.4f * float((i / 7) % 2 == 0 ? 1 : -1);
    apptest::writeWave(path, 250000, 1, samples);
    QByteArray plain = apptest::readBytes(path);
    QByteArray extra;
    for (const auto& [id, payload] : {std::pair {QByteArray("guan"), guan}, {"LIST", list}}) {
        extra.append(id);
        appendU32(extra, uint32_t(payload.size()));
        extra.append(payload);
        if (payload.size() & 1)
            extra.append('\0');
    }
    plain.insert(36, extra); // after "fmt ", before "data"
    QByteArray riffSize;
    appendU32(riffSize, uint32_t(plain.size() - 8));
    plain.replace(4, 4, riffSize);
    apptest::writeBytes(path, plain);
    return path;
}

} // namespace

TEST(SaveOriginal, UnchangedRecordingIsNotRewrittenAndAnEditedOneKeepsItsMetadata)
{
    const QByteArray guan("GUANO|Version:1.0\nMake:Field\nSerial:A17"); // odd length
    QByteArray list("INFO");
    list.append("ICMT");
    appendU32(list, 6);
    list.append("roost", 6);
    QTemporaryDir dir;
    const QString path = writeRecording(dir, guan, list);
    ASSERT_EQ(guan.size() % 2, 1);
    ASSERT_EQ(riffChunks(apptest::readBytes(path)).count("guan"), 1u);
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const QByteArray original = apptest::readBytes(path);

    SoundDocController controller;
    QString error;
    SoundDocument* doc = controller.openDocument(path, &error);
    ASSERT_NE(doc, nullptr) << error.toStdString();
    auto* menu = doc->window()->findChild<MainMenu*>();
    ASSERT_NE(menu, nullptr);
    apptest::waitForLoad(*doc);

    // Opened and unchanged: Save is off, and Ctrl+S leaves the file alone.
    menu->validate();
    EXPECT_FALSE(doc->canPerform(SoundDocument::Command::Save));
    EXPECT_FALSE(menu->action(MainMenu::Command::Save)->isEnabled());
    EXPECT_TRUE(menu->action(MainMenu::Command::SaveAs)->isEnabled());
    QTest::keyClick(doc->window(), Qt::Key_S, Qt::ControlModifier);
    menu->action(MainMenu::Command::Save)->trigger();
    apptest::wait(20); // nothing is written: a save would have started by now
    EXPECT_EQ(apptest::readBytes(path), original);
    EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());

    // An edit turns Save on; saving writes the new samples and carries both chunks over.
    SoundContainer edited = *doc->soundSnapshot();
    SoundContainer::Samples samples = edited.copySoundData();
    for (float& v : samples)
        v *= 0.5f;
    edited.setSoundData(std::move(samples));
    doc->replaceSound(std::move(edited));
    menu->validate();
    EXPECT_TRUE(doc->canPerform(SoundDocument::Command::Save));
    EXPECT_TRUE(menu->action(MainMenu::Command::Save)->isEnabled());
    QTest::keyClick(doc->window(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(doc->isEdited());
    EXPECT_FALSE(doc->canPerform(SoundDocument::Command::Save));

    const QByteArray saved = apptest::readBytes(path);
    EXPECT_NE(saved, original);
    const auto chunks = riffChunks(saved);
    ASSERT_EQ(chunks.count("guan"), 1u);
    ASSERT_EQ(chunks.count("LIST"), 1u);
    EXPECT_EQ(chunks.at("guan"), guan);
    EXPECT_EQ(chunks.at("LIST"), list);
    // The samples are the edited ones.
    ASSERT_EQ(chunks.count("data"), 1u);
    EXPECT_EQ(chunks.at("data").size(), 24000);
    const auto firstSample = int16_t(
        uint16_t(uint8_t(chunks.at("data")[0])) | uint16_t(uint8_t(chunks.at("data")[1]) << 8));
    EXPECT_NEAR(firstSample, 0.2 * 32767, 2);

    // Save As to another file of the same type takes the chunks along too.
    const QString copy = dir.filePath(QStringLiteral("copy.wav"));
    ASSERT_TRUE(doc->saveToFile(copy, doc->fileType(), &error)) << error.toStdString();
    const auto copied = riffChunks(apptest::readBytes(copy));
    EXPECT_EQ(copied.count("guan") ? copied.at("guan") : QByteArray(), guan);
    EXPECT_EQ(copied.count("LIST") ? copied.at("LIST") : QByteArray(), list);
    QPointer<SoundDocument> closing(doc);
    doc->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 10000));
}

TEST(SaveOriginal, SaveIsOnForASoundWithoutAFileAndAfterAnEdit)
{
    SoundDocController controller;
    SoundDocument* untitled = controller.newDocument();
    ASSERT_NE(untitled, nullptr);
    // Nothing is on disk yet: Save is how the sound gets a file.
    EXPECT_TRUE(untitled->canPerform(SoundDocument::Command::Save));
    EXPECT_TRUE(untitled->canPerform(SoundDocument::Command::SaveAs));
    QPointer<SoundDocument> closing(untitled);
    untitled->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 10000));
}
