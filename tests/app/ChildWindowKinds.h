#pragma once
// The child windows a sound document opens, and a shown document with a sound, calls and a
// selection in which every one of them can be opened, for the tests of child windows.
#include "AppTestSupport.h"
#include "ShownDocument.h"

#include "app/AppViews.h"
#include "app/ChildWindowIds.h"
#include "app/SoundDocument.h"
#include "audio/AudioActions.h"
#include "browser/BrowserActions.h"
#include "classify/ClassifyActions.h"
#include "detail/DetailActions.h"
#include "inspect/InspectActions.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"
#include "tools/ToolActions.h"

#include <optional>
#include <vector>

namespace childtest {

struct Kind {
    const char* name;
    ChildWindowId id;
    bool attached; // a child window above the document's; false: a window of its own
};

inline const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> list {
        {"detail sonagram", childwindows::Sonagram, true},
        {"spectrum", childwindows::Spectrum, true},
        {"wave statistics", childwindows::WaveStats, true},
        {"samples viewer", childwindows::SampleViewer, true},
        {"call inspector", childwindows::Inspector, true},
        {"species identification", childwindows::NeuronalSpecies, true},
        {"call overlay", inspectwindows::CallOverlay, true},
        {"distance plot", detailwindows::DistancePlot, false},
    };
    return list;
}

// The commands of every subsystem, as the program registers them at start-up.
inline void registerAllCommands()
{
    appviews::registerAppViews();
    soundtools::registerToolActions();
    browseractions::registerBrowserActions();
    detailactions::registerDetailActions();
    audioactions::registerAudioActions();
    inspectactions::registerInspectActions();
    classifyactions::registerClassifyActions();
}

// Half a second at 500 kHz with two sweeps.
inline std::vector<float> twoSweeps()
{
    std::vector<float> samples = testsupport::noise(250000, 0.003f, 5);
    testsupport::addSweep(samples, 500000, 0.1, 0.004, 80000, 40000, 0.5f);
    testsupport::addSweep(samples, 500000, 0.3, 0.004, 80000, 40000, 0.5f);
    return samples;
}

// The sweeps with two calls and a selection, in their shown window.

struct CallsDocument {
    CallsDocument()
    {
        registerAllCommands();
        // The species window's notice about its models is a window of its own; not asked here.
        SettingsStore::standard().setValue(keyString(DefaultsKey::CoreMLPrelimWarning), true);
        shown.emplace(SoundContainer(twoSweeps(), 500000));
        doc = shown->doc;
        doc->setCallMeasures(std::vector<CallMeasurements> {
            apptest::makeCall(1, 50000), apptest::makeCall(2, 150000)});
        doc->setSelectionStart(50000);
        doc->setSelectionSize(2000);
    }

    std::optional<apptest::ShownDocument> shown;
    SoundDocument* doc = nullptr;
};

} // namespace childtest
