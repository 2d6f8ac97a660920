#include "app/EditSelectionViewCtrl.h"

#include "app/EditMagView.h"
#include "app/SampleStepper.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "framework/WindowPlacement.h"
#include "sound/Checked.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
const char* const kShownValue = "shownValue"; // the field's last good text, put back over garbage
} // namespace

EditSelectionViewCtrl::EditSelectionViewCtrl(SoundDocument& document, QWidget* parent)
    : QWidget(parent, Qt::Popup)
    , m_document(&document)
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Seconds"), this), 0, 1);
    grid->addWidget(new QLabel(tr("Samples"), this), 0, 2);
    const QString captions[] = { tr("Start:"), tr("End:"), tr("Size:") };
    QLineEdit* fields[3][2] {};
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(new QLabel(captions[row], this), row + 1, 0);
        for (int column = 0; column < 2; ++column) {
            auto* field = new QLineEdit(QStringLiteral("0"), this);
            field->setProperty(kShownValue, field->text());
            field->setAlignment(Qt::AlignRight);
            field->setMinimumWidth(110);
            field->setReadOnly(row == 1); // the end follows start and size
            grid->addWidget(field, row + 1, column + 1);
            fields[row][column] = field;
        }
    }
    m_startSecondsField = fields[0][0];
    m_startSamplesField = fields[0][1];
    m_endSecondsField = fields[1][0];
    m_endSamplesField = fields[1][1];
    m_sizeSecondsField = fields[2][0];
    m_sizeSamplesField = fields[2][1];

    auto steppers = [&](int row, SampleStepper*& small, SampleStepper*& large) {
        auto* box = new QHBoxLayout;
        small = new SampleStepper(kSmallStep, this);
        small->setToolTip(tr("One sample"));
        large = new SampleStepper(kLargeStep, this);
        large->setToolTip(tr("%1 samples").arg(kLargeStep));
        box->addWidget(small);
        box->addWidget(large);
        grid->addLayout(box, row, 3);
    };
    steppers(1, m_startSampleStepperSmall, m_startSampleStepperLarge);
    steppers(3, m_sizeSampleStepperSmall, m_sizeSampleStepperLarge);
    layout->addLayout(grid);

    m_magnificationView = new EditMagView(this, this);
    layout->addWidget(m_magnificationView);

    auto* buttons = new QHBoxLayout;
    auto* clear = new QPushButton(tr("Clear Selection"), this);
    m_detachButton = new QPushButton(tr("Detach"), this);
    auto* close = new QPushButton(tr("Close"), this);
    buttons->addWidget(clear);
    buttons->addStretch();
    buttons->addWidget(m_detachButton);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(clear, &QPushButton::clicked, this, &EditSelectionViewCtrl::clearSelection);
    connect(close, &QPushButton::clicked, this, &EditSelectionViewCtrl::closePopover);
    connect(m_detachButton, &QPushButton::clicked, this, &EditSelectionViewCtrl::detach);
    connect(m_startSecondsField, &QLineEdit::editingFinished, this, &EditSelectionViewCtrl::updateFromSecondStart);
    connect(m_sizeSecondsField, &QLineEdit::editingFinished, this, &EditSelectionViewCtrl::updateFromSecondSize);
    connect(m_startSamplesField, &QLineEdit::editingFinished, this, &EditSelectionViewCtrl::updateFromSampleStart);
    connect(m_sizeSamplesField, &QLineEdit::editingFinished, this, &EditSelectionViewCtrl::updateFromSampleSize);
    connect(m_startSampleStepperSmall, &SampleStepper::stepped, this, &EditSelectionViewCtrl::sampleStartSmallStep);
    connect(m_startSampleStepperLarge, &SampleStepper::stepped, this, &EditSelectionViewCtrl::sampleStartLargeStep);
    connect(m_sizeSampleStepperSmall, &SampleStepper::stepped, this, &EditSelectionViewCtrl::sampleSizeSmallStep);
    connect(m_sizeSampleStepperLarge, &SampleStepper::stepped, this, &EditSelectionViewCtrl::sampleSizeLargeStep);
    connect(&document, &SoundDocument::callSelectionChanged, this, &EditSelectionViewCtrl::fillFromDocument);
    fillFromDocument();
}

EditSelectionViewCtrl* EditSelectionViewCtrl::of(SoundDocument& document)
{
    QWidget* window = document.window();
    if (!window)
        return nullptr;
    if (auto* existing = window->findChild<EditSelectionViewCtrl*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new EditSelectionViewCtrl(document, window);
}

void EditSelectionViewCtrl::showFor(SoundDocument& document)
{
    EditSelectionViewCtrl* popover = of(document);
    if (!popover)
        return;
    if (popover->isDetached()) {
        // A window of its own stays where the user put it.
        windowplacement::showOnScreen(popover, document.window());
        popover->activateWindow();
        document.postSelectionChanged();
        return;
    }
    popover->adjustSize();
    // Under the waveform strip's visible part, as a popover hangs from its anchor.
    QRect anchor;
    if (SoundWindowController* controller = document.windowController())
        anchor = controller->stripAnchorRect(SoundWindowController::Strip::Waveform);
    else if (QWidget* window = document.window())
        anchor = QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    if (!anchor.isNull())
        windowplacement::showPopover(popover, anchor, childplacement::PopoverEdge::Bottom);
    else
        windowplacement::showOnScreen(popover, nullptr);
    document.postSelectionChanged();
}

int64_t EditSelectionViewCtrl::sampleCount() const
{
    const SoundContainer* sound = m_document ? m_document->mySoundContainer() : nullptr;
    return sound ? std::max<int64_t>(sound->header().sampleCount, 0) : 0;
}

float EditSelectionViewCtrl::rate() const
{
    const SoundContainer* sound = m_document ? m_document->mySoundContainer() : nullptr;
    return sound ? float(sound->header().realTimeRate()) : 0.0f;
}

int64_t EditSelectionViewCtrl::startSample() const
{
    return m_startSamplesField->property(kShownValue).toString().toLongLong();
}

int64_t EditSelectionViewCtrl::endSample() const
{
    return m_endSamplesField->property(kShownValue).toString().toLongLong();
}

void EditSelectionViewCtrl::setSampleField(QLineEdit* field, int64_t value)
{
    const QString text = QString::number(value);
    field->setText(text);
    field->setProperty(kShownValue, text);
}

std::optional<int64_t> EditSelectionViewCtrl::readSampleField(QLineEdit* field)
{
    const QString text = field->text().trimmed();
    bool ok = false;
    const int64_t value = text.toLongLong(&ok);
    if (ok)
        return value;
    // A number too large for 64 bits is still a number: it is brought into the sound later.
    const double large = text.toDouble(&ok);
    if (ok && std::isfinite(large))
        return sonvexa::checkedInt<int64_t>(large);
    field->setText(field->property(kShownValue).toString());
    return std::nullopt;
}

std::optional<float> EditSelectionViewCtrl::readSecondsField(QLineEdit* field)
{
    bool ok = false;
    const float value = field->text().trimmed().toFloat(&ok);
    if (!ok || !std::isfinite(value)) {
        field->setText(field->property(kShownValue).toString());
        return std::nullopt;
    }
    return value;
}

void EditSelectionViewCtrl::fillFromDocument()
{
    SoundDocument* doc = m_document;
    if (!doc)
        return;
    const int64_t start = doc->selectionStart().value_or(0);
    const int64_t size = doc->selectionSize().value_or(0);
    const int64_t count = sampleCount();
    for (SampleStepper* stepper :
         { m_startSampleStepperSmall, m_startSampleStepperLarge, m_sizeSampleStepperSmall, m_sizeSampleStepperLarge })
        stepper->setRange(0, count);
    setSampleField(m_startSamplesField, start);
    setSampleField(m_endSamplesField, start + size);
    setSampleField(m_sizeSamplesField, size);
    updateSecondsFromSamples();
}

void EditSelectionViewCtrl::updateSecondsFromSamples()
{
    const float r = rate();
    auto seconds = [r](QLineEdit* samples, QLineEdit* field) {
        const float value = r > 0 ? samples->property(kShownValue).toString().toFloat() / r : 0.0f;
        const QString text = QString::number(value, 'g', 7);
        field->setText(text);
        field->setProperty(kShownValue, text);
    };
    seconds(m_startSamplesField, m_startSecondsField);
    seconds(m_endSamplesField, m_endSecondsField);
    seconds(m_sizeSamplesField, m_sizeSecondsField);
    m_magnificationView->update();
    const int64_t start = startSample();
    const int64_t size = m_sizeSamplesField->property(kShownValue).toString().toLongLong();
    m_startSampleStepperSmall->setValue(start);
    m_startSampleStepperLarge->setValue(start);
    m_sizeSampleStepperSmall->setValue(size);
    m_sizeSampleStepperLarge->setValue(size);
}

int64_t EditSelectionViewCtrl::clampStart(int64_t start) const
{
    return std::clamp<int64_t>(start, 0, std::max<int64_t>(sampleCount() - 1, 0));
}

void EditSelectionViewCtrl::applyStart(int64_t start)
{
    if (m_document)
        m_document->chooseInTurn(whenAlive([this, start]() { applyStartNow(start); }));
}

void EditSelectionViewCtrl::applyStartNow(int64_t start)
{
    SoundDocument* doc = m_document;
    if (!doc)
        return;
    start = clampStart(start);
    const int64_t count = sampleCount();
    const int64_t size = std::max<int64_t>(doc->selectionSize().value_or(0), 0);
    setSampleField(m_startSamplesField, start);
    doc->setSelectionStart(start);
    // A start that pushes the end past the sound cuts the size, in the document too.
    if (size > count - start - 1 && size > 0)
        doc->setSelectionSize(std::max<int64_t>(count - start - 1, 0));
    if (m_document)
        fillFromDocument();
}

void EditSelectionViewCtrl::applySize(int64_t size)
{
    if (m_document)
        m_document->chooseInTurn(whenAlive([this, size]() { applySizeNow(size); }));
}

void EditSelectionViewCtrl::applySizeNow(int64_t size)
{
    SoundDocument* doc = m_document;
    if (!doc)
        return;
    const int64_t count = sampleCount();
    const int64_t start = clampStart(startSample());
    size = std::max<int64_t>(size, 0);
    if (size > count - start - 1)
        size = std::max<int64_t>(count - start - 1, 0);
    setSampleField(m_sizeSamplesField, size);
    if (doc->selectionStart() != start)
        doc->setSelectionStart(start);
    doc->setSelectionSize(size);
    if (m_document)
        fillFromDocument();
}

void EditSelectionViewCtrl::updateFromSecondStart()
{
    const std::optional<float> seconds = readSecondsField(m_startSecondsField);
    if (!seconds || !m_document)
        return;
    const float product = std::ceil(*seconds * rate()); // 32-bit, as the stored selections were made
    applyStart(sonvexa::checkedInt<int64_t>(double(product)));
}

void EditSelectionViewCtrl::updateFromSecondSize()
{
    const std::optional<float> seconds = readSecondsField(m_sizeSecondsField);
    if (!seconds || !m_document)
        return;
    const float product = std::ceil(*seconds * rate());
    applySize(sonvexa::checkedInt<int64_t>(double(product)));
}

void EditSelectionViewCtrl::updateFromSampleStart()
{
    if (const std::optional<int64_t> start = readSampleField(m_startSamplesField))
        applyStart(*start);
}

void EditSelectionViewCtrl::updateFromSampleSize()
{
    if (const std::optional<int64_t> size = readSampleField(m_sizeSamplesField))
        applySize(*size);
}

void EditSelectionViewCtrl::sampleStartStep(SampleStepper* stepper)
{
    if (!m_document)
        return;
    const int64_t v = stepper->value();
    m_document->chooseInTurn(whenAlive([this, stepper, v]() {
        SoundDocument* doc = m_document;
        if (!doc)
            return;
        const int64_t size = std::max<int64_t>(
            m_sizeSamplesField->property(kShownValue).toString().toLongLong(), 0);
        if (v >= 0 && v < sampleCount() - size) {
            setSampleField(m_startSamplesField, v);
            doc->setSelectionStart(v);
            if (m_document)
                fillFromDocument();
        } else {
            stepper->setValue(startSample());
        }
    }));
}

void EditSelectionViewCtrl::sampleStartSmallStep()
{
    sampleStartStep(m_startSampleStepperSmall);
}

void EditSelectionViewCtrl::sampleStartLargeStep()
{
    sampleStartStep(m_startSampleStepperLarge);
}

void EditSelectionViewCtrl::sampleSizeSmallStep()
{
    const int64_t v = m_sizeSampleStepperSmall->value();
    if (v <= 0 || !m_document)
        return;
    const int64_t start = startSample();
    const int64_t count = sampleCount();
    if (v < count - start)
        setSampleField(m_sizeSamplesField, v);
    else
        m_sizeSampleStepperSmall->setValue(count - start - 1);
    applySize(m_sizeSamplesField->property(kShownValue).toString().toLongLong());
}

void EditSelectionViewCtrl::sampleSizeLargeStep()
{
    const int64_t v = m_sizeSampleStepperLarge->value();
    if (v <= 0 || !m_document)
        return;
    const int64_t start = startSample();
    const int64_t count = sampleCount();
    setSampleField(m_sizeSamplesField, v < count - start ? v : count - start - 1);
    applySize(m_sizeSamplesField->property(kShownValue).toString().toLongLong());
}

void EditSelectionViewCtrl::clearSelection()
{
    for (QLineEdit* field : { m_startSecondsField, m_endSecondsField, m_sizeSecondsField })
        field->setText(QStringLiteral("0")), field->setProperty(kShownValue, field->text());
    for (QLineEdit* field : { m_startSamplesField, m_endSamplesField, m_sizeSamplesField })
        setSampleField(field, 0);
    if (m_document)
        m_document->chooseInTurn(whenAlive([this]() {
            if (SoundDocument* doc = m_document) {
                doc->setSelectionStart(0);
                if (m_document)
                    doc->setSelectionSize(0);
            }
        }));
}

std::function<void()> EditSelectionViewCtrl::whenAlive(std::function<void()> change)
{
    return [self = QPointer<EditSelectionViewCtrl>(this), change = std::move(change)]() {
        if (self)
            change();
    };
}

void EditSelectionViewCtrl::closePopover()
{
    close();
}

void EditSelectionViewCtrl::updateDetachedTitle()
{
    const QString selection = tr("Selection");
    setWindowTitle(
        m_document ? m_document->displayName() + QStringLiteral(" - ") + selection : selection);
}

void EditSelectionViewCtrl::detach()
{
    if (m_detached)
        return;
    m_detached = true;
    const QPoint at = pos();
    // A tool window of the document's window: above it, and closed with it. Closed on its own it is
    // only hidden and comes back, detached, with the next Edit Selection.
    setWindowFlags(Qt::Tool);
    // Named after its document, as several documents may each have one open; a saved-as document
    // renames it.
    updateDetachedTitle();
    if (m_document)
        connect(m_document, &DocumentBase::fileChanged, this,
            &EditSelectionViewCtrl::updateDetachedTitle, Qt::UniqueConnection);
    m_detachButton->hide();
    windowplacement::showOnScreen(this, parentWidget(), at);
}
