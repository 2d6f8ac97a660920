/*
 * Fills the document's registries at start-up: a factory and a refresh callback for the samples
 * window, three menu commands and the opener of the tutorials. The lambdas run later on the
 * document handed to them, so no document has to exist yet. Titles are translated once, here, so a
 * translator installed afterwards does not change them.
 */
#include "app/AppViews.h"

#include "app/DocumentActions.h"
#include "app/SamplesViewer.h"
#include "app/ChildWindowIds.h"
#include "app/SoundDocument.h"
#include "app/VideoTutorialsPlayer.h"

#include <QCoreApplication>

namespace appviews {

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("AppViews", text);
}
} // namespace

void registerAppViews()
{
    SoundDocument::registerChildWindow(
        childwindows::SampleViewer,
        [](SoundDocument& doc) -> QZSubWindowController* {
            return new SamplesViewer(doc, doc.window());
        },
        {},
        [](QZSubWindowController& window, SoundDocument&) {
            // The callback receives the base class; a window of another class is left alone.
            if (auto* viewer = qobject_cast<SamplesViewer*>(&window))
                viewer->updateData();
        });

    documentactions::add(
        {QStringLiteral("DisplaySettings"), QStringLiteral("View"), tr("Display Settings…"), {},
            [](SoundDocument& doc) { doc.showSettingsPopover(); }, {}, true});
    documentactions::add(
        {QStringLiteral("ChangeSamplerate"), QStringLiteral("View"), tr("Change Sample Rate…"), {},
            [](SoundDocument& doc) {
                if (const SoundContainer* sound = doc.mySoundContainer())
                    doc.changeSamplerateSettings(sound->header().samplerate);
            },
            {}});
    // The last value is separatorBefore; waitsItsTurn stays false, so this command is not among
    // the keys an edit's sheet passes on.
    documentactions::add({QStringLiteral("CutIntervals"), QStringLiteral("Edit"),
        tr("Cut Intervals Between Calls"), {}, [](SoundDocument& doc) { doc.cutIntervals(); },
        [](const SoundDocument& doc) {
            return doc.canPerform(SoundDocument::Command::CutIntervals);
        },
        true});
    documentactions::setAppHandler(
        documentactions::AppCommand::ShowTutorials, [] { VideoTutorialsPlayer::showTutorials(); });
}

} // namespace appviews
