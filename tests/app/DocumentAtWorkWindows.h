#pragma once
// The sweeps recording open in its window with the windows a call or a selection is chosen in,
// for the tests of choices made in other windows while the document works: the keys a user presses
// in a shown window, and what a run leaves (sound, calls, clipboard, selection) to compare a held
// run with an idle copy's.
#include "ChildWindowKinds.h"
#include "DocumentAtWorkSupport.h"

#include "calls/ClipboardPayload.h"
#include "framework/QZSubWindowController.h"
#include "inspect/CallListPopover.h"
#include "inspect/InspectActions.h"
#include "tools/core/QZPastedSound.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

#include <algorithm>

namespace atwork {

// The sweeps, on the left of a stereo recording with louder noise on the right for the channel
// case, open in their window; every edit runs in the background. `callsFile`, when given, lies
// beside the recording and is read when it opens.
struct Shown {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("sweeps.wav"));
    SoundDocController controller;
    QPointer<SoundDocument> doc;
    apptest::ScopedSoundOperations restored;

    explicit Shown(bool stereo, const QByteArray& callsFile = {})
    {
        childtest::registerAllCommands();
        soundediting::registerEditActions();
        SettingsStore::standard().setValue(keyString(DefaultsKey::CoreMLPrelimWarning), true);
        std::vector<float> samples = sweeps();
        if (stereo) {
            const std::vector<float> right = testsupport::noise(kSamples, 0.05f, 7);
            std::vector<float> interleaved;
            interleaved.reserve(size_t(2 * kSamples));
            for (size_t i = 0; i < samples.size(); ++i)
                interleaved.insert(interleaved.end(), {samples[i], right[i]});
            samples = std::move(interleaved);
        }
        apptest::writeWave(path, kRate, stereo ? 2 : 1, samples);
        if (!callsFile.isEmpty())
            testsupport::writeBytes(dir.filePath(QStringLiteral("sweeps.qzCalls")), callsFile);
        doc = openWithBackgroundEdits(controller, path);
        if (doc && !callsFile.isEmpty())
            EXPECT_TRUE(QTest::qWaitFor([&] { return doc->models().callCount() > 0; }, 10000))
                << "the calls file beside the recording was not read";
    }
    ~Shown() { closeDiscarding(doc); }
    void waitUntilIdle()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !doc || !doc->isWorking(); }, 60000));
    }
    void select(int64_t start, int64_t size)
    {
        doc->setSelectedCall(std::nullopt);
        doc->setSelectionStart(start);
        doc->setSelectionSize(size);
    }
    QWidget* child(ChildWindowId kind) const { return doc->childWindow(kind); }
};

// Presses `key` where a user's key goes: the keyboard focus of the shown `window`.
inline void press(QWidget& window, const QKeySequence& key)
{
    QWidget* focus = apptest::keyboardFocus(window);
    ASSERT_NE(focus, nullptr) << "the window took no keys";
    QTest::keySequence(focus, key);
    apptest::processQueued();
}

// Analysis ▸ Call list, then its Detach button: the list in a window of its own.
inline void showDetachedCallList(SoundDocument& doc)
{
    inspectactions::showCallList(doc);
    CallListPopover* list = inspectactions::callListOf(doc);
    ASSERT_NE(list, nullptr);
    for (QPushButton* b : list->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Detach"))
            QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(list->isDetached());
}

// What a run leaves.
struct Outcome {
    SoundContainer sound;
    std::vector<Range> calls;
    QByteArray clipboard;
    std::optional<int> selectedCall;
    std::optional<int64_t> selectionStart;
    std::optional<int64_t> selectionSize;
    int channel = 0;
};

inline Outcome outcomeOf(const Shown& s)
{
    return {*s.doc->mySoundContainer(),
        rangesOf(s.doc->callMeasures().value_or(std::vector<CallMeasurements>())),
        clipboardpayload::read(QGuiApplication::clipboard(), QZPastedSound::pasteboardType())
            .value_or(QByteArray()),
        s.doc->selectedCall(), s.doc->selectionStart(), s.doc->selectionSize(),
        s.doc->mySoundContainer()->activeChannel()};
}

inline bool sameSamples(const SoundContainer& a, const SoundContainer& b)
{
    if (a.sampleCount() != b.sampleCount() || a.channelCount() != b.channelCount())
        return false;
    for (int c = 0; c < a.channelCount(); ++c)
        if (!std::equal(a.channel(c).begin(), a.channel(c).end(), b.channel(c).begin()))
            return false;
    return true;
}

// The noise the clipboard holds before each run, so that a copy that copied nothing shows.
inline void putNoiseOnClipboard()
{
    QZPastedSound pasted;
    pasted.sizeSamples = 2500;
    pasted.soundData = testsupport::noise(2500, 0.002f, 41);
    ASSERT_TRUE(pasted.writeToClipboard(QGuiApplication::clipboard()));
}

// The held run against the idle copy's.
inline void expectSame(const Outcome& got, const Outcome& expected)
{
    EXPECT_TRUE(sameSamples(got.sound, expected.sound)) << "the sound differs";
    EXPECT_TRUE(got.calls == expected.calls) << "the calls differ";
    EXPECT_TRUE(got.clipboard == expected.clipboard) << "the clipboard differs";
    EXPECT_EQ(got.selectedCall, expected.selectedCall);
    EXPECT_EQ(got.selectionStart, expected.selectionStart);
    EXPECT_EQ(got.selectionSize, expected.selectionSize);
    EXPECT_EQ(got.channel, expected.channel);
}

} // namespace atwork
