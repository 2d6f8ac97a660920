// Calls files nested thousands deep or referring to one call millions of times: opened as a calls
// document, found beside a sound, or pasted, they are refused with the file's name and the reason,
// and the program goes on. Sound files that hold less than their headers state (a FLAC cut short,
// an RF64 file whose "ds64" chunk claims a terabyte) open with a warning that names them.
#include "AppTestSupport.h"

#include "app/SoundDocument.h"
#include "calls/QZPastedCalls.h"
#include "calls/ui/QZCallsDocument.h"

#include "fuzz/tools/HostilePlists.h"

#include <QTest>

#include <gtest/gtest.h>
#include <sndfile.h>

namespace {

struct Hostile {
    const char* name;
    QByteArray bytes;
    const char* reason;
};

std::vector<Hostile> hostileLists()
{
    return {
        {"binary, 30 000 deep", hostileplists::nested(30000), "nests too deeply"},
        {"XML, 30 000 deep", hostileplists::nestedXml(30000), "nests too deeply"},
        {"2 000 000 references to one call", hostileplists::referenceBomb(2'000'000),
            "expand to more than"},
    };
}

// One second of noise at 192 kHz, mono, written by libsndfile as `format` (in blocks: its FLAC
// writer takes only part of one large call).
QByteArray oneSecond(const QTemporaryDir& dir, int format)
{
    const QString path = dir.filePath(QStringLiteral("scratch"));
    SF_INFO info {};
    info.samplerate = 192000;
    info.channels = 1;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return {};
    std::vector<float> samples = testsupport::noise(192000, 0.2f, 3);
    for (size_t at = 0; at < samples.size(); at += 4096) {
        const auto n = sf_count_t(std::min<size_t>(4096, samples.size() - at));
        for (sf_count_t k = 0; k < n; ++k)
            samples[at + size_t(k)] = std::clamp(samples[at + size_t(k)], -0.9f, 0.9f);
        sf_writef_float(file, samples.data() + at, n);
    }
    sf_close(file);
    return apptest::readBytes(path);
}

} // namespace

TEST(NothingLostRound4Truncated, SoundsHoldingLessThanTheirHeadersOpenWithAWarningNamingThem)
{
    QTemporaryDir dir;
    const QByteArray flac = oneSecond(dir, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    QByteArray rf64 = oneSecond(dir, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    ASSERT_GT(flac.size(), 30000);
    ASSERT_EQ(rf64.indexOf("ds64"), 12);
    // The ds64 chunk's data size (after its RIFF size) states a terabyte.
    for (int i = 0; i < 8; ++i)
        rf64[28 + i] = char(((uint64_t(1) << 40) >> (8 * i)) & 0xFF);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* claimed;
    } cases[] = {
        {"cut short.flac", flac.left(30000), "of 192000 samples were read."},
        {"lying ds64.wav", rf64, "192000 of 549755813888 samples were read."},
    };
    SoundDocController controller;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = apptest::writeBytes(dir, QString::fromUtf8(c.name), c.bytes);
        auto shown = apptest::answerNextMessageBox(QMessageBox::Ok);
        QString error;
        SoundDocument* doc = apptest::openAndWait(controller, path, &error);
        ASSERT_NE(doc, nullptr) << error.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown->isEmpty(); }, 10000)) << "no warning";
        EXPECT_TRUE(
            shown->startsWith(QStringLiteral("“%1” holds fewer samples than its header claims: ")
                                  .arg(QString::fromUtf8(c.name))))
            << shown->toStdString();
        EXPECT_TRUE(shown->endsWith(QLatin1String(c.claimed))) << shown->toStdString();
        EXPECT_GT(doc->mySoundContainer()->sampleCount(), 0);
    }
}

TEST(NothingLostRound4Plist, HostileCallsFilesAreRefusedByName)
{
    for (const Hostile& h : hostileLists()) {
        SCOPED_TRACE(h.name);
        apptest::NightRecording r(20000, 0.01f, h.bytes);
        {
            QZCallsDocument calls;
            QString error;
            EXPECT_FALSE(calls.readFromFile(r.callsPath, QStringLiteral("qzCalls"), &error));
            EXPECT_TRUE(
                error.startsWith(QStringLiteral("Error reading qzCalls file\n\nThe calls file "
                                                "“night.qzCalls” could not be read: ")))
                << error.toStdString();
            EXPECT_TRUE(error.contains(QLatin1String(h.reason))) << error.toStdString();
        }
        {
            // Beside a sound: the sound opens, and the notice names the calls file.
            apptest::Answers answers({QMessageBox::Ok});
            r.open();
            ASSERT_TRUE(QTest::qWaitFor([&answers] { return !answers.asked.isEmpty(); }, 10000));
            const QString told = answers.asked.value(0) + answers.details.value(0);
            EXPECT_TRUE(told.startsWith(
                QStringLiteral("The calls file “night.qzCalls” could not be read: ")))
                << told.toStdString();
            EXPECT_TRUE(told.contains(QLatin1String(h.reason))) << told.toStdString();
        }
        ASSERT_NE(r.doc, nullptr);
        EXPECT_FALSE(r.doc->callMeasures().has_value());
        EXPECT_EQ(r.callsFile(), h.bytes);
        EXPECT_FALSE(QZPastedCalls::decode(h.bytes));
    }
}
