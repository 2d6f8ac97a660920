/*
 * Computes a spectrum in a background job and feeds it to the plot, the resolution text, the table
 * and the marker labels. updateSpectrum starts the job from a snapshot, showResult stores what
 * comes back, and refreshSpectrumDisplay puts it on display. Two copies of the bins are kept:
 * m_savedSpectrumData as computed, and m_spectrumData as displayed, which averaging replaces.
 * refreshSpectrumDisplay and toggleAveraging call each other, and m_averagedDisplay is what ends
 * that cycle. Marker lists pass through a check before they replace the plot's markers.
 */
#include "detail/QZSpectrumWindow.h"

#include "detail/MarkerFilePanels.h"
#include "detail/QZSpectrumController.h"
#include "detail/core/SpectrumMath.h"
#include "framework/WindowPlacement.h"
#include "framework/core/ChildWindowPlacement.h"
#include "sound/AtomicFile.h"
#include "sound/DefaultsKey.h"
#include "sound/MarkerArchive.h"
#include "sound/MarkerCoding.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

bool finite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}
} // namespace

QZSpectrumWindow::QZSpectrumWindow(SoundDocumentModels* source, QWidget* parent)
    : QZSubWindowController(parent)
    , m_delegate(source)
{
    auto* central = new QWidget(this);
    auto* controls = new QHBoxLayout;
    m_windowPopup = new QComboBox(central);
    m_windowPopup->addItems({tr("Rectangle"), tr("Hanning"), tr("Hamming"), tr("Bartlett"), tr("Blackman"),
        tr("Flat top"), tr("Seven-term Harris"), tr("Hann-Poisson"), tr("Power of sine")});
    // Preselects "Seven-term Harris". updateSpectrum hands the item's index to the spectrum math,
    // so the order of the items carries meaning.
    m_windowPopup->setCurrentIndex(6);
    m_averageCheckbox = new QCheckBox(tr("Average"), central);
    m_averagingWindowSize = new QComboBox(central);
    m_averagingWindowSize->addItems({QStringLiteral("64"), QStringLiteral("128"), QStringLiteral("256"),
        QStringLiteral("512"), QStringLiteral("1024"), QStringLiteral("2048"), QStringLiteral("4096")});
    // Preselects 256. Here the item's text, not its index, is passed on by toggleAveraging.
    m_averagingWindowSize->setCurrentIndex(2);
    m_resolutionTextField = new QLabel(QStringLiteral("---"), central);
    m_resolutionTextField->setMinimumWidth(70);
    m_markPeak = new QCheckBox(tr("Mark peak"), central);
    auto* table = new QPushButton(tr("Table…"), central);
    auto* saveMarkerList = new QPushButton(tr("Save Markers…"), central);
    auto* loadMarkerList = new QPushButton(tr("Load Markers…"), central);
    auto* image = new QPushButton(tr("Save Image…"), central);
    auto* zoomIn = new QPushButton(QStringLiteral("+"), central);
    auto* zoomOut = new QPushButton(QStringLiteral("−"), central);
    zoomIn->setToolTip(tr("Zoom in"));
    zoomOut->setToolTip(tr("Zoom out"));
    controls->addWidget(m_windowPopup);
    controls->addWidget(m_averageCheckbox);
    controls->addWidget(m_averagingWindowSize);
    controls->addWidget(m_resolutionTextField);
    controls->addWidget(m_markPeak);
    controls->addStretch(1);
    for (QPushButton* b : {table, saveMarkerList, loadMarkerList, image, zoomIn, zoomOut})
        controls->addWidget(b);

    m_spectrumViewCtrl = new QZSpectrumController(central);
    m_spectrumViewCtrl->setDelegate(this);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(controls);
    layout->addWidget(m_spectrumViewCtrl, 1);
    setCentralWidget(central);
    resize(720, 420);

    // `activated` fires only on a choice by the user, not on setCurrentIndex. The new window
    // function is applied to the range last shown, even if the document's selection has changed
    // since.
    connect(m_windowPopup, &QComboBox::activated, this, [this] { updateSpectrum(m_startSample, m_sizeSamples); });
    connect(m_averageCheckbox, &QCheckBox::toggled, this, &QZSpectrumWindow::toggleAveraging);
    connect(m_averagingWindowSize, &QComboBox::activated, this, [this] {
        // Without averaging the group size affects nothing on display; it is read when the box
        // gets checked.
        if (m_averageCheckbox->isChecked())
            toggleAveraging();
    });
    connect(m_markPeak, &QCheckBox::toggled, this, &QZSpectrumWindow::markSpectralPeak);
    connect(table, &QPushButton::clicked, this, &QZSpectrumWindow::csvExport);
    connect(saveMarkerList, &QPushButton::clicked, this, &QZSpectrumWindow::saveMarkers);
    connect(loadMarkerList, &QPushButton::clicked, this, &QZSpectrumWindow::loadMarkers);
    connect(image, &QPushButton::clicked, m_spectrumViewCtrl, &QZSpectrumController::saveImage);
    connect(zoomIn, &QPushButton::clicked, m_spectrumViewCtrl, &QZSpectrumController::zoomIn);
    connect(zoomOut, &QPushButton::clicked, m_spectrumViewCtrl, &QZSpectrumController::zoomOut);

    if (m_delegate)
        setWindowTitle(windowTitleForDocumentDisplayName(m_delegate->displayName()));
}

QZSpectrumWindow::~QZSpectrumWindow()
{
    // Cancelling comes first so that jobs not yet computing end early. The wait then keeps any job
    // from outliving the members it reports to; a transform already running is waited for, as it
    // checks the flag only before it starts.
    m_jobs.cancelAll();
    m_jobs.waitForAll();
    qInfo().noquote() << "Deinit QZSpectrumWindow";
}

QZSpectrumWindow* QZSpectrumWindow::of(const SoundDocumentModels& document)
{
    // The cast gives null both when the document has no spectrum window and when it has one of
    // another class.
    return qobject_cast<QZSpectrumWindow*>(document.spectrumWindow());
}

QZSpectrumWindow* QZSpectrumWindow::open(SoundDocumentModels& document)
{
    if (QZSpectrumWindow* window = of(document))
        return window;
    // As the document's own kind when it can be shown, so that its menu finds the same window.
    if (auto* shown = qobject_cast<QZSpectrumWindow*>(document.showSpectrumWindow()))
        return shown;
    // Reached when the document showed no window of this class. Handing the new one to the
    // document lets the next call find it through of().
    auto* window = new QZSpectrumWindow(&document, document.documentWindow());
    document.keepSpectrumWindow(window);
    return window;
}

SettingsStore& QZSpectrumWindow::settings() const
{
    return m_settings ? *m_settings : SettingsStore::standard();
}

QString QZSpectrumWindow::windowTitleForDocumentDisplayName(const QString& displayName) const
{
    return displayName + tr(" - spectrum", "spectrum window title");
}

void QZSpectrumWindow::showWindow()
{
    const QWidget* parent = m_delegate ? m_delegate->documentWindow() : nullptr;
    // Uses the offset that closeEvent stored under the same key, so the window returns to its last
    // place relative to the document's window.
    windowplacement::showBeside(this, parent,
        childplacement::storedOffset(settings(), keyString(DefaultsKey::SpectrumWindowRelativePosition)));
}

void QZSpectrumWindow::closeEvent(QCloseEvent* event)
{
    // The offset is stored before windowWillClose is emitted, while both windows and their
    // geometry are still at hand. Without a document window there is nothing to measure against,
    // and the old offset stays.
    if (const QWidget* parent = m_delegate ? m_delegate->documentWindow() : nullptr)
        childplacement::storeOffset(settings(),
            keyString(DefaultsKey::SpectrumWindowRelativePosition), parent->frameGeometry(),
            frameGeometry());
    m_jobs.cancelAll();
    emit windowWillClose();
    QZSubWindowController::closeEvent(event);
}

void QZSpectrumWindow::updateSpectrum(std::optional<int64_t> start, std::optional<int64_t> length)
{
    if (!m_delegate)
        return;
    // Only a missing length falls back to the selection, and an empty or absent selection ends the
    // request. A missing start is handled separately below: selection start, else 0.
    if (!length) {
        const auto size = m_delegate->selectionSize();
        if (!size || *size < 1)
            return;
        length = size;
    }
    auto [sound, version] = m_delegate->versionedSnapshot();
    if (!sound)
        return;
    // The popup is read here, on the main thread; the job gets plain values and the snapshot and
    // touches no widget.
    const int window = spectrummath::windowIndex(m_windowPopup->currentIndex());
    const int64_t first = start ? *start : m_delegate->selectionStart().value_or(0);
    // The clipped range, not the requested one, travels with the result and becomes m_startSample
    // and m_sizeSamples.
    const auto range = spectrummath::clipRange(first, *length, sound->sampleCount());
    const int64_t realRate = sound->header().realTimeRate();
    m_spectrumJob.start<Result>(
        [sound = std::move(*sound), range, window, realRate](const DocumentJobs::CancelFlag& cancel) {
            Result r {std::nullopt, range.start, range.size, realRate};
            // A cancelled job skips the costly transform and returns its range without a spectrum.
            if (!cancel)
                r.spectrum = sound.spectrum(range.start, range.size, window);
            return r;
        },
        [this, version = version](Result r) {
            // A spectrum of a sound that was replaced meanwhile describes no sound of the document.
            if (m_delegate && m_delegate->soundVersion() == version)
                showResult(std::move(r));
        });
}

// Stores the whole result before refreshing, since the refresh reads the rate, the bins and the
// averaging flag. The marker labels come last because their x positions depend on the new maximum
// frequency.
void QZSpectrumWindow::showResult(Result result)
{
    m_startSample = result.start;
    m_sizeSamples = result.size;
    m_realRate = result.realRate;
    m_maxFrequency = spectrummath::maxFrequencyKHz(result.realRate);
    // The new bins are not averaged yet. Clearing the flag makes refreshSpectrumDisplay average
    // them again if the box is checked.
    m_averagedDisplay = false;
    m_spectrumData = std::move(result.spectrum);
    m_savedSpectrumData = m_spectrumData;
    refreshSpectrumDisplay();
    updateMarkerLabels();
}

// With averaging on, a new spectrum takes two passes. The first sees m_averagedDisplay false,
// takes the FFT size from the full bins (4096 bins give 8192) and calls toggleAveraging. That
// queues a second pass, which finds the flag set, skips this step and leaves the resolution text
// computed from the averaged bins. If no average can be made, no second pass follows: the full
// bins stay on display and the text stays "---".
void QZSpectrumWindow::refreshSpectrumDisplay()
{
    m_spectrumViewCtrl->redraw();
    const size_t count = m_spectrumData ? m_spectrumData->size() : 0;
    m_resolutionTextField->setText(spectrummath::resolutionText(m_realRate, count));
    if (m_averageCheckbox->isChecked()) {
        if (!m_averagedDisplay) {
            // Each new spectrum brings its own FFT length, so the group size follows it.
            m_FFTSize = 2 * int64_t(count);
            m_resolutionTextField->setText(QStringLiteral("---"));
            toggleAveraging();
        }
    } else {
        // With the box unchecked m_spectrumData holds the full bins, because toggleAveraging
        // restored them before queueing this pass. They are thus fit to be the saved copy and the
        // source of the FFT size.
        m_FFTSize = 2 * int64_t(count);
        m_savedSpectrumData = m_spectrumData;
    }
    // The peak is an index into the displayed bins, so it must be found again whenever their
    // number changes.
    if (m_markPeak->isChecked())
        markSpectralPeak();
    emit spectrumDisplayed();
}

void QZSpectrumWindow::toggleAveraging()
{
    if (m_averageCheckbox->isChecked()) {
        const auto k = spectrummath::averagingSize(m_averagingWindowSize->currentText());
        // Averages from the saved full bins, never from the displayed ones, so going from 256 to
        // 64 gives a true 64 average instead of an average of averages.
        const auto means = m_savedSpectrumData && k
            ? spectrummath::average(*m_savedSpectrumData, m_FFTSize, *k)
            : std::nullopt;
        if (means) {
            m_averagedDisplay = true;
            m_spectrumData = *means;
            // Queued because refreshSpectrumDisplay may itself be the caller: it finishes its pass
            // before the next begins. The flag set above keeps that next pass from averaging
            // again.
            QMetaObject::invokeMethod(this, [this] { refreshSpectrumDisplay(); }, Qt::QueuedConnection);
        }
    } else {
        m_averagedDisplay = false;
        m_spectrumData = m_savedSpectrumData;
        QMetaObject::invokeMethod(this, [this] { refreshSpectrumDisplay(); }, Qt::QueuedConnection);
    }
    if (m_markPeak->isChecked())
        markSpectralPeak();
}

void QZSpectrumWindow::markSpectralPeak()
{
    QZSpectrumController* plot = m_spectrumViewCtrl;
    if (m_markPeak->isChecked()) {
        // Without a spectrum the bar is left as it is; refreshSpectrumDisplay calls here again
        // once one arrives.
        if (m_spectrumData) {
            plot->peakPos = spectrummath::peakIndex(*m_spectrumData);
            plot->maxPeakLayer()->setHidden(false);
        }
    } else {
        plot->peakPos.reset();
        plot->maxPeakLayer()->setHidden(true);
    }
    plot->redraw();
}

QByteArray QZSpectrumWindow::tableText() const
{
    if (!m_spectrumData)
        return QByteArray("Hz;dBV\n");
    return spectrummath::tableText(*m_spectrumData, m_realRate);
}

bool QZSpectrumWindow::writeTable(const QString& path, QString* error) const
{
    return atomicfile::write(path, tableText(), error);
}

void QZSpectrumWindow::showError(const QString& text, const QString& detail)
{
    auto* box = new QMessageBox(QMessageBox::Warning, text, detail, QMessageBox::Ok, this);
    // The box is opened without blocking, so it has to delete itself; otherwise each one would
    // stay as a child until this window is destroyed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void QZSpectrumWindow::csvExport()
{
    if (!m_spectrumData)
        return;
    const QString text = QString::fromUtf8(tableText());
    QApplication::clipboard()->clear();
    // The clipboard is filled before the panel opens, so the table is available even if the panel
    // is cancelled.
    QApplication::clipboard()->setText(text);
    auto* dialog = new QFileDialog(this, tr("Save Spectrum"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters({tr("Tables (*.csv *.txt)")});
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        QString error;
        // The table is built anew here, so the file holds the spectrum on display when the name is
        // chosen.
        if (!writeTable(path, &error))
            showError(tr("The spectrum table could not be saved."), error);
    });
    dialog->open();
}

bool QZSpectrumWindow::writeMarkers(const QString& path, QString* error) const
{
    const auto& markers = m_spectrumViewCtrl->userMarkers;
    // A plot that never had markers is written as an empty list.
    return markerarchive::write(path, markers ? *markers : std::vector<SpectrumMarker> {}, error);
}

bool QZSpectrumWindow::readMarkers(const QString& path, QString* error)
{
    // The limit is 1048576 bytes; a file one byte shorter is still read right here. QFileInfo
    // reports size 0 for a missing file, so that case also takes this branch and its error reaches
    // the caller at once.
    if (QFileInfo(path).size() < backgroundReadMinimumBytes) {
        QString reason;
        auto markers = markerarchive::readSpectrumMarkers(path, &reason);
        return takeReadMarkers(path, std::move(markers), reason, error);
    }
    markerfilepanels::readInBackground<std::vector<SpectrumMarker>>(this, m_markersJob, path,
        &markerarchive::readSpectrumMarkers,
        [this, path](std::optional<std::vector<SpectrumMarker>> markers, const QString& reason) {
            // A separate error string, since the caller's `error` may no longer exist when the
            // background read ends.
            QString error;
            if (!takeReadMarkers(path, std::move(markers), reason, &error))
                markerfilepanels::showLoadFailure(this, error);
        });
    return true;
}

// The last step of both ways of reading. Everything is checked before the plot is touched, so a
// refused list leaves the present markers and labels in place.
bool QZSpectrumWindow::takeReadMarkers(const QString& path,
    std::optional<std::vector<SpectrumMarker>> markers, QString reason, QString* error)
{
    if (markers) {
        for (const auto& m : *markers) {
            // One NaN or infinite value refuses the whole list, because these numbers become label
            // frames and positions in the plot.
            if (!finite(m.origin) || !finite(m.labelPosition) || !std::isfinite(m.markerFreq)) {
                reason = tr("A marker holds a number that is not finite.");
                markers.reset();
                break;
            }
        }
    }
    if (!markers) {
        if (error)
            *error = tr("“%1” is not a marker list. %2").arg(QFileInfo(path).fileName(), reason);
        return false;
    }
    QZSpectrumController* plot = m_spectrumViewCtrl;
    // The old labels must go before updateMarkerLabels runs: it reuses any label still in a layer
    // and changes only its frame, so new markers would show old text.
    plot->markerLayer()->removeAllSublayers();
    plot->markerLabels.clear();
    plot->userMarkers = std::move(*markers);
    updateMarkerLabels();
    return true;
}

void QZSpectrumWindow::saveMarkers()
{
    const auto& markers = m_spectrumViewCtrl->userMarkers;
    // Encoded here only to learn whether there is anything to write; if not, no panel opens.
    // writeMarkers encodes the list itself once a path is chosen.
    if (markerarchive::encode(markers ? *markers : std::vector<SpectrumMarker> {}).isEmpty())
        return;
    markerfilepanels::save(this, m_delegate ? m_delegate->filePath() : QString(),
        [this](const QString& path, QString* error) { return writeMarkers(path, error); });
}

void QZSpectrumWindow::loadMarkers()
{
    markerfilepanels::load(this, [this](const QString& path, QString* error) { return readMarkers(path, error); });
}

// Places markers by frequency, which stays fixed while x follows the plot's width and maximum
// frequency. Needed after a zoom, a new spectrum or a loaded list.
void QZSpectrumWindow::updateMarkerLabels()
{
    QZSpectrumController* plot = m_spectrumViewCtrl;
    if (!plot->userMarkers)
        return;
    // Points per kHz: a width of 600 over 250 kHz gives 2.4, so a marker at 50 kHz lands at x 120.
    // With no maximum frequency all markers go to x 0.
    const double s = m_maxFrequency > 0 ? plot->cursorLayer()->frame().width() / m_maxFrequency : 0.0;
    auto& markers = *plot->userMarkers;
    plot->markerLabels.resize(markers.size());
    for (size_t i = 0; i < markers.size(); ++i) {
        SpectrumMarker& marker = markers[i];
        marker.origin.setX(marker.markerFreq * s);
        auto& label = plot->markerLabels[i];
        if (label && label->superlayer()) {
            // A label already in the layer keeps its width, such as the 60 points given to a
            // marker made by a click.
            label->setFrame(QRectF(marker.origin.x(), marker.labelPosition.y(), label->frame().width(), 18));
        } else {
            // A new label is sized by its text at 9 points per character, so 8 characters give a
            // width of 72.
            const QRectF frame(marker.origin.x(), marker.labelPosition.y(),
                9.0 * markercoding::characterCount(marker.comment), 18);
            label = plot->makeLabel(marker, frame);
        }
        // The marker's own record of its label is brought in line with the frame just set.
        marker.labelLayer = {marker.comment, label->frame()};
    }
    plot->redraw();
}
