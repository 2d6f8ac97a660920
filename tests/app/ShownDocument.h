#pragma once
// A document controller with one shown sound document whose window has been laid out and drawn,
// for the tests of the sound window's commands.
#include "AppTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"

#include <optional>

namespace apptest {

struct ShownDocument {
    SoundDocController controller;
    SoundDocument* doc = nullptr;

    explicit ShownDocument(std::optional<SoundContainer> sound = std::nullopt)
    {
        doc = controller.newDocument();
        if (sound) {
            doc->replaceSound(std::move(*sound));
            doc->setEdited(false);
        }
        waitForLoad(*doc); // layout, then the controls and the settings observation 0.1 s later
        waitForStrips(*doc);
    }
    SoundWindowController& window() { return *doc->windowController(); }
    const audioHeader& header() { return doc->mySoundContainer()->header(); }
};

} // namespace apptest
