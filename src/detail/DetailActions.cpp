/*
 * Tells the sound document how to make and refresh four kinds of child window, and adds two
 * analysis commands that need calls in the document. Each window is registered under its kind with
 * a factory and with callbacks that receive it as the base class, cast it back with qobject_cast
 * and do nothing if the type differs. The commands work from the document alone: one asks it for
 * the distance plot by identifier, the other goes through DetailStripLayers::of().
 */
#include "detail/DetailActions.h"

#include "app/DocumentActions.h"
#include "app/ChildWindowIds.h"
#include "app/SoundDocument.h"
#include "detail/DistancePlotController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSpectrumWindow.h"
#include "detail/QZWaveStats.h"
#include "detail/DetailStripLayers.h"

#include <QCoreApplication>

namespace detailactions {

namespace {
namespace Kind = childwindows;

SoundDocumentModels* source(SoundDocument& doc)
{
    return &doc.models();
}

// The detail sonagram renders the document's selection, the whole sound without a start.
void renderSelection(QZSubWindowController& window, SoundDocument& doc)
{
    auto* sonagram = qobject_cast<QZSonagramWindow*>(&window);
    const auto size = doc.selectionSize();
    // A missing or zero size ends here without touching the window. A size without a start counts
    // from 0, so a size of 48000 gives renderSonagram(0, 48000).
    if (!sonagram || !size || *size == 0)
        return;
    sonagram->renderSonagram(doc.selectionStart().value_or(0), *size);
}

void registerSonagram()
{
    SoundDocument::registerChildWindow(
        Kind::Sonagram,
        [](SoundDocument& doc) -> QZSubWindowController* {
            // The window is the receiver of the connection, so Qt drops it when the window is
            // destroyed. The signal's arguments go straight to renderSonagram(), past the size
            // check in renderSelection().
            auto* window = new QZSonagramWindow(source(doc), nullptr, doc.window());
            // A selection that came to rest renders again in the open window.
            QObject::connect(&doc, &SoundDocument::detailSonagramRefreshRequested, window,
                &QZSonagramWindow::renderSonagram);
            return window;
        },
        {}, renderSelection,
        [](QZSubWindowController& window, SoundDocument& doc) {
            // showWindow() comes before the size check, so it is called even when there is nothing
            // to render.
            if (auto* sonagram = qobject_cast<QZSonagramWindow*>(&window))
                sonagram->showWindow();
            renderSelection(window, doc);
        });
}

void registerSpectrum()
{
    auto update = [](QZSubWindowController& window, SoundDocument&) {
        if (auto* spectrum = qobject_cast<QZSpectrumWindow*>(&window))
            spectrum->updateSpectrum();
    };
    SoundDocument::registerChildWindow(
        Kind::Spectrum,
        [](SoundDocument& doc) -> QZSubWindowController* {
            return new QZSpectrumWindow(source(doc), doc.window());
        },
        {}, update,
        [update](QZSubWindowController& window, SoundDocument& doc) {
            if (auto* spectrum = qobject_cast<QZSpectrumWindow*>(&window))
                spectrum->showWindow();
            update(window, doc);
        });
}

void registerWaveStats()
{
    // Serves as both callbacks; unlike the sonagram and the spectrum, nothing here calls
    // showWindow().
    auto measure = [](QZSubWindowController& window, SoundDocument&) {
        if (auto* stats = qobject_cast<QZWaveStats*>(&window))
            stats->updateStats();
    };
    SoundDocument::registerChildWindow(
        Kind::WaveStats,
        [](SoundDocument& doc) -> QZSubWindowController* {
            return new QZWaveStats(source(doc), doc.window());
        },
        {}, measure, measure);
}

void registerDistancePlot()
{
    // Also used for both callbacks. The hasCalls() condition below is repeated at the menu
    // command, so a change to one has to be made to the other.
    auto compute = [](QZSubWindowController& window, SoundDocument&) {
        if (auto* plot = qobject_cast<DistancePlotController*>(&window))
            plot->computeCallLevels();
    };
    SoundDocument::registerChildWindow(
        detailwindows::DistancePlot,
        [](SoundDocument& doc) -> QZSubWindowController* {
            // A window of its own, not kept above the sound window.
            return new DistancePlotController(source(doc));
        },
        [](const SoundDocument& doc) { return doc.hasCalls(); }, compute, compute);
}
} // namespace

void registerDetailActions()
{
    registerSonagram();
    registerSpectrum();
    registerWaveStats();
    registerDistancePlot();
    // The floating spectrum and the distance bars stand in every document's window.
    SoundDocument::registerWindowAttachment(
        QStringLiteral("DetailStripLayers"), [](SoundDocument& doc) { DetailStripLayers::of(doc); });

    // The titles are translated while registering, so a translator has to be installed before this
    // runs; one installed later does not change these strings.
    auto tr = [](const char* text) { return QCoreApplication::translate("DetailActions", text); };
    auto hasCalls = [](const SoundDocument& doc) { return doc.hasCalls(); };
    documentactions::add(
        {QStringLiteral("DistancePlot"), QStringLiteral("Analysis"), tr("Distance Plot"), {},
            [](SoundDocument& doc) { doc.showChildWindow(detailwindows::DistancePlot); }, hasCalls, true});
    documentactions::add({QStringLiteral("InWindowDistances"), QStringLiteral("Analysis"),
        tr("Distances in Window"), {},
        [](SoundDocument& doc) { DetailStripLayers::of(doc).showInWindowDistances(); },
        hasCalls, false});
}

} // namespace detailactions
