/*
 * Registers how the NeuronalSpecies child window is built, from the document's models and the
 * shipped model source, and two callbacks that forward to updateImage and shownFirst when the
 * window is a NeuronalSpeciesID.
 */
#include "classify/ClassifyActions.h"

#include "app/ChildWindowIds.h"
#include "app/SoundDocument.h"
#include "classify/ui/NeuronalSpeciesID.h"

#include <QPointer>

namespace classifyactions {

void registerClassifyActions()
{
    namespace K = childwindows;
    SoundDocument::registerChildWindow(
        K::NeuronalSpecies,
        [](SoundDocument& document) -> QZSubWindowController* {
            auto* window = new NeuronalSpeciesID(document.models(), speciesid::ModelSource::shipped(), document.window());
            // Qt deletes the window when it closes, so a raw pointer kept beyond that would
            // dangle.
            window->setAttribute(Qt::WA_DeleteOnClose);
            return window;
        },
        {},
        [](QZSubWindowController& window, SoundDocument&) {
            if (auto* species = qobject_cast<NeuronalSpeciesID*>(&window))
                species->updateImage();
        },
        [](QZSubWindowController& window, SoundDocument&) {
            if (auto* species = qobject_cast<NeuronalSpeciesID*>(&window))
                species->shownFirst();
        });
}

} // namespace classifyactions
