/*
 * Drives the sheet from its first layout to its return code. The constructor builds the controls;
 * prepareSonagramStrip then turns the selection into a strip range and starts its rendering. From
 * then on the view calls back with the positions of marks, which become samples and frequencies
 * here. The call's range is held in m_callStart and m_callSize, the frequencies only as the text
 * of two fields, and the marks and course in the view; addCall joins the three in one record. The
 * strip range must be set before a mark is placed, because positions are converted through it.
 * Add, Cancel and closing the window all end in endSheet, which takes effect once.
 */
#include "tools/QZAddCall.h"

#include "framework/WindowPlacement.h"
#include "sound/FFTAnalyzer.h"
#include "sound/WindowFunctions.h"
#include "tools/QZAddCallView.h"
#include "tools/SheetSupport.h"
#include "tools/core/AddCallCourse.h"
#include "tools/core/AddCallRecord.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The view is fixed at this size because the strip's overlap and the range outline are computed
// once from it, while marks are later converted with the view's current width.
constexpr int kViewWidth = 800;
constexpr int kViewHeight = 300;
} // namespace

QZAddCall::QZAddCall(Source source, QWidget* parent)
    : QZSubWindowController(parent)
    , m_source(std::move(source))
{
    // The document removes the sheet a moment after it has ended.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Qt::Dialog makes this child widget a window of its own, which the modality on the next line
    // needs to block the parent window.
    setWindowFlags(Qt::Dialog);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Add Call"));

    auto* central = new QWidget(this);
    m_callView = new QZAddCallView(central);
    m_callView->setFixedSize(kViewWidth, kViewHeight);
    m_callView->setDelegate(this);

    m_startFreqField = new QLineEdit(central);
    m_endFreqField = new QLineEdit(central);
    for (QLineEdit* field : {m_startFreqField, m_endFreqField})
        field->setMaximumWidth(90);
    m_interpolationPopup = new QComboBox(central);
    // In the order of the course kinds: none, line, cubic, quadratic.
    m_interpolationPopup->addItems(
        {tr("No Course"), tr("Lines"), tr("Cubic Curve"), tr("Quadratic Curve")});
    // setInterpolateMode casts the index straight back to a course kind, so the entries and the
    // enum can only be reordered together.
    m_interpolationPopup->setCurrentIndex(int(m_callView->drawingMode()));
    m_interpolationPopup->setEnabled(false);
    // Lays the chosen course afresh from the marks, dropping what was dragged.
    m_interpolateButton = new QPushButton(tr("Interpolate"), central);
    m_interpolateButton->setEnabled(false);
    auto* deleteButton = new QPushButton(tr("Delete Marks"), central);
    m_helpButton = new QPushButton(tr("?"), central);
    m_helpButton->setFixedWidth(28);
    auto* cancelButton = new QPushButton(tr("Cancel"), central);
    m_addCallButton = new QPushButton(tr("Add"), central);
    m_addCallButton->setEnabled(false);
    m_addCallButton->setDefault(true);

    // QComboBox emits activated for a choice by the user, even of the entry already shown, and not
    // for setCurrentIndex. Setting the index in code therefore lays no course.
    connect(m_interpolationPopup, &QComboBox::activated, m_callView,
        &QZAddCallView::setInterpolateMode);
    connect(m_interpolateButton, &QPushButton::clicked, this, &QZAddCall::interpolateCallMeasures);
    connect(deleteButton, &QPushButton::clicked, this, &QZAddCall::deleteMarkers);
    connect(m_helpButton, &QPushButton::clicked, this, &QZAddCall::showHelpPopover);
    connect(cancelButton, &QPushButton::clicked, this, &QZAddCall::cancelSheet);
    connect(m_addCallButton, &QPushButton::clicked, this, &QZAddCall::addCall);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Start:"), central));
    row->addWidget(m_startFreqField);
    row->addWidget(new QLabel(tr("kHz"), central));
    row->addSpacing(12);
    row->addWidget(new QLabel(tr("End:"), central));
    row->addWidget(m_endFreqField);
    row->addWidget(new QLabel(tr("kHz"), central));
    row->addSpacing(12);
    row->addWidget(m_interpolationPopup);
    row->addWidget(m_interpolateButton);
    row->addWidget(deleteButton);
    row->addWidget(m_helpButton);
    row->addStretch(1);
    row->addWidget(cancelButton);
    row->addWidget(m_addCallButton);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(m_callView, 0, Qt::AlignHCenter);
    layout->addLayout(row);
    setCentralWidget(central);

    // A Qt::Popup closes by itself on a click outside it. As a child of the sheet it is also
    // destroyed with it.
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* text = new QLabel(tr("Left click: start of the call and its start frequency.\n"
                               "Right click: end of the call and its end frequency.\n"
                               "Shift-click: move only the time range.\n"
                               "Choose a course to trace the call, then drag its points and "
                               "handles.\nAdd stores the call with the calls of the sound."),
        popover);
    auto* popoverLayout = new QVBoxLayout(popover);
    popoverLayout->addWidget(text);
    m_helpPopover = popover;
}

// The result handler of the strip job captures this, so the jobs are stopped before the members
// go. Cancelling first lets a running render see its flag, which keeps the wait short.
QZAddCall::~QZAddCall()
{
    m_jobs.cancelAll();
    m_jobs.waitForAll();
}

void QZAddCall::prepareSonagramStrip()
{
    // The layers come first: setRangeFrame and setStripImage return without effect while there are
    // none. Without a selection the sheet stays at this point, with an empty strip and no
    // stripReady.
    m_callView->setupLayers();
    const auto& start = m_source.selectionStart;
    const auto& size = m_source.selectionSize;
    if (!start || !size)
        return;
    m_callStart = *start;
    m_callSize = *size;
    const SoundContainer& sound = m_source.sound;
    m_strip = addcall::stripRange(*start, *size, sound.sampleCount());
    const double w = m_callView->width();
    m_callView->setRangeFrame(
        addcall::outlineFrame(*start, *size, m_strip, w, m_callView->height()));
    const float overlap = addcall::stripOverlap(m_strip.length, w);
    // The worker gets copies and so reads no member of the sheet from the pool thread. `sound` is
    // a reference here, but capturing it by value copies the container.
    const addcall::StripRange strip = m_strip;
    const SonagramSettings settings = m_source.sonagram;
    m_stripJob.start<QImage>(
        [sound, strip, overlap, settings](const DocumentJobs::CancelFlag& cancel) {
            // The span points into the container held by the lambda, which lives for the whole
            // render.
            const std::span<const float> channel = sound.channel(sound.activeChannel());
            return FFTAnalyzer().displaySonagram(channel, strip.start, strip.length,
                addcall::stripFftSize, int(WindowFunctions::seventermharris), overlap, settings,
                &cancel);
        },
        [this](QImage image) {
            m_callView->setStripImage(image);
            emit stripReady();
        });
}

// The field's text is the only store of a frequency. A value typed by hand counts like one from a
// mark, and a marked 45.678 is read back as the 45.68 that is shown.
float QZAddCall::fieldFrequency(const QLineEdit* field) const
{
    return float(sheetsupport::fieldValue(field));
}

void QZAddCall::setStartFrequency(double y)
{
    showFrequency(m_startFreqField, m_endFreqField, y);
}

void QZAddCall::setEndFrequency(double y)
{
    showFrequency(m_endFreqField, m_startFreqField, y);
}

void QZAddCall::showFrequency(QLineEdit* field, const QLineEdit* other, double y)
{
    const audioHeader& h = m_source.sound.header();
    // The height counts from the bottom edge of the view, as the view's own points do.
    const float f = addcall::frequencyAt(y, m_callView->height(), h.samplerate, h.timeExpansion);
    field->setText(QString::number(double(f), 'f', 2));
    // Nothing disables them again.
    if (fieldFrequency(other) > 0)
        updateEnabledState();
}

// Delete Marks leaves these controls enabled, so addCall and applyDrawingMode each check for
// themselves whether the marks are there.
void QZAddCall::updateEnabledState()
{
    m_addCallButton->setEnabled(true);
    m_interpolationPopup->setEnabled(true);
    m_interpolateButton->setEnabled(true);
}

// Moves the start against a fixed end. With a start of 1000 and a size of 500 the end is 1500: a
// new start of 1200 leaves a size of 300, and 1600 is refused. A start exactly on the end passes
// and gives size 0.
bool QZAddCall::setCallStartAt(double x)
{
    // The end stays where the user put it, whichever mark came first.
    const int64_t start = addcall::sampleAt(x, m_callView->width(), m_strip);
    const int64_t end = m_callStart + m_callSize;
    if (start > end)
        return false;
    m_callStart = start;
    m_callSize = end - start;
    return true;
}

// Measures the new size from the unchanged start. With a start of 1000, an end at 1800 gives 800,
// an end at 1000 gives 0, and an end at 900 would give -100 and is refused.
bool QZAddCall::setCallEndAt(double x)
{
    const int64_t size = addcall::sampleAt(x, m_callView->width(), m_strip) - m_callStart;
    if (size < 0)
        return false;
    m_callSize = size;
    return true;
}

void QZAddCall::addCall()
{
    const audioHeader& h = m_source.sound.header();
    addcall::RecordInput in;
    in.callStart = m_callStart;
    in.callSize = m_callSize;
    in.samplerate = h.samplerate;
    in.timeExpansion = h.timeExpansion;
    in.startFreq = fieldFrequency(m_startFreqField);
    in.endFreq = fieldFrequency(m_endFreqField);
    // Without a course the call runs straight from the start mark to the end mark: sampled like a
    // course, it gets a curve, and with it derived parameters and a row in the measurement table.
    const bool course = m_callView->interpolationActive();
    const auto& startMark = m_callView->startMarker();
    const auto& endMark = m_callView->endMarker();
    // The marks are null before setupLayers and hidden until set or after Delete Marks. With
    // neither marks nor a course, the record is built from the range and the two fields alone.
    const bool marks = startMark && endMark && !startMark->isHidden() && !endMark->isHidden();
    if (course || marks) {
        AddCallCourse::Sampling s;
        s.mode = course ? m_callView->drawingMode() : AddCallCourse::drawModes::line;
        // No null check is needed: a course becomes active only in applyDrawingMode, which
        // requires the layers and two visible marks.
        s.start = QZAddCallView::centre(*m_callView->startMarker());
        // The straight call is a course of one entry: the end mark as its point, with no handles.
        s.entries = course
            ? m_callView->course()
            : std::vector<AddCallCourse::Entry> {{QZAddCallView::centre(*endMark), {}, {}}};
        s.viewWidth = m_callView->width();
        s.viewHeight = m_callView->height();
        s.stripLength = m_strip.length;
        s.callSize = m_callSize;
        s.samplerate = h.samplerate;
        s.timeExpansion = h.timeExpansion;
        // The handles are passed at the height where they are shown. The sampler needs the factor
        // by which drawCourse divides those heights.
        s.controlPointOffset = QZAddCallView::controlPointOffset;
        in.course = AddCallCourse::sample(s);
    }
    // The record must be in place before endSheet, which emits sheetEnded; a receiver can read
    // newCallMeasurements right there.
    m_newCallMeasurements = addcall::buildRecord(in);
    endSheet(0);
}

void QZAddCall::cancelSheet()
{
    endSheet(1);
}

// Setting the mode to none first makes applyDrawingMode remove the course without asking for
// visible marks. The call's start and size keep their last values.
void QZAddCall::deleteMarkers()
{
    m_callView->setDrawingMode(AddCallCourse::drawModes::none);
    m_callView->applyDrawingMode();
    m_startFreqField->clear();
    m_endFreqField->clear();
    m_callView->hideMarks();
}

void QZAddCall::interpolateCallMeasures()
{
    m_callView->applyDrawingMode();
}

void QZAddCall::showHelpPopover()
{
    if (!m_helpPopover)
        return;
    // The popover needs its final size before it is placed, since its position above or below the
    // button depends on its height.
    m_helpPopover->adjustSize();
    // Above the button, as a popover on its top edge; below it where the screen ends above.
    windowplacement::showPopover(m_helpPopover, m_helpButton, childplacement::PopoverEdge::Top);
}

// The first return code wins. If the window is closed after Add, closeEvent asks for code 1, but
// the sheet keeps its 0 and does not emit sheetEnded again.
void QZAddCall::endSheet(int returnCode)
{
    if (m_returnCode)
        return;
    // The code is stored before hiding and emitting, so a nested call returns early and a receiver
    // of sheetEnded already finds it set.
    m_returnCode = returnCode;
    // A strip that is still rendering is of no more use once the sheet has ended.
    m_jobs.cancelAll();
    hide();
    emit sheetEnded(returnCode);
}

void QZAddCall::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        cancelSheet();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return is consumed even while Add is disabled, so it does not reach the base class.
        if (m_addCallButton->isEnabled())
            addCall();
        return;
    default:
        QZSubWindowController::keyPressEvent(event);
    }
}

void QZAddCall::closeEvent(QCloseEvent* event)
{
    // Closing the sheet's window is Cancel.
    endSheet(1);
    event->accept();
}
