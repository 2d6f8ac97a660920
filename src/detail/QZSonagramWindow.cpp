/*
 * Runs the window around one sonagram: it fills and reads the controls, renders a range of the
 * document's sound and hands the picture to its view controller. A control change goes into
 * `m_sonagramSettings` first, and what reacts reads that value. Render requests meet in
 * `startRender`, which copies what the job needs, computes the grey and coloured images in the
 * background and passes them to `showResult`; there the range, FFT parameters and image change
 * together. Colour changes skip that path and only recolour the kept grey image. `followSound`
 * keeps the user markers in step with a sound whose rate, time expansion or length changed.
 */
#include "detail/QZSonagramWindow.h"

#include "detail/DetailDisplayOptions.h"
#include "detail/FloatingControlBar.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagrammView.h"
#include "detail/QZSpectrumWindow.h"
#include "detail/SonagramMarkerList.h"
#include "detail/ValueSlider.h"
#include "detail/core/ColorPipeline.h"
#include "detail/core/DetailSonagramMath.h"
#include "detail/core/SpectrumMath.h"
#include "framework/WindowPlacement.h"
#include "framework/OverviewScrollArea.h"
#include "framework/core/ChildWindowPlacement.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "sound/SonagramSettings.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

QZSonagramWindow::QZSonagramWindow(SoundDocumentModels* source, SettingsStore* settings, QWidget* parent)
    : QZSubWindowController(parent)
    , m_delegate(source)
    , m_settings(settings)
{
    // Read before any control exists, since `showValues` and `bindControls` copy this value into
    // them. `this->` is needed because the constructor's parameter hides the method of the same
    // name.
    m_sonagramSettings = DetailSonagramSettings::read(this->settings());
    auto* central = new QWidget(this);
    m_fftSizePopup = new QComboBox(central);
    m_fftSizePopup->addItems(detailsonagram::fftSizeTitles());
    m_overlapPopup = new QComboBox(central);
    m_overlapPopup->addItems(detailsonagram::overlapTitles());
    m_windowFunctionPopup = new QComboBox(central);
    m_windowFunctionPopup->addItems(windowFunctionTitles());
    m_showMarker = new QCheckBox(tr("Markers"), central);
    // Checked from the start but hidden; `setUserMarkers` shows the box once there is at least one
    // marker.
    m_showMarker->setChecked(true);
    m_showMarker->setVisible(false);
    m_autoSpectrumBox = new QCheckBox(tr("Auto spectrum"), central);
    auto* spectrum = new QPushButton(tr("Spectrum"), central);
    auto* save = new QPushButton(tr("Save Settings"), central);
    auto* saveImage = new QPushButton(tr("Save Image…"), central);
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(tr("FFT"), central));
    controls->addWidget(m_fftSizePopup);
    controls->addWidget(new QLabel(tr("Overlap %"), central));
    controls->addWidget(m_overlapPopup);
    controls->addWidget(m_windowFunctionPopup);
    controls->addWidget(m_showMarker);
    m_markerList = new SonagramMarkerList(this);
    controls->addWidget(m_markerList->menuButton());
    controls->addStretch(1);
    controls->addWidget(m_autoSpectrumBox);
    controls->addWidget(spectrum);
    controls->addWidget(save);
    controls->addWidget(saveImage);

    m_sonaViewCtrl = new QZSonagramViewController(this, this->settings(), central);
    // A child of the whole window's area, so that the bar may reach past a narrow picture and show
    // every control whole.
    m_effectView = new FloatingControlBar(m_sonaViewCtrl->view(), central);
    QHBoxLayout* bar = m_effectView->row();
    bar->addWidget(m_sonaViewCtrl->colorsPopup());
    bar->addWidget(m_sonaViewCtrl->invertCheckbox());
    bar->addWidget(new QLabel(tr("Brightness"), m_effectView));
    bar->addWidget(m_sonaViewCtrl->sliderTop());
    bar->addWidget(new QLabel(tr("Contrast"), m_effectView));
    bar->addWidget(m_sonaViewCtrl->sliderMiddle());
    bar->addWidget(new QLabel(tr("Gamma"), m_effectView));
    bar->addWidget(m_sonaViewCtrl->sliderBottom());
    m_effectView->hide();
    m_displayOptions = new DetailDisplayOptions(this->settings(), central);
    m_displayOptions->showValues(m_sonagramSettings);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(controls);
    layout->addWidget(m_sonaViewCtrl, 1);
    layout->addWidget(m_displayOptions);
    // Room beyond the picture's height stays below the options.
    layout->addStretch(0);
    setCentralWidget(central);
    // A starting size only: the first picture that arrives sets the window's size in `fitToImage`.
    resize(900, 420);

    // Needs the popups as well as the controller's sliders and boxes, so it runs after both have
    // been made.
    bindControls();
    // `activated` comes only from a choice by the user, so setting a popup by code changes the
    // value without rendering. Qt sends `currentIndexChanged` first, so `updateSonagram` already
    // finds the new choice in the value. Picking the same entry again renders again.
    for (QComboBox* popup : {m_fftSizePopup, m_overlapPopup, m_windowFunctionPopup})
        connect(popup, &QComboBox::activated, this, &QZSonagramWindow::updateSonagram);
    connect(m_showMarker, &QCheckBox::toggled, m_sonaViewCtrl, &QZSonagramViewController::updateCallOverlay);
    connect(spectrum, &QPushButton::clicked, this, &QZSonagramWindow::showSpectrum);
    connect(save, &QPushButton::clicked, this, &QZSonagramWindow::saveSettings);
    connect(saveImage, &QPushButton::clicked, this, &QZSonagramWindow::saveImageVisibleImage);
    QZSonagrammView* view = m_sonaViewCtrl->view();
    connect(view, &QZSonagrammView::spectrumRequested, this, &QZSonagramWindow::showSpectrum);
    connect(view, &QZSonagrammView::markerPopoverRequested, m_markerList, &SonagramMarkerList::showMarkerPopover);
    connect(view, &QZSonagrammView::markerFinished, m_markerList, &SonagramMarkerList::beginComment);
    // The step changes the document's selection, and `updateSonagram` then renders whatever that
    // selection has become; the order of the two matters.
    connect(view, &QZSonagrammView::callStepRequested, this, [this](bool forward) {
        if (!m_delegate)
            return;
        if (forward)
            m_delegate->selectNextCall();
        else
            m_delegate->selectPreviousCall();
        updateSonagram();
    });
    connect(&this->settings(), &SettingsStore::valueChanged, this, &QZSonagramWindow::settingChanged);
    auto* copyAction = new QAction(tr("Copy"), this);
    copyAction->setShortcut(QKeySequence::Copy);
    connect(copyAction, &QAction::triggered, this, &QZSonagramWindow::copy);
    auto* pasteAction = new QAction(tr("Paste"), this);
    pasteAction->setShortcut(QKeySequence::Paste);
    connect(pasteAction, &QAction::triggered, this, &QZSonagramWindow::paste);
    auto* removeAction = new QAction(tr("Remove Overlay"), this);
    connect(removeAction, &QAction::triggered, this, &QZSonagramWindow::removeOverlay);
    m_hiresMenuItem = new QAction(tr("High-Resolution Time"), this);
    m_hiresMenuItem->setCheckable(true);
    connect(m_hiresMenuItem, &QAction::triggered, this, &QZSonagramWindow::toggleHiresTime);
    m_contextMenu = new QMenu(this);
    // Adding the actions to the window itself makes their shortcuts work while the context menu is
    // closed; the menu only lists the same actions.
    for (QAction* a : {copyAction, pasteAction, removeAction}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        m_contextMenu->addAction(a);
    }
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_hiresMenuItem);
    // The last item: the blend modes of a pasted piece.
    m_contextMenu->addMenu(new QMenu(tr("Overlay Blending"), m_contextMenu));
    // This method and `checkCompositeFilter` find the submenu as the last item of the context
    // menu. An item added after it would keep both from finding it.
    buildCompositeFilterMenu();
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
        [this, view](const QPoint& at) { m_contextMenu->popup(view->mapToGlobal(at)); });
    // Without a document the window keeps no title of its own and hears of no changes. Changed
    // calls only update the overlay, while a changed sound may need a new render.
    if (m_delegate) {
        setWindowTitle(windowTitleForDocumentDisplayName(m_delegate->displayName()));
        connect(m_delegate, &SoundDocumentModels::callsChanged, m_sonaViewCtrl, &QZSonagramViewController::updateCallOverlay);
        connect(m_delegate, &SoundDocumentModels::soundChanged, this, &QZSonagramWindow::soundChanged);
    }
    // Notes the present state of the sound as the starting point, so that the first later change
    // has something to be measured against. No markers are moved here, as no earlier state is
    // known.
    followSound();
}

// Cancels before waiting, so that the wait is for jobs already told to stop, and does both while
// the window's members still exist.
QZSonagramWindow::~QZSonagramWindow()
{
    m_jobs.cancelAll();
    m_jobs.waitForAll();
    qInfo().noquote() << "Deinit QZSonagramWindow";
}

// A window made without a store of its own uses the standard one, so callers need no null check.
SettingsStore& QZSonagramWindow::settings() const
{
    return m_settings ? *m_settings : SettingsStore::standard();
}

// The order is part of the stored data: the popup's index is kept as `windowType`. New titles can
// be translated freely, but moving one would give saved settings another window function. The FFT
// size and overlap are kept by title instead.
QStringList QZSonagramWindow::windowFunctionTitles()
{
    return {tr("Rectangle"), tr("Hanning"), tr("Hamming"), tr("Bartlett"), tr("Blackman"), tr("Flat top"),
        tr("Seven-term Harris"), tr("Hann-Poisson"), tr("Power of sine")};
}

// Works in two halves. First the controls are set from the value while nothing here is connected,
// so filling them neither writes back nor recolours; then the connections are made. Swapping the
// halves would start a recolouring for each control whose state changes.
void QZSonagramWindow::bindControls()
{
    DetailSonagramSettings& v = m_sonagramSettings;
    // No title, or one the popup doesn't have, gives index -1 and shows an empty popup. The value
    // keeps its title until another entry is chosen.
    auto select = [](QComboBox* popup, const std::optional<QString>& title) {
        popup->setCurrentIndex(title ? popup->findText(*title) : -1);
    };
    select(m_fftSizePopup, v.fftSizeTitle);
    select(m_overlapPopup, v.overlapTitle);
    m_windowFunctionPopup->setCurrentIndex(v.windowType);
    QZSonagramViewController* c = m_sonaViewCtrl;
    c->colorsPopup()->setCurrentIndex(v.colours.colorIndex);
    c->sliderTop()->setFloatValue(v.colours.brightness);
    c->sliderMiddle()->setFloatValue(v.colours.contrast);
    c->sliderBottom()->setFloatValue(v.colours.gamma);
    c->invertCheckbox()->setChecked(v.colours.invert);
    m_autoSpectrumBox->setChecked(v.autoSpectrum);

    // Every change of a control, by the user or by code, lands in the value first; whatever reacts
    // to it reads the value.
    auto title = [](QComboBox* popup) {
        // The counterpart of `select`: an empty popup becomes no title rather than an empty
        // string.
        return popup->currentIndex() < 0 ? std::nullopt : std::optional<QString>(popup->currentText());
    };
    connect(m_fftSizePopup, &QComboBox::currentIndexChanged, this, [this, title] {
        m_sonagramSettings.fftSizeTitle = title(m_fftSizePopup);
    });
    connect(m_overlapPopup, &QComboBox::currentIndexChanged, this, [this, title] {
        m_sonagramSettings.overlapTitle = title(m_overlapPopup);
    });
    connect(m_windowFunctionPopup, &QComboBox::currentIndexChanged, this,
        [this](int index) { m_sonagramSettings.windowType = index; });
    // Makes the slot for one colour control. `change` writes a single field of the colour
    // settings, and only then does `updateFilters` run, so the recolouring sees the new value. The
    // grey image is reused, so moving a slider costs no new FFT.
    auto recolour = [this](auto change) {
        return [this, change](auto control) {
            change(m_sonagramSettings.colours, control);
            m_sonaViewCtrl->updateFilters();
        };
    };
    connect(c->colorsPopup(), &QComboBox::currentIndexChanged, this,
        recolour([](ColorPipelineSettings& p, int index) { p.colorIndex = index; }));
    connect(c->sliderTop(), &ValueSlider::floatValueChanged, this,
        recolour([](ColorPipelineSettings& p, float value) { p.brightness = value; }));
    connect(c->sliderMiddle(), &ValueSlider::floatValueChanged, this,
        recolour([](ColorPipelineSettings& p, float value) { p.contrast = value; }));
    connect(c->sliderBottom(), &ValueSlider::floatValueChanged, this,
        recolour([](ColorPipelineSettings& p, float value) { p.gamma = value; }));
    connect(c->invertCheckbox(), &QCheckBox::toggled, this,
        recolour([](ColorPipelineSettings& p, bool on) { p.invert = on; }));
    // The auto-spectrum box is written back at once; the picture settings wait for "Save Settings".
    connect(m_autoSpectrumBox, &QCheckBox::toggled, this, [this](bool on) {
        // Must be set before `autoSpectrum` is called, which reads it. Switching the box on thus
        // shows the spectrum at once if there is a selection; switching it off leaves an open
        // spectrum window alone.
        m_sonagramSettings.autoSpectrum = on;
        settings().setValue(keyString(DefaultsKey::DetailSonaAutoSpectrum), on);
        autoSpectrum();
    });
}

// Reacts to a change in the store. `refresh` takes the key into the value and tells whether there
// is anything to react to; the options, the blend menu and the controller follow only after that,
// since they read the value.
void QZSonagramWindow::settingChanged(const QString& key)
{
    if (!m_sonagramSettings.refresh(settings(), key))
        return;
    m_displayOptions->showValues(m_sonagramSettings);
    if (key == keyString(DefaultsKey::ExtraSonaOverlayComposite))
        checkCompositeFilter();
    m_sonaViewCtrl->settingChanged(key);
    // These call mark keys need more than a redraw: they start a new render, for which
    // `startRender` reads the `SonagramSettings` from the store afresh.
    if (key == keyString(DefaultsKey::DetailSonaCallColor) || key == keyString(DefaultsKey::DetailSonaCallDotType)
        || key == keyString(DefaultsKey::DetailSonaCallDotSize))
        updateSonagram();
}

// Saves the value, not the state of the picture shown: a newly chosen FFT size is stored even
// while its render is still running or after it has failed.
void QZSonagramWindow::saveSettings()
{
    m_sonagramSettings.savePicture(settings());
}

bool QZSonagramWindow::showMarker() const
{
    return m_showMarker->isChecked();
}

// Takes over the whole list; no list and an empty one both hide the marker box. Hiding doesn't
// uncheck it, so `showMarker` keeps its answer for the next markers. The list is stored first,
// then the table and the view are brought up to date.
void QZSonagramWindow::setUserMarkers(std::optional<std::vector<SonagramMarker>> markers)
{
    m_userMarkers = std::move(markers);
    m_showMarker->setVisible(m_userMarkers && !m_userMarkers->empty());
    if (m_markerList)
        m_markerList->reloadTable();
    m_sonaViewCtrl->redraw();
}

void QZSonagramWindow::appendUserMarker(SonagramMarker marker)
{
    // The new marker is measured in the sound as it is now; so must the others be.
    followSound();
    // Works on a copy and hands it back through `setUserMarkers`, so that the box, the table and
    // the view all follow. A missing list counts as empty.
    auto markers = m_userMarkers.value_or(std::vector<SonagramMarker> {});
    markers.push_back(std::move(marker));
    setUserMarkers(std::move(markers));
}

namespace {
// The three figures by which two states of a sound are compared: sample rate, time expansion and
// length in samples.
markermath::SoundScale scaleOf(const SoundContainer& sound)
{
    const audioHeader& h = sound.header();
    return {h.samplerate, h.timeExpansion, sound.sampleCount()};
}
} // namespace

// Measures the sound against the state last seen, moves the markers by the difference and returns
// the scale for callers with positions of their own. Gives none without a sound, on the first
// call, or when `pointScale` finds none.
std::optional<markermath::PointScale> QZSonagramWindow::followSound()
{
    const auto s = sound();
    if (!s)
        return std::nullopt;
    const markermath::SoundScale now = scaleOf(*s);
    const auto scale = m_soundScale ? markermath::pointScale(*m_soundScale, now) : std::nullopt;
    // Stored even when there is no scale, so that the next call starts from here and a change
    // isn't applied to the markers twice. Without a sound the earlier state stays.
    m_soundScale = now;
    if (scale && m_userMarkers)
        markermath::rescale(*m_userMarkers, *scale);
    return scale;
}

// The markers have been moved once `followSound` returns; what remains is to render the shown
// range at its new place. With a sample scale of 0.5, a range of 4000 samples from 1000 becomes
// 2000 from 500. Does nothing more if no range has been rendered yet.
void QZSonagramWindow::soundChanged()
{
    const auto scale = followSound();
    if (!scale || !m_selectionStartSample || !m_selectionSizeSample)
        return;
    // Converted samples lie at scaled positions; relabelled ones stay where they were.
    renderSonagram(std::llround(double(*m_selectionStartSample) * scale->samples),
        std::llround(double(*m_selectionSizeSample) * scale->samples));
}

QString QZSonagramWindow::overlapTitle() const
{
    return m_sonagramSettings.overlapTitle.value_or(QString());
}

bool QZSonagramWindow::autoSpectrumOn() const
{
    return m_sonagramSettings.autoSpectrum;
}

std::optional<SoundContainer> QZSonagramWindow::sound() const
{
    return m_delegate ? m_delegate->soundSnapshot() : std::nullopt;
}

// Taken from the range of the picture shown, which `showResult` sets, and not from the document's
// selection, which may have moved on.
std::optional<float> QZSonagramWindow::displayStartMs() const
{
    const auto s = sound();
    return s ? detailsonagram::displayMs(m_selectionStartSample, s->header().samplerate, s->header().timeExpansion)
             : std::nullopt;
}

std::optional<float> QZSonagramWindow::displaySizeMs() const
{
    const auto s = sound();
    return s ? detailsonagram::displayMs(m_selectionSizeSample, s->header().samplerate, s->header().timeExpansion)
             : std::nullopt;
}

// The size the shown picture was made with, which can differ from the popup while a render runs or
// after one failed. Before the first picture it is the size the settings give.
int QZSonagramWindow::fftSize() const
{
    return m_curFFTParams ? m_curFFTParams->fftSize : m_sonagramSettings.fftSettings().fftSize;
}

QString QZSonagramWindow::windowTitleForDocumentDisplayName(const QString& displayName) const
{
    return displayName + tr(" - sonagram", "sonagram window title");
}

// Places the window by its stored offset from the document window, which `closeEvent` writes.
void QZSonagramWindow::showWindow()
{
    const QWidget* parent = m_delegate ? m_delegate->documentWindow() : nullptr;
    windowplacement::showBeside(this, parent,
        childplacement::storedOffset(settings(), keyString(DefaultsKey::SonagramWindowRelativePosition)));
}

// The offset is stored while both windows still have their frames in place. The spectrum window
// closes along with this one only when auto spectrum is on; otherwise it stays open.
void QZSonagramWindow::closeEvent(QCloseEvent* event)
{
    if (const QWidget* parent = m_delegate ? m_delegate->documentWindow() : nullptr)
        childplacement::storeOffset(settings(),
            keyString(DefaultsKey::SonagramWindowRelativePosition), parent->frameGeometry(),
            frameGeometry());
    m_jobs.cancelAll();
    emit windowWillClose();
    if (m_sonagramSettings.autoSpectrum && m_delegate)
        if (QZSpectrumWindow* spectrum = QZSpectrumWindow::of(*m_delegate))
            spectrum->close();
    QZSubWindowController::closeEvent(event);
}

// Renders a given range and leaves the view's selection unscaled, unlike `updateSonagram`.
void QZSonagramWindow::renderSonagram(int64_t start, int64_t size)
{
    startRender(start, size, false);
}

// Renders the document's selection. A missing start counts as 0 and a missing size as the whole
// length, so without a selection the full sound is shown. The view's selection is scaled to the
// new picture.
void QZSonagramWindow::updateSonagram()
{
    if (!m_delegate)
        return;
    const auto s = sound();
    if (!s)
        return;
    startRender(m_delegate->selectionStart().value_or(0), m_delegate->selectionSize().value_or(s->sampleCount()), true);
}

// Everything the job needs is gathered here and captured by value, so that the background part
// reads neither the window nor the store. `rescale` is only passed on to `showResult`.
void QZSonagramWindow::startRender(int64_t start, int64_t size, bool rescale)
{
    auto s = sound();
    if (!s)
        return;
    const FFTSettings params = m_sonagramSettings.fftSettings();
    // The range rendered may differ from the one asked for; this one is carried in the result and
    // becomes the window's range. It is worked out before the sound is moved into the job.
    const auto range = detailsonagram::widenRange(start, size, params.fftSize, params.overlap, s->sampleCount());
    const bool hires = m_hiresTime;
    const SonagramSettings sonagramSettings = SonagramSettings::fromStore(settings());
    const auto table = colorpipeline::lookupTable(m_sonagramSettings.colours);
    m_renderJob.start<Result>(
        [sound = std::move(*s), params, range, hires, sonagramSettings, table](const DocumentJobs::CancelFlag& cancel) {
            Result r;
            r.params = params;
            r.start = range.start;
            r.size = range.size;
            // An empty range returns with both images null, so `showResult` leaves the present
            // picture in place.
            if (range.size <= 0)
                return r;
            try {
                r.grey = sound.rangeSonagram(range.start, range.size, params.fftSize, int(params.window), hires,
                    params.overlap, sonagramSettings, &cancel);
                // The colouring step and the window then get one byte per pixel, whatever format
                // the sound delivered.
                if (!r.grey.isNull() && r.grey.format() != QImage::Format_Grayscale8)
                    r.grey = r.grey.convertToFormat(QImage::Format_Grayscale8);
                r.coloured = colorpipeline::apply(r.grey, table, &cancel);
            } catch (const std::bad_alloc&) {
                // Running out of memory, in the transform or in the colouring, ends as a null
                // image instead of an exception leaving the job.
                r.grey = {};
            }
            // Decides whether a missing image is a matter of memory. No grey image counts only if
            // one was due: the active channel has samples and the range is longer than one FFT.
            // With an FFT size of 1024, a range of 1024 samples without an image raises no
            // warning, one of 1025 does. A grey image without its colouring counts too; a
            // cancelled job doesn't.
            r.tooLarge = !cancel && ((r.grey.isNull() && range.size > params.fftSize && !sound.channel(sound.activeChannel()).empty())
                || (!r.grey.isNull() && r.coloured.isNull()));
            return r;
        },
        [this, rescale](Result r) { showResult(std::move(r), rescale); });
}

// Takes the result over whole or not at all, so that the image, its range and its FFT parameters
// belong together. `sonagramRendered` is sent in both cases, so a listener also learns of the end
// of a render that gave no picture.
void QZSonagramWindow::showResult(Result r, bool rescale)
{
    if (r.grey.isNull() || r.coloured.isNull()) {
        // The image still shown keeps its settings and range.
        if (r.tooLarge) {
            auto* box = new QMessageBox(QMessageBox::Warning, tr("The sonagram could not be made."),
                tr("The range is too large for the memory available. Choose a shorter range or a smaller overlap."),
                QMessageBox::Ok, this);
            // `open` returns at once, so the box must delete itself when closed; otherwise it
            // would stay as a child until the window goes.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
        emit sonagramRendered();
        return;
    }
    // Taken before `m_origImage` is replaced: the old size tells whether this is the first picture
    // and gives the factors for the selection.
    const QSize old = m_origImage.isNull() ? QSize() : m_origImage.size();
    m_curFFTParams = r.params;
    m_selectionStartSample = r.start;
    m_selectionSizeSample = r.size;
    m_origImage = r.grey;
    m_sonaViewCtrl->setSonagramImage(r.grey, r.coloured);
    // Only the first picture sizes the window; later ones leave it as the user has it.
    if (old.isEmpty())
        fitToImage(r.grey.size());
    if (rescale) {
        // New size over old: going from 800 to 1600 points wide gives 2.0. The first picture has
        // nothing to compare with and uses 1.0.
        const double xf = old.isEmpty() ? 1.0 : double(r.grey.width()) / old.width();
        const double yf = old.isEmpty() ? 1.0 : double(r.grey.height()) / old.height();
        m_sonaViewCtrl->view()->rescaleSelection(xf, yf);
    }
    // Comes after the new range and picture are in place, as marker positions depend on them.
    m_markerList->updateMarkerPositions(false);
    emit sonagramRendered();
}

// Turns the selection rectangle into a sample range by way of the shown range in milliseconds and
// the view's width. Without a document, selection, sound or rendered range it does nothing.
void QZSonagramWindow::showSpectrum()
{
    if (!m_delegate)
        return;
    const auto& rect = m_sonaViewCtrl->view()->selectionRect();
    const auto s = sound();
    const auto startMs = displayStartMs();
    const auto sizeMs = displaySizeMs();
    if (!rect || !s || !startMs || !sizeMs)
        return;
    const auto range = detailsonagram::spectrumRange(
        *rect, m_sonaViewCtrl->view()->frameWidth(), s->header().realTimeRate(), *startMs, *sizeMs);
    // Checked before the spectrum window is opened, so that a selection without a usable range
    // brings up no window.
    if (!range)
        return;
    QZSpectrumWindow* spectrum = QZSpectrumWindow::open(*m_delegate);
    spectrum->showWindow();
    spectrum->updateSpectrum(range->start, range->size);
}

void QZSonagramWindow::autoSpectrum()
{
    if (m_sonagramSettings.autoSpectrum)
        showSpectrum();
}

void QZSonagramWindow::toggleHiresTime()
{
    m_hiresTime = !m_hiresTime;
    // Keeps the check mark on the member also when the method is called from code. `setChecked`
    // doesn't send `triggered`, so this can't call itself.
    m_hiresMenuItem->setChecked(m_hiresTime);
    // The state is read when the render starts, not now: two toggles within the 100 ms give two
    // renders, both with the final state. With the window as context, the timer does nothing once
    // the window is gone.
    QTimer::singleShot(100, this, &QZSonagramWindow::updateSonagram);
}

// Fills the last submenu with one item for each blend title and marks the current one. It can run
// again, as the old items are cleared first.
void QZSonagramWindow::buildCompositeFilterMenu()
{
    const QList<QAction*> items = m_contextMenu->actions();
    QMenu* submenu = items.isEmpty() ? nullptr : items.last()->menu();
    if (!submenu)
        return;
    submenu->clear();
    // A group is exclusive by default, so checking one blend mode unchecks the one before.
    auto* group = new QActionGroup(submenu);
    for (const QString& title : QZSonagramViewController::compositeTitles()) {
        QAction* item = submenu->addAction(title);
        item->setCheckable(true);
        group->addAction(item);
        connect(item, &QAction::triggered, m_sonaViewCtrl,
            [this, title] { m_sonaViewCtrl->chooseCompositeFilter(title); });
    }
    checkCompositeFilter();
}

void QZSonagramWindow::checkCompositeFilter()
{
    // The items stay (one of them may be the one being triggered); only their marks change.
    const QList<QAction*> items = m_contextMenu->actions();
    // Items are matched by their text, so the stored blend mode must equal a title exactly; with
    // any other value no item is marked.
    if (QMenu* submenu = items.isEmpty() ? nullptr : items.last()->menu())
        for (QAction* item : submenu->actions())
            item->setChecked(item->text() == m_sonagramSettings.overlayComposite);
}

void QZSonagramWindow::fitToImage(const QSize& image)
{
    // The window opens showing the whole picture where the screen has room for it, else as much
    // of it as the screen holds (the rest scrolls, and the bars take their room).
    if (QLayout* l = layout())
        l->activate();
    // Read only after the layout has been activated, since the area's size would otherwise be out
    // of date and `around` wrong.
    const OverviewScrollArea* area = m_sonaViewCtrl->scrollArea();
    // What the window needs beside the scroll area: controls, options and margins, without the
    // window frame.
    const QSize around = size() - area->size();
    const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    const QWidget* parent = m_delegate ? m_delegate->documentWindow() : nullptr;
    const QScreen* screen = parent ? parent->screen() : this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The frame is taken off because `resize` sets the size without it. With no screen at all, the
    // room counts as unlimited.
    const QSize room = screen ? screen->availableGeometry().size() - (frameGeometry().size() - size())
                              : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QSize wanted = image + around;
    // A picture too wide needs a horizontal bar, which takes height. With an image of 2000 × 300,
    // 20 × 150 around it, a bar of 15 and room for 1900 × 1000, 2020 × 450 is wanted; the bar
    // makes it 2020 × 465, and the window becomes 1900 × 465.
    const bool sideways = wanted.width() > room.width();
    if (sideways)
        wanted.rheight() += bar;
    if (wanted.height() > room.height()) {
        // The vertical bar takes width in turn, which can push a picture that just fitted past the
        // room sideways.
        wanted.rwidth() += bar;
        if (!sideways && wanted.width() > room.width())
            wanted.rheight() += bar;
    }
    // The order gives the minimum size the last word: a window whose controls need more than the
    // screen offers grows past the room rather than cutting them off.
    resize(wanted.boundedTo(room).expandedTo(minimumSizeHint()));
    // A shown window is placed again by its rule at the new size, which keeps it on the screen.
    if (isVisible())
        showWindow();
}
