/*
 * Ties one set of overview strips to one sound document by signal connections made in the
 * constructor, then applies the settings once. Selection, strip width, envelope and call changes
 * run from the document side to the panel or its two controllers. One signal runs the other way:
 * the panel asks for a render of the visible part, and the document's image comes back to the
 * sonagram controller. A finished overview render ends in showOverviewImage, which starts such a
 * request.
 */
#include "app/overview/SoundStripsBinding.h"

#include "app/SoundDocument.h"
#include "app/overview/OverviewSettings.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "framework/OverviewScrollArea.h"
#include "sound/ColorMaps.h"
#include "sound/SettingsStore.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// The panel is the QObject parent, so the binding is deleted with it and the connections that have
// either as context end then.
SoundStripsBinding::SoundStripsBinding(
    SoundDocument& document, SoundOverviewPanel* panel, bool primary)
    : QObject(panel)
    , m_document(&document)
    , m_panel(panel)
{
    panel->setDocument(&document);
    SoundViewState& state = document.viewState();
    QZSonaOverviewController* sona = panel->sonaOverviewController();
    QZWaveOverviewController* wave = panel->waveOverviewController();

    // Start and size travel in separate signals, so a strip can for a moment pair a new start with
    // the old size. An empty optional is passed on like a value.
    connect(&state, &SoundViewState::selectionStartChanged, this,
        [sona, wave](std::optional<int64_t> start) {
            sona->setSelectionStart(start);
            wave->setSelectionStart(start);
        });
    connect(&state, &SoundViewState::selectionSizeChanged, this,
        [sona, wave](std::optional<int64_t> size) {
            sona->setSelectionSize(size);
            wave->setSelectionSize(size);
        });
    connect(&state, &SoundViewState::selectionDragChanged, this, [panel](bool dragging) {
        if (dragging)
            panel->removeCursorLines();
    });
    connect(&state, &SoundViewState::stripWidthChanged, panel, [panel](double width) {
        // Infinite, NaN and negative widths become 0. The finiteness test is needed as well as the
        // maximum, because std::max(NaN, 0.0) returns NaN.
        panel->setStripWidth(std::isfinite(width) ? std::max(width, 0.0) : 0.0);
    });
    connect(&state, &SoundViewState::maxNormalizationChanged, wave,
        &QZWaveOverviewController::updateMagnification);
    connect(&document, &SoundDocument::waveformRedrawRequested, wave,
        &QZWaveOverviewController::updateMagnification);
    connect(&document, &SoundDocument::waveEnvelopeChanged, wave,
        &QZWaveOverviewController::updateMagnification);
    connect(&document, &SoundDocument::waveEnvelopeComputingChanged, panel,
        &SoundOverviewPanel::setEnvelopeBusy);

    // The call marks: redrawn on the next turn, as every redraw of the call views is.
    connect(&document.callsModel(), &SoundCallsModel::callsChanged, this, [this]() {
        QPointer<SoundOverviewPanel> p(m_panel);
        // Each callsChanged queues its own redraw; several in one turn are not merged.
        QTimer::singleShot(0, this, [p]() {
            if (p)
                p->sonaOverviewController()->redrawCalls();
        });
    });

    connect(&document, &SoundDocument::overviewRenderStarted, panel,
        [panel]() { panel->setOverviewBusy(true); });
    connect(&document, &SoundDocument::overviewImageReady, this,
        &SoundStripsBinding::showOverviewImage);
    connect(&document, &SoundDocument::visiblePartImageReady, sona,
        &QZSonaOverviewController::showDetailImage);
    connect(&document, &SoundDocument::visiblePartDropped, sona,
        &QZSonaOverviewController::removeDetailLayer);
    connect(&document, &SoundDocument::frequencyAxisChanged, sona,
        &QZSonaOverviewController::rebuildFrequencyAxis);
    connect(&document, &SoundDocument::zoomApplied, panel, [panel, sona]() {
        // Scrolling goes first, so that the render is requested after the strips have moved to the
        // selection.
        panel->scrollToSelection();
        sona->requestVisiblePartRender();
    });
    connect(&document, &SoundDocument::scrollToSelectionRequested, panel, [panel]() {
        QPointer<SoundOverviewPanel> p(panel);
        // Unlike zoomApplied, this scroll waits until control is back in the event loop.
        QTimer::singleShot(0, panel, [p]() {
            if (p)
                p->scrollToSelection();
        });
    });
    connect(&document, &SoundDocument::overviewSettingsChanged, this,
        &SoundStripsBinding::applySettings);
    connect(panel, &SoundOverviewPanel::renderVisiblePartRequested, &document,
        &SoundDocument::renderVisiblePart);

    if (primary) {
        // The document may outlive its window by a moment: the sources check that it is there.
        QPointer<SoundOverviewPanel> weakPanel(panel);
        QPointer<SoundViewState> weakState(&state);
        state.setViewportSource([weakPanel, weakState]() {
            // With the panel gone the viewport starts at 0 and takes its width from the state, or
            // is 0 wide if the state is gone too.
            if (!weakPanel)
                return SoundViewState::Viewport {0.0, weakState ? weakState->baseWidth() : 0.0};
            return SoundViewState::Viewport {
                weakPanel->waveScrollArea()->scrollX(), weakPanel->baseWidth()};
        });
    }
    // The signal reports later changes only, so the first settings are applied here.
    applySettings();
}

void SoundStripsBinding::applySettings()
{
    OverviewSettings settings = readOverviewSettings(SettingsStore::standard());
    try {
        settings.selectionColorMap = colormaps::image(QStringLiteral("SonaBright"));
    } catch (const std::runtime_error& e) {
        // Without the map the strip colours the selection with its built-in gradient.
        qWarning("%s", e.what());
    }
    m_panel->applySettings(settings);
}

void SoundStripsBinding::showOverviewImage(const QImage& image, bool layout)
{
    // A null image leaves the strip's picture and height as they are. With `layout` set, the
    // height is changed before the image is shown: an image 300 pixels high makes the strip 300
    // points high.
    if (!image.isNull()) {
        if (layout)
            m_panel->setSonaHeight(image.height());
        m_panel->sonaOverviewController()->showOverviewImage(image);
    }
    // Done for a null image too, or the indicator switched on at overviewRenderStarted would stay
    // on.
    m_panel->setOverviewBusy(false);
    m_panel->sonaOverviewController()->requestVisiblePartRender();
}
