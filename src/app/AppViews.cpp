#include "app/AppViews.h"

#include "app/SamplesViewer.h"
#include "app/SoundDocument.h"

namespace appviews {

void registerAppViews()
{
    SoundDocument::registerChildWindow(
        SoundDocument::ChildKind::SampleViewer,
        [](SoundDocument& doc) -> QZSubWindowController* { return new SamplesViewer(doc, doc.window()); }, {},
        [](QZSubWindowController& window, SoundDocument&) {
            if (auto* viewer = qobject_cast<SamplesViewer*>(&window))
                viewer->updateData();
        });
}

} // namespace appviews
