/*
 * Shows the filter sheet of a sound document and hands the chosen filter over as one of the
 * document's edits. filter() fixes the "selection only" choice and builds a request from the
 * widgets; all three methods then meet in runAsEdit(), which checks the request and queues the
 * work through prepareSoundEdit(). The edit may run at once or after the sheet has gone, so its
 * functions share a small answer record with runAsEdit() instead of using the sheet. A refusal
 * known in time passes through finishRun(), which shows it and ends the sheet with 0.
 */
#include "tools/FilterSound.h"

#include "framework/core/DocumentJobs.h"
#include "tools/SheetSupport.h"
#include "app/core/SoundDocumentModels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace filtersound;

namespace {

// The Q sliders run from 0.1 to 10 in hundredths.
constexpr int kSliderScale = 100;

// The caller makes the fields and the slider; putting them into the layouts makes the pane their
// parent.
QWidget* qPane(QLineEdit* cutoff, QLineEdit* q, QSlider* slider, QWidget* parent)
{
    auto* pane = new QWidget(parent);
    auto* form = new QFormLayout(pane);
    form->addRow(QObject::tr("Cut-off frequency (Hz):"), cutoff);
    auto* row = new QHBoxLayout;
    row->addWidget(slider, 1);
    row->addWidget(q);
    form->addRow(QObject::tr("Q:"), row);
    return pane;
}

QSlider* qSlider(QLineEdit* field, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(10, 10 * kSliderScale);
    // The link goes one way, from slider to field: position 250 writes "2.50", while a text set in
    // the field would not move the slider.
    QObject::connect(slider, &QSlider::valueChanged, field, [field](int v) {
        field->setText(QString::number(double(v) / kSliderScale, 'f', 2));
    });
    slider->setValue(71);
    field->setText(QString::number(0.71, 'f', 2));
    return slider;
}

} // namespace

FilterSound::FilterSound(SoundDocumentModels& target, QWidget* parent)
    : QDialog(parent)
    , m_target(target)
    , m_filterJob(target.jobs())
{
    setWindowTitle(tr("Filter"));
    setWindowModality(Qt::WindowModal);
    // Held in a member so that it can be replaced. This default blocks in exec(), so finishRun()
    // ends the sheet only after the user has closed the alert.
    m_presentAlert = [this](const FilterAlert& alert) {
        QMessageBox box(QMessageBox::Warning, alert.messageText, alert.messageText,
            QMessageBox::Ok, this);
        box.setInformativeText(alert.informativeText);
        box.exec();
    };

    // The suggested frequencies are fractions of the stored rate, not of the real-time rate. At
    // 500000 Hz they are 20000 and 80000 for the band, 100000 for the low pass and 15000 for the
    // high pass.
    const double fs = target.sound() ? target.sound()->header().samplerate : 500000;
    auto number = [this](double v) {
        auto* field = new QLineEdit(QString::number(std::round(v), 'f', 0), this);
        return field;
    };
    m_bpLower = number(fs * 0.04);
    m_bpUpper = number(fs * 0.16);
    m_lpLower = number(fs * 0.2);
    m_hpLower = number(fs * 0.03);
    m_lpBandwidth = new QLineEdit(this);
    m_hpBandwidth = new QLineEdit(this);
    m_lpSlider = qSlider(m_lpBandwidth, this);
    m_hpSlider = qSlider(m_hpBandwidth, this);

    m_filterTabView = new QTabWidget(this);
    auto* band = new QWidget(this);
    auto* bandForm = new QFormLayout(band);
    bandForm->addRow(tr("Lower edge (Hz):"), m_bpLower);
    bandForm->addRow(tr("Upper edge (Hz):"), m_bpUpper);
    // request() casts the tab index to FilterKind, so the order of the three tabs is part of the
    // logic.
    m_filterTabView->addTab(band, tr("Band Pass"));
    m_filterTabView->addTab(qPane(m_lpLower, m_lpBandwidth, m_lpSlider, this), tr("Low Pass"));
    m_filterTabView->addTab(qPane(m_hpLower, m_hpBandwidth, m_hpSlider, this), tr("High Pass"));

    m_filterType = new QComboBox(this);
    // filter() chooses the method by position: 0 is direct, 1 the block biquad and anything else
    // the block DCT.
    m_filterType->addItems({tr("Direct"), tr("Block biquad"), tr("Block DCT")});
    m_filterSelectionOnly = new QCheckBox(tr("Selection only"), this);
    m_filterProgress = new QProgressBar(this);
    m_filterProgress->setRange(0, 1);
    m_filterProgress->setTextVisible(false);
    m_filterProgress->setVisible(false);

    auto* methodRow = new QHBoxLayout;
    methodRow->addWidget(new QLabel(tr("Method:"), this));
    methodRow->addWidget(m_filterType);
    methodRow->addStretch(1);
    methodRow->addWidget(m_filterSelectionOnly);

    auto* buttons = new QDialogButtonBox(this);
    m_filterButton = buttons->addButton(tr("Filter"), QDialogButtonBox::AcceptRole);
    m_filterButton->setDefault(true);
    auto* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    connect(m_filterButton, &QPushButton::clicked, this, &FilterSound::filter);
    connect(cancel, &QPushButton::clicked, this, &FilterSound::cancelSheet);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_filterTabView);
    layout->addLayout(methodRow);
    layout->addWidget(m_filterProgress);
    layout->addWidget(buttons);

    // Has to come last, because it uses widgets created above.
    windowDidLoad();
}

FilterSound::~FilterSound() = default;

void FilterSound::windowDidLoad()
{
    // Decided once, when the sheet opens: a selection made later does not enable the box.
    m_filterSelectionOnly->setEnabled(m_target.selectionStart().has_value());
    // The Q fields only display; the sliders are the way to change Q.
    m_lpBandwidth->setEnabled(false);
    m_hpBandwidth->setEnabled(false);
    const int fs = m_target.sound() ? m_target.sound()->header().samplerate : 0;
    // Up to 191999 Hz, and without a sound (rate 0), both sliders stay fixed at their initial
    // 0.71. From 192000 to 499999 Hz, for example at 384000, Q can go down to 0.70; from 500000 Hz
    // on the full range from 0.10 remains.
    if (fs <= 191999) {
        m_lpSlider->setEnabled(false);
        m_hpSlider->setEnabled(false);
    } else if (fs < 500000) {
        m_lpSlider->setMinimum(70);
        m_hpSlider->setMinimum(70);
    }
}

FilterFields FilterSound::fields() const
{
    using sheetsupport::fieldValue;
    // The values are matched to the members of FilterFields by position, each cut-off frequency
    // followed by its Q.
    return {fieldValue(m_bpLower), fieldValue(m_bpUpper), fieldValue(m_lpLower),
        fieldValue(m_lpBandwidth), fieldValue(m_hpLower), fieldValue(m_hpBandwidth)};
}

FilterRequest FilterSound::request(FilterMethod method) const
{
    FilterRequest r;
    r.kind = FilterKind(std::clamp(m_filterTabView->currentIndex(), 0, 2));
    r.method = method;
    r.fields = fields();
    // Comes from the member that filter() sets, not from the box, so filter() must have stored the
    // choice before a request is built.
    r.selectionOnly = m_selectionOnly;
    r.selectionStart = m_target.selectionStart();
    r.selectionSize = m_target.selectionSize();
    return r;
}

void FilterSound::filter()
{
    if (m_running)
        return;
    // A disabled box counts as off, even if it is checked.
    m_selectionOnly = m_filterSelectionOnly->isEnabled() && m_filterSelectionOnly->isChecked();
    switch (m_filterType->currentIndex()) {
    case 0:
        filterAlt();
        return;
    case 1:
        startBlockRun(request(FilterMethod::blockBiquad));
        return;
    default:
        startBlockRun(request(FilterMethod::blockDCT));
        return;
    }
}

void FilterSound::filterAlt()
{
    runAsEdit(request(FilterMethod::direct));
}

void FilterSound::runAsEdit(const FilterRequest& direct)
{
    const SoundContainer* sound = m_target.sound();
    if (!sound || m_running)
        return;
    // A refusal is shown here; the filtering itself, by every method, is one of the document's
    // edits (behind the progress sheet for a long sound, after this sheet has ended), so that it
    // filters the sound the edits before it left and the edits after it wait for it.
    if (auto alert = check(direct, sound->header().samplerate)) {
        finishRun({std::nullopt, alert});
        return;
    }
    // Set while this sheet waits for the answer (the edit ran at once); a long sound's refusal
    // is shown on the document's window.
    struct Answer {
        bool waiting = true;
        std::optional<FilterAlert> refusal;
    };
    // Shared ownership, because the edit's functions may still use the record after this method
    // has returned.
    auto answer = std::make_shared<Answer>();
    {
        // The inner block limits the wait cursor to the hand-over; it ends before a refusal is
        // shown below.
        sheetsupport::WaitCursor wait;
        // The design and "selection only" are the sheet's; the selection is the one of the
        // edit's turn. Without one by then the whole sound is filtered, as the sheet does when
        // it opens without a selection.
        m_target.prepareSoundEdit(tr("Filtering sound ..."),
            [direct, answer, target = QPointer<SoundDocumentModels>(&m_target)]()
                -> SoundDocumentModels::SoundEditWork {
                // The document may be gone by the time the edit's turn comes; an empty function
                // means there is nothing to do.
                if (!target)
                    return {};
                FilterRequest request = direct;
                request.selectionStart = target->selectionStart();
                request.selectionSize = target->selectionSize();
                request.selectionOnly = direct.selectionOnly && request.selectionStart.has_value();
                // Captures only the request and the answer, so the filtering depends on neither
                // the sheet nor the document's models. The sound it gets is the one to filter, and
                // the result is moved back into it.
                return [request, answer](SoundContainer& sound,
                           const std::atomic<bool>& cancel) -> SoundDocumentModels::SoundEditApply {
                    FilterOutcome outcome = run(sound, request, &cancel);
                    if (outcome.sound) {
                        sound = std::move(*outcome.sound);
                        return SoundDocumentModels::installEditedSound();
                    }
                    // Neither a sound nor an alert means the run was cancelled: nothing is applied
                    // and nothing is shown.
                    if (!outcome.alert)
                        return {};
                    return [alert = *outcome.alert, answer](
                               SoundDocumentModels& target, SoundContainer) {
                        if (answer->waiting) {
                            answer->refusal = alert;
                            return;
                        }
                        QMessageBox box(QMessageBox::Warning, alert.messageText, alert.messageText,
                            QMessageBox::Ok, target.documentWindow());
                        box.setInformativeText(alert.informativeText);
                        box.exec();
                    };
                };
            });
    }
    // Set as soon as the hand-over returns. A refusal that comes later would otherwise be stored
    // where nobody reads it again, instead of being shown on the document's window.
    answer->waiting = false;
    if (answer->refusal) {
        finishRun({std::nullopt, answer->refusal});
        return;
    }
    setRunning(false);
    // Code 1 says that the edit was handed over, not that it has finished: a long sound may still
    // be waiting or be filtered after the sheet has closed.
    done(1);
}

void FilterSound::startBlockRun(const FilterRequest& request)
{
    // The block methods take the same path as filterAlt(); only the method stored in the request
    // tells them apart.
    runAsEdit(request);
}

void FilterSound::finishRun(FilterOutcome outcome)
{
    setRunning(false);
    if (outcome.alert) {
        // Shown before done(), while the sheet is still open as the parent of the alert.
        m_presentAlert(*outcome.alert);
        done(0);
        return;
    }
    if (!outcome.sound)
        return; // cancelled
    m_target.replaceSound(std::move(*outcome.sound));
    done(1);
}

void FilterSound::setRunning(bool running)
{
    m_running = running;
    m_filterProgress->setVisible(running);
    m_filterProgress->setRange(0, running ? 0 : 1);
    m_filterButton->setEnabled(!running);
}

void FilterSound::cancelSheet()
{
    if (m_running) {
        m_filterJob.cancel();
        setRunning(false);
    }
    // The same code as after a refusal: in both cases this sheet has left the sound unfiltered.
    done(0);
}
