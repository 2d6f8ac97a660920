/*
 * Builds the sheet and ties its controls, the design view and the design model into one loop.
 * Clicks and typing go to the model, and its change signals come back to handlers that rewrite the
 * texts, enable controls and redraw. What the model needs from outside the design it asks of Host,
 * which reaches the clipboard, the document and the end of the sheet. Design files read at once or
 * in a background job meet again in takeReadDesign. The resolution of a pasted tracing template is
 * kept so that a later change of time base can rescale it.
 */
#include "tools/QZCallGenerator.h"
#include "framework/SaveFileDialog.h"

#include "app/core/SoundDocumentModels.h"
#include "calls/ClipboardPayload.h"
#include "framework/ProgressController.h"
#include "sound/AtomicFile.h"
#include "sound/NamedPasteboard.h"
#include "sound/OutsideFile.h"
#include "tools/QZCallGeneratorView.h"
#include "tools/SheetSupport.h"
#include "tools/core/CallDesignFile.h"
#include "tools/core/CallGeneratorInterfaces.h"
#include "tools/core/ClipboardCopies.h"
#include "tools/core/QZCallGeneratorModel.h"
#include "tools/core/QZPastedSound.h"
#include "tools/core/TracingTemplate.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Design files are a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxDesignFileBytes = 16 * 1024 * 1024;
} // namespace

// The model's view of its surroundings: the clipboard, the beep, the document's cut and paste
// and the end of the sheet.
class QZCallGenerator::Host : public CallGeneratorHost {
public:
    explicit Host(QZCallGenerator& sheet)
        : m_sheet(sheet)
    {
    }
    // True means written or still waiting its turn; false comes back only when the write ran at
    // once and failed. With a document the write is handed to whenSoundIsFree, which may run it
    // during the call or after it.
    bool writePastedSound(const std::vector<float>& samples) override
    {
        const QByteArray bytes = QZPastedSound::encode(0, samples);
        SoundDocumentModels* target = m_sheet.m_target;
        if (!target)
            return clipboardpayload::write(
                QGuiApplication::clipboard(), QZPastedSound::pasteboardType(), bytes);
        // The call reaches the clipboard in its turn among the document's work, so that a copy
        // or paste asked before it neither finds it there nor puts something else over it.
        auto pending = clipboardcopies::begin(target->displayName());
        // Shared by this call and the queued write: `written` stays empty until the write has run,
        // and `answered` tells the write whether its result can still be returned or has to be
        // heard as a beep.
        struct Write {
            std::optional<bool> written;
            bool answered = false; // the sheet has had its answer
        };
        auto write = std::make_shared<Write>();
        // Captures values and shared pointers but not the sheet, because the sheet may be gone by
        // the time this runs. For the same reason a late failure beeps through QApplication and
        // not through the sheet's own beep().
        target->whenSoundIsFree([bytes, pending, write]() {
            write->written = clipboardpayload::write(
                QGuiApplication::clipboard(), QZPastedSound::pasteboardType(), bytes);
            if (*write->written)
                pending->land(bytes);
            else if (write->answered)
                QApplication::beep();
        });
        // Written now, or later in its turn (where a failure beeps).
        write->answered = true;
        // A write that ran at once gives its own result; one still queued has no value yet and
        // counts as true, so that the sheet can end without waiting for the document.
        return write->written.value_or(true);
    }
    void beep() override { m_sheet.beep(); }
    // The target is held in a QPointer, which turns null when the document's models are destroyed;
    // each call into the document therefore tests it first.
    void cutSound() override
    {
        if (m_sheet.m_target)
            m_sheet.m_target->cutSound();
    }
    void paste() override
    {
        if (m_sheet.m_target)
            m_sheet.m_target->pasteSound();
    }
    void endSheet(int returnCode) override { m_sheet.endSheet(returnCode); }
    QString insertRefusal(int64_t sampleCount) const override
    {
        return m_sheet.m_target ? m_sheet.m_target->pasteRefusal(sampleCount) : QString();
    }
    void showRefusal(const QString& reason) override
    {
        m_sheet.showMessage(QZCallGenerator::tr("The call was not inserted."), reason);
    }

private:
    // A plain reference is enough, since the sheet owns its Host and outlives it.
    QZCallGenerator& m_sheet;
};

// The model is a QObject child of the sheet while the host and the jobs are members, so they are
// destroyed at different moments; the destructor relies on this. The host receives the sheet half
// built, which works because its constructor only stores the reference.
QZCallGenerator::QZCallGenerator(SoundDocumentModels* target, QWidget* parent)
    : QZSubWindowController(parent)
    , m_target(target)
    , m_host(std::make_unique<Host>(*this))
    , m_model(new QZCallGeneratorModel(this))
    , m_jobs(std::make_unique<DocumentJobs>())
    , m_loadDesignJob(std::make_unique<DocumentJobs::Slot>(*m_jobs))
{
    // Closing must not delete the sheet: its return code is still to be read after it has gone
    // from the screen.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlags(Qt::Dialog);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Call Generator"));

    auto* central = new QWidget(this);
    m_callView = new QZCallGeneratorView(central);
    // The size is fixed because positions are turned into milliseconds and kilohertz through the
    // view's width and height; another size would give the same points other values.
    m_callView->setFixedSize(viewWidth, viewHeight);
    m_callView->setDelegate(this);

    auto field = [central](bool editable) {
        auto* f = new QLineEdit(central);
        f->setReadOnly(!editable);
        f->setMinimumWidth(150);
        return f;
    };
    m_startFrequencyField = field(false);
    m_endFrequencyField = field(false);
    m_durationField = field(false);
    m_selectedMarkerField = field(false);
    m_amplitudeField = field(true);

    // The titles are parsed as numbers by changeTimeBase, so a unit belongs in the row's label and
    // not here. The settings keep the item's index, so a new order would change what a kept index
    // selects.
    m_timeBasePopup = new QComboBox(central);
    m_timeBasePopup->addItems(
        {QStringLiteral("25"), QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("200")});
    // Item 0 is the pop-up's resting title, and the kinds of point follow from 1; the index goes
    // to the model as it is.
    m_addPointPopup = new QComboBox(central);
    m_addPointPopup->addItems({tr("Add Point"), tr("Linear"), tr("Quadratic"), tr("Cubic")});
    m_amplitudePopup = new QComboBox(central);
    // The settings keep the envelope as an index into this list, so the order of the items carries
    // meaning.
    m_amplitudePopup->addItems({tr("Short Fades"), tr("Long Fades"), tr("Hann Window"),
        tr("Parabola"), tr("Falling"), tr("Rising")});
    m_removePointButton = new QPushButton(tr("Remove Point"), central);
    auto* clearButton = new QPushButton(tr("Clear"), central);
    auto* templateButton = new QPushButton(tr("Paste Template"), central);
    auto* loadButton = new QPushButton(tr("Load…"), central);
    m_saveCallsButton = new QPushButton(tr("Save…"), central);
    m_overwriteSelection = new QCheckBox(tr("Overwrite selection"), central);
    auto* cancelButton = new QPushButton(tr("Cancel"), central);
    m_generateClipboardButton = new QPushButton(tr("Generate to Clipboard"), central);
    m_generateInsertButton = new QPushButton(tr("Generate and Insert"), central);
    m_generateInsertButton->setDefault(true);
    // A new design has no marks and no selected point. The handlers for marks and selection switch
    // these controls on later.
    m_removePointButton->setEnabled(false);
    setDesignControlsEnabled(false);

    connect(m_timeBasePopup, &QComboBox::activated, this, &QZCallGenerator::changeTimeBase);
    // The pop-up works as a menu: it goes back to its title after each choice, so the same kind
    // can be picked twice running. The reset does not add a point, as setCurrentIndex does not
    // emit activated.
    connect(m_addPointPopup, &QComboBox::activated, this, [this](int index) {
        addControlPoint(index);
        m_addPointPopup->setCurrentIndex(0);
    });
    connect(m_removePointButton, &QPushButton::clicked, this,
        &QZCallGenerator::removeSelectedControlPoint);
    connect(clearButton, &QPushButton::clicked, this, &QZCallGenerator::clearCall);
    connect(templateButton, &QPushButton::clicked, this, &QZCallGenerator::paste);
    connect(loadButton, &QPushButton::clicked, this, &QZCallGenerator::loadCallDesign);
    connect(m_saveCallsButton, &QPushButton::clicked, this, &QZCallGenerator::saveCallDesign);
    connect(cancelButton, &QPushButton::clicked, this, &QZCallGenerator::cancelSheet);
    // The number is the tag for createSoundRepresentation: 0 fills the clipboard only, 1 inserts
    // into the document as well.
    connect(m_generateClipboardButton, &QPushButton::clicked, this,
        [this]() { createSoundRepresentation(0); });
    connect(m_generateInsertButton, &QPushButton::clicked, this,
        [this]() { createSoundRepresentation(1); });

    auto* form = new QFormLayout;
    form->addRow(tr("Start:"), m_startFrequencyField);
    form->addRow(tr("End:"), m_endFrequencyField);
    form->addRow(tr("Duration (ms):"), m_durationField);
    form->addRow(tr("Selected point:"), m_selectedMarkerField);
    form->addRow(tr("Time base (ms):"), m_timeBasePopup);
    auto* amplitudeRow = new QHBoxLayout;
    amplitudeRow->addWidget(m_amplitudeField);
    amplitudeRow->addWidget(new QLabel(QStringLiteral("%"), central));
    form->addRow(tr("Amplitude:"), amplitudeRow);
    form->addRow(tr("Envelope:"), m_amplitudePopup);
    auto* pointRow = new QHBoxLayout;
    pointRow->addWidget(m_addPointPopup);
    pointRow->addWidget(m_removePointButton);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(loadButton);
    fileRow->addWidget(m_saveCallsButton);
    auto* side = new QVBoxLayout;
    side->addLayout(form);
    side->addLayout(pointRow);
    side->addWidget(clearButton);
    side->addWidget(templateButton);
    side->addLayout(fileRow);
    side->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addWidget(m_callView);
    top->addLayout(side);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_overwriteSelection);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_generateClipboardButton);
    buttons->addWidget(m_generateInsertButton);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(top);
    layout->addLayout(buttons);
    setCentralWidget(central);

    m_model->setView(m_callView);
    m_model->setHost(m_host.get());
    // Connected only now that the fields and buttons exist, because the handlers write to them
    // without testing for null.
    connect(
        m_model, &QZCallGeneratorModel::callStartChanged, this, [this]() { markerChanged(true); });
    connect(
        m_model, &QZCallGeneratorModel::callEndChanged, this, [this]() { markerChanged(false); });
    connect(
        m_model, &QZCallGeneratorModel::timeBaseChanged, this, &QZCallGenerator::timeBaseChanged);
    connect(m_model, &QZCallGeneratorModel::indexOfSelectedControlPointChanged, this,
        &QZCallGenerator::selectionChanged);
    // updateDuration leaves the field alone while a mark is missing, so the old number would stay
    // after a clear unless it were removed here.
    connect(m_model, &QZCallGeneratorModel::cleared, this, [this]() { m_durationField->clear(); });
    bindSettings();

    m_callView->setupLayers();
}

// After this body the members go first, the host among them, and the model only later, when the
// base class deletes its children. Without the two resets the model would hold a pointer to a
// destroyed host in between.
QZCallGenerator::~QZCallGenerator()
{
    // The model talks to the view and the host; stop that before either goes.
    m_model->setView(nullptr);
    m_model->setHost(nullptr);
}

// Rounds to one fraction digit, so 45.678 becomes "45.7". QString::number writes a decimal point
// in any locale, which matters because the duration text is read back as a number.
QString QZCallGenerator::formatNumber(float value)
{
    return QString::number(double(value), 'f', 1);
}

bool QZCallGenerator::hasTemplateImage()
{
    return tracingtemplate::hasTemplateImage(
        NamedPasteboard::withName(QString::fromLatin1(NamedPasteboard::callOverlayName)).items());
}

void QZCallGenerator::beep()
{
    QApplication::beep();
    emit beeped();
}

// --- Texts and observers -------------------------------------------------------------------------

QString QZCallGenerator::pointText(const QPointF& p) const
{
    // With the view 600 points wide and a time base of 100 ms, one millisecond takes 6 points, so
    // x = 150 reads 25.0ms. Frequency grows with y: at 3 points per kHz, y = 135 reads 45.0kHz. A
    // view without width or height gives 0 in place of a division by zero.
    const double w = m_callView->width(), h = m_callView->height();
    const double t = w > 0 ? p.x() / (w / m_model->timeBase()) : 0.0;
    const double f = h > 0 ? p.y() / (h / QZCallGeneratorView::fMax) : 0.0;
    return formatNumber(float(t)) + QStringLiteral("ms - ") + formatNumber(float(f))
        + QStringLiteral("kHz");
}

// These controls need both a start and an end. The remove button is not among them, as it follows
// the selection. The casts give the list one element type.
void QZCallGenerator::setDesignControlsEnabled(bool enabled)
{
    for (QWidget* w :
        {static_cast<QWidget*>(m_addPointPopup), static_cast<QWidget*>(m_saveCallsButton),
            static_cast<QWidget*>(m_generateClipboardButton),
            static_cast<QWidget*>(m_generateInsertButton)})
        w->setEnabled(enabled);
}

// Marks at x = 60 and x = 90 are 30 points apart: 5.0 ms at a time base of 100, but 2.5 ms at 50.
// So this has to run after a change of time base as well as after a moved mark.
void QZCallGenerator::updateDuration()
{
    const auto& s = m_model->callStart();
    const auto& e = m_model->callEnd();
    if (!s || !e)
        return;
    const double w = m_callView->width();
    const double ms = w > 0 ? (e->x() - s->x()) / (w / m_model->timeBase()) : 0.0;
    m_durationField->setText(formatNumber(float(ms)));
    // The colour follows the number shown, not the exact duration.
    QPalette pal = m_durationField->palette();
    // A duration of 3.96 ms is shown as 4.0 and so keeps the normal colour.
    const bool tooShort = sheetsupport::fieldValue(m_durationField) < 4;
    // The normal colour is taken from the sheet, since the field's own palette may still hold the
    // red of an earlier, shorter call.
    pal.setColor(QPalette::Text, tooShort ? QColor(Qt::red) : palette().color(QPalette::Text));
    m_durationField->setPalette(pal);
}

// The design controls go off first and come on again only at the end, so both early returns, for a
// removed mark and for a missing partner, leave them off.
void QZCallGenerator::markerChanged(bool start)
{
    setDesignControlsEnabled(false);
    const auto& marker = start ? m_model->callStart() : m_model->callEnd();
    const auto& other = start ? m_model->callEnd() : m_model->callStart();
    QLineEdit* field = start ? m_startFrequencyField : m_endFrequencyField;
    if (!marker) {
        field->clear();
        if (const auto& layer = start ? m_callView->startMarker() : m_callView->endMarker())
            layer->setHidden(true);
        m_callView->update();
        return;
    }
    field->setText(pointText(*marker));
    if (!other)
        return;
    updateDuration();
    m_callView->redrawCallLine();
    setDesignControlsEnabled(true);
}

// The controls take the model's values before they are connected, so the first fill is not taken
// for a user's change.
void QZCallGenerator::bindSettings()
{
    showSettings();
    connect(m_model, &QZCallGeneratorModel::settingsChanged, this, &QZCallGenerator::showSettings);
    // Makes a slot from a setter for one field: it copies the model's current settings, changes
    // that field and hands the whole set back, so the other settings keep their values. The
    // answering settingsChanged runs showSettings, whose blocked signals end the circle.
    auto change = [this](auto apply) {
        return [this, apply](auto control) {
            CallDesignSettings s = m_model->settings();
            apply(s, control);
            m_model->setSettings(s);
        };
    };
    // The value is read through the same helper and narrowed to float as in showSettings, so that
    // the comparison there finds typed text and setting equal and leaves the text alone.
    connect(m_amplitudeField, &QLineEdit::textChanged, this, change([this](CallDesignSettings& s, const QString&) {
        s.amplitude = float(sheetsupport::fieldValue(m_amplitudeField));
    }));
    connect(m_amplitudePopup, &QComboBox::currentIndexChanged, this,
        change([](CallDesignSettings& s, int index) { s.envelopeIndex = index; }));
    // The chosen item is kept at once; its title becomes the time base when the user picks it.
    connect(m_timeBasePopup, &QComboBox::currentIndexChanged, this,
        change([](CallDesignSettings& s, int index) { s.timeBaseIndex = index; }));
    connect(m_overwriteSelection, &QCheckBox::toggled, this,
        change([](CallDesignSettings& s, bool on) { s.overwrite = on; }));
}

void QZCallGenerator::showSettings()
{
    const CallDesignSettings& s = m_model->settings();
    // Without the blockers, showing a value would write it back. The amplitude text has six
    // significant digits, so 33.333332 would return to the model as 33.3333.
    const QSignalBlocker blockField(m_amplitudeField);
    const QSignalBlocker blockEnvelope(m_amplitudePopup);
    const QSignalBlocker blockTimeBase(m_timeBasePopup);
    const QSignalBlocker blockOverwrite(m_overwriteSelection);
    // The field keeps what the user typed while it means the same number ("070", "70.0").
    if (float(sheetsupport::fieldValue(m_amplitudeField)) != s.amplitude)
        m_amplitudeField->setText(QString::number(double(s.amplitude)));
    m_amplitudePopup->setCurrentIndex(s.envelopeIndex);
    // This only selects the item. The time base itself does not change here, because
    // changeTimeBase listens to activated, which is emitted for a user's choice alone.
    m_timeBasePopup->setCurrentIndex(s.timeBaseIndex);
    m_overwriteSelection->setChecked(s.overwrite);
}

// The marks keep their positions while the milliseconds per point change, so the duration is
// worked out anew. The template is rescaled in x only, from the resolution kept by paste(); the
// frequency axis does not depend on the time base.
void QZCallGenerator::timeBaseChanged()
{
    updateDuration();
    if (m_callView->hasTemplateContents()) {
        m_imageXRes = tracingtemplate::imageXRes(m_callView->width(), m_model->timeBase(), m_xRes);
        m_callView->setTemplateScale(m_imageXRes, m_imageYRes);
    }
}

void QZCallGenerator::selectionChanged()
{
    m_callView->update();
    const auto index = m_model->indexOfSelectedControlPoint();
    // Both an empty and a negative index count as no selection.
    if (!index || *index < 0) {
        m_removePointButton->setEnabled(false);
        m_selectedMarkerField->clear();
        return;
    }
    m_removePointButton->setEnabled(true);
    updateSelectedPointField();
}

// Gives a text such as "Q 25.0ms - 45.0kHz". The index is checked against the points as they are
// now, and a point without a position is shown at 0.0ms and 0.0kHz. A point can move while its
// index stays the same, so this can be called without a change of selection.
void QZCallGenerator::updateSelectedPointField()
{
    const auto index = m_model->indexOfSelectedControlPoint();
    const auto& points = m_model->controlPoints();
    if (!index || !points || *index < 0 || *index >= int(points->size())) {
        m_selectedMarkerField->clear();
        return;
    }
    const callMarker& m = (*points)[size_t(*index)];
    const QString letter = m.type == MarkerType::quadratic ? QStringLiteral("Q")
        : m.type == MarkerType::cubic                      ? QStringLiteral("C")
                                                           : QStringLiteral("L");
    m_selectedMarkerField->setText(
        letter + QLatin1Char(' ') + pointText(m.pos.value_or(QPointF())));
}

// --- Actions -------------------------------------------------------------------------------------

void QZCallGenerator::cancelSheet()
{
    endSheet(1);
}

void QZCallGenerator::clearCall()
{
    m_model->clearCall();
}

void QZCallGenerator::changeTimeBase()
{
    const QString title = m_timeBasePopup->currentText();
    bool ok = false;
    const double v = title.toDouble(&ok);
    // The whole title must be the number: no blanks, no unit; and a time base needs a width.
    if (!ok || title != title.trimmed() || !std::isfinite(v) || !(v > 0))
        return;
    m_model->setTimeBase(v);
}

void QZCallGenerator::addControlPoint(int itemIndex)
{
    m_model->addControlPoint(itemIndex);
}

void QZCallGenerator::removeSelectedControlPoint()
{
    m_model->removeSelectedControlPoint();
}

void QZCallGenerator::createSoundRepresentation(int senderTag)
{
    m_model->createSoundRepresentation(senderTag);
}

// The code is stored before the window hides and the signal goes out, so a receiver of sheetEnded
// can already read it and a close that follows does not count as a cancel.
void QZCallGenerator::endSheet(int returnCode)
{
    m_returnCode = returnCode;
    hide();
    emit sheetEnded(returnCode);
}

void QZCallGenerator::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        cancelSheet();
        return;
    }
    // An editable text field with the focus takes Paste for itself, so the key arrives here only
    // when no such field has used it.
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    QZSubWindowController::keyPressEvent(event);
}

void QZCallGenerator::closeEvent(QCloseEvent* event)
{
    // Closing the window is a cancel.
    if (!m_returnCode)
        endSheet(1);
    event->accept();
}

// --- Design files --------------------------------------------------------------------------------

void QZCallGenerator::showMessage(const QString& text, const QString& detail)
{
    // One message at a time: the old box closes before the new one opens. A closed box deletes
    // itself, and the QPointer then turns null.
    if (m_message)
        m_message->close();
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setInformativeText(detail);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    m_message = box;
    // open() returns at once, so a failed save or load hands its result to the caller while the
    // message is still on screen.
    box->open();
}

void QZCallGenerator::saveCallDesign()
{
    if (!m_model->callStart() || !m_model->callEnd())
        return;
    QString path = savefiledialog::getSaveFileName(this, tr("Save Call Design"),
        QStringLiteral("%1.%2").arg(QLatin1String(calldesignfile::proposedName),
            QLatin1String(calldesignfile::fileExtension)),
        tr("Call designs (*.calldesign)"));
    if (path.isEmpty())
        return;
    // Only the part after the last dot counts, so "bat.v2" becomes "bat.v2.calldesign" and a name
    // that already has the extension stays as it is.
    if (QFileInfo(path).suffix() != QLatin1String(calldesignfile::fileExtension))
        path += QLatin1Char('.') + QLatin1String(calldesignfile::fileExtension);
    saveCallDesignTo(path);
}

bool QZCallGenerator::saveCallDesignTo(const QString& path)
{
    // Tested again because this can be called directly with a path, and both marks are
    // dereferenced below. Control points are optional: a design without them is saved with an
    // empty list.
    if (!m_model->callStart() || !m_model->callEnd())
        return false;
    const auto arrays = calldesignfile::arrays(*m_model->callStart(),
        m_model->controlPoints().value_or(std::vector<callMarker>()), *m_model->callEnd(),
        m_model->settings());
    QString error;
    const QByteArray bytes = calldesignfile::encode(arrays, &error);
    // Empty bytes mean that encoding failed; the write is then skipped and `error` keeps the
    // encoder's reason.
    if (bytes.isEmpty() || !atomicfile::write(path, bytes, &error)) {
        showMessage(tr("The call design could not be saved."), error);
        return false;
    }
    return true;
}

void QZCallGenerator::loadCallDesign()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open Call Design"), QString(), tr("Call designs (*.calldesign)"));
    if (!path.isEmpty())
        loadCallDesignFrom(path);
}

// The size picks the path: below 1 MiB the file is read here and the result is final, from 1 MiB
// up to and including 16 MiB a job reads it, and above that it is refused unread.
bool QZCallGenerator::loadCallDesignFrom(const QString& path)
{
    QFile file(path);
    // A folder, a named pipe or a device chosen as a design is refused with the reason, never
    // waited on.
    QString reason;
    if (!outsidefile::openForReading(file, &reason))
        return takeReadDesign(path, std::nullopt, reason);
    if (file.size() > kMaxDesignFileBytes)
        return takeReadDesign(
            path, std::nullopt, tr("The file is far too large for a call design."));
    // The counts are taken before the job starts, since the job must not touch widgets.
    const int envelopes = m_amplitudePopup->count();
    const int timeBases = m_timeBasePopup->count();
    if (file.size() < backgroundReadMinimumBytes) {
        QString error;
        auto design = calldesignfile::read(file.readAll(), envelopes, timeBases, &error);
        return takeReadDesign(path, std::move(design), error);
    }
    // The job opens the file again by its path. It may have changed by then, so the job repeats
    // both the opening check and the size limit.
    file.close();
    // Megabytes take seconds to decode: that happens in a job behind a sheet while the event loop
    // turns; the generator's going cancels it with the slot.
    struct Read {
        std::optional<calldesignfile::Design> design;
        QString error;
    };
    auto* sheet = new ProgressController(this, tr("Opening call design ..."));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    // The progress sheet deletes itself when closed, possibly before the read ends, so the
    // completion holds it through a QPointer.
    QPointer<ProgressController> shown(sheet);
    m_loadDesignJob->start<std::shared_ptr<Read>>(
        [path, envelopes, timeBases](const DocumentJobs::CancelFlag&) {
            auto read = std::make_shared<Read>();
            QFile file(path);
            if (!outsidefile::openForReading(file, &read->error))
                return read;
            if (file.size() > kMaxDesignFileBytes)
                read->error = tr("The file is far too large for a call design.");
            else
                read->design
                    = calldesignfile::read(file.readAll(), envelopes, timeBases, &read->error);
            return read;
        },
        [this, shown, path](std::shared_ptr<Read> read) {
            // The progress sheet ends first, so that a refusal's message does not open while it is
            // still up.
            if (shown)
                shown->finish();
            takeReadDesign(path, std::move(read->design), read->error);
        });
    // Says only that the read has started; a design that turns out unreadable is reported later by
    // takeReadDesign.
    return true;
}

// The view is touched only once a whole design is at hand, so a failed read leaves the current
// design as it was.
bool QZCallGenerator::takeReadDesign(
    const QString& path, std::optional<calldesignfile::Design> design, const QString& error)
{
    if (!design) {
        beep();
        showMessage(
            tr("The call design “%1” could not be read.").arg(QFileInfo(path).fileName()), error);
        return false;
    }
    m_callView->applyCallDesign(*design);
    return true;
}

// --- Tracing template ----------------------------------------------------------------------------

void QZCallGenerator::paste()
{
    m_callView->setTemplateScale(1, 1);
    const auto items
        = NamedPasteboard::withName(QString::fromLatin1(NamedPasteboard::callOverlayName)).items();
    if (items.empty())
        return;
    const tracingtemplate::Reading reading = tracingtemplate::read(items);
    const double w = m_callView->width(), h = m_callView->height();
    if (reading.xRes) {
        // Kept beyond this paste because timeBaseChanged needs it to work out the x scale again.
        // It is set before imageXRes, which uses it two lines below.
        m_xRes = *reading.xRes;
        m_imageYRes = tracingtemplate::imageYRes(h, reading.kHzPerPixel);
        m_imageXRes = tracingtemplate::imageXRes(w, m_model->timeBase(), m_xRes);
    }
    // An image that could not be made beeps, while a reading that simply has none ends quietly
    // below. Resolutions found in the same reading have been taken over in both cases.
    if (reading.imageFailed) {
        beep();
        return;
    }
    if (reading.image.isNull())
        return;
    m_callView->setTemplateImage(reading.image,
        tracingtemplate::frame(reading.image.size(), m_imageXRes, m_imageYRes, reading.origin,
            reading.kHzPerPixel, h));
}
