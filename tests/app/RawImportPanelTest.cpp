// The raw-import panel and the import it starts.
#include "AppTestSupport.h"

#include "app/RawImportPanel.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// A stand-in for the sound subsystem's raw import: 16-bit mono little-endian samples.
std::variant<SoundContainer, QString> importMono16(const QVariantMap& settings, QVariantMap* seen)
{
    *seen = settings;
    // The settings are copied out before the file is opened, so a test can inspect them even when
    // the import fails.
    QFile f(settings.value(QStringLiteral("fileToImport")).toString());
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("Error creating document");
    const QByteArray bytes = f.readAll();
    // Two bytes make one sample: the 4000 bytes used below give 2000 samples. An empty file gives
    // an empty container and no error, so its refusal has to come from the caller.
    std::vector<float> samples(size_t(bytes.size() / 2));
    SoundContainer::convertInt16Samples(
        bytes.constData(), bytes.size(), samples.data(), int64_t(samples.size()));
    return SoundContainer(
        std::move(samples), settings.value(QStringLiteral("sampleRate")).toDouble());
}
// The raw reader replaced by a 16-bit mono stub for the test's lifetime, and a file of `bytes`.
struct StubbedImport {
    apptest::ScopedSoundOperations keep;
    QVariantMap seen;
    QTemporaryDir dir;
    QString path;
    explicit StubbedImport(const QByteArray& bytes)
    {
        // The function keeps a pointer to this object, so the stub must stay where it is and
        // outlive every import. The tests declare it before the controller, which is therefore
        // destroyed first.
        soundOperations().rawImport
            = [this](const QVariantMap& s) { return importMono16(s, &seen); };
        path = dir.path() + QStringLiteral("/dump.bin");
        apptest::writeBytes(path, bytes);
    }
};

} // namespace

TEST(RawImportPanel, InterleaveBoxOnlyForTwoChannels)
{
    RawImportPanel panel;
    panel.channelPopup()->setCurrentIndex(0);
    EXPECT_FALSE(panel.channelsInterlaved()->isEnabled());
    // Entries are chosen by their text, not by position. findText gives -1 for a missing one,
    // which would select nothing and fail the check that follows.
    panel.channelPopup()->setCurrentIndex(panel.channelPopup()->findText(QStringLiteral("Stereo")));
    EXPECT_TRUE(panel.channelsInterlaved()->isEnabled());
}

TEST(RawImportPanel, BuildsTheFiveEntryDictionary)
{
    RawImportPanel panel;
    // The result is empty until a file is set, so it may be dereferenced only after setImportFile.
    EXPECT_FALSE(panel.settingsDictionary()); // no file chosen yet
    panel.samplerateField()->setText(QStringLiteral("384000"));
    panel.sampleFormatPopup()->setCurrentIndex(
        panel.sampleFormatPopup()->findText(QStringLiteral("16-bit PPC")));
    panel.channelPopup()->setCurrentIndex(panel.channelPopup()->findText(QStringLiteral("Stereo")));
    panel.channelsInterlaved()->setChecked(false);
    panel.setImportFile(QStringLiteral("/data/rec.bin"));
    const QVariantMap d = *panel.settingsDictionary();
    EXPECT_EQ(d.size(), 5);
    // The rate is handed on as the typed text. Whether it is a usable number is decided when the
    // import starts.
    EXPECT_EQ(d.value(QStringLiteral("sampleRate")), QStringLiteral("384000"));
    EXPECT_EQ(d.value(QStringLiteral("sampleFormat")), QStringLiteral("16-bit PPC"));
    EXPECT_EQ(d.value(QStringLiteral("channelLayout")), QStringLiteral("Stereo"));
    // An unticked box gives the word "non", not an empty or missing entry, so the dictionary keeps
    // its five entries either way.
    EXPECT_EQ(d.value(QStringLiteral("interleaved")), QStringLiteral("non"));
    EXPECT_EQ(d.value(QStringLiteral("fileToImport")), QStringLiteral("/data/rec.bin"));
    panel.channelsInterlaved()->setChecked(true);
    EXPECT_EQ(panel.settingsDictionary()->value(QStringLiteral("interleaved")),
        QStringLiteral("interleaved"));
    EXPECT_EQ(panel.sampleFormatPopup()->count(), 4);
}

TEST(RawImportPanel, ImportOpensOneDocumentAndClosesThePanel)
{
    // Both bytes of a sample are equal, so each one is 0x1010, or 4112, in either byte order.
    StubbedImport stub(QByteArray(4000, '\x10'));
    const QString& path = stub.path;
    const QVariantMap& seen = stub.seen;

    SoundDocController controller;
    EXPECT_TRUE(SoundDocController::canImportRaw());
    controller.startRawImport();
    RawImportPanel* panel = controller.rawImportPanel();
    EXPECT_TRUE(panel->isVisible());
    panel->samplerateField()->setText(QStringLiteral("250000"));
    panel->setImportFile(path);
    // The import returns the finished document, so its samples and window can be checked at once
    // without waiting for a load.
    SoundDocument* doc = controller.importRawFile();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(seen.value(QStringLiteral("fileToImport")), path);
    EXPECT_EQ(controller.documents().size(), 1);
    EXPECT_EQ(doc->mySoundContainer()->sampleCount(), 2000);
    EXPECT_TRUE(doc->window()->isVisible());
    EXPECT_FALSE(panel->isVisible());
}

TEST(RawImportPanel, AnEmptyFileIsRefusedWithItsMessage)
{
    StubbedImport stub {QByteArray()};
    const QString& path = stub.path;
    SoundDocController controller;
    controller.startRawImport();
    controller.rawImportPanel()->setImportFile(path);
    // Arranged before the import, because the message box blocks importRawFile until it is
    // answered.
    auto shown = apptest::answerNextMessageBox(QMessageBox::Ok);
    EXPECT_EQ(controller.importRawFile(), nullptr);
    EXPECT_EQ(*shown, QStringLiteral("Error creating document"));
    EXPECT_TRUE(controller.documents().isEmpty());
    // Here the panel closes, unlike after a refused rate: a corrected entry would not help with an
    // empty file.
    EXPECT_FALSE(controller.rawImportPanel()->isVisible());
}

TEST(RawImportPanel, RatesOutsideOneHertzToTenMegahertzAreRefused)
{
    StubbedImport stub(QByteArray(4000, '\x10'));
    const QString& path = stub.path;
    SoundDocController controller;
    struct Case {
        const char* text;
        bool accepted;
    };
    // The limits are tested from both sides: 10000000 passes and 10000001 does not, 1 passes and 0
    // does not. A fraction is refused even within the range, while spaces around the number are
    // ignored.
    const Case cases[] = {{"abc", false}, {"0", false}, {"", false}, {"-5", false},
        {"99999999999", false}, {"10000001", false}, {"384000.5", false}, {"1", true},
        {"10000000", true}, {" 384000 ", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Needed on every pass, since an accepted import has closed the panel.
        controller.startRawImport();
        RawImportPanel* panel = controller.rawImportPanel();
        panel->samplerateField()->setText(QString::fromLatin1(c.text));
        panel->setImportFile(path);
        const qsizetype before = controller.documents().size();
        // Stays null for an accepted rate, where no message is expected, so it is read only in the
        // refused cases.
        std::shared_ptr<QString> shown;
        if (!c.accepted)
            shown = apptest::answerNextMessageBox(QMessageBox::Ok);
        SoundDocument* doc = controller.importRawFile();
        EXPECT_EQ(doc != nullptr, c.accepted);
        EXPECT_EQ(controller.documents().size(), before + (c.accepted ? 1 : 0));
        if (!c.accepted) {
            EXPECT_TRUE(shown->contains(QStringLiteral("10 000 000"))) << shown->toStdString();
            EXPECT_TRUE(panel->isVisible()) << "the panel stays for a corrected rate";
        }
        // Closes the document of an accepted rate, so that documents do not pile up from case to
        // case.
        if (doc)
            apptest::closeAndWait(doc);
    }
}

TEST(RawImportPanel, WithoutTheRawReaderTheCommandIsDisabled)
{
    apptest::ScopedSoundOperations keep;
    // canImportRaw is static and needs no controller: it depends on this shared table of
    // operations, which the object above puts back when the test ends.
    soundOperations().rawImport = nullptr;
    EXPECT_FALSE(SoundDocController::canImportRaw());
}
