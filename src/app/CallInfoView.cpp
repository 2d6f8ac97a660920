/*
 * Builds a grid of six read-only values and keeps it in step with the selected call of a
 * SoundCallsModel. followCalls listens for a new selection; a delayed callback then looks the
 * selection up again and hands the call to showCall. Closing only hides the panel, and while it is
 * hidden the callbacks leave the fields as they are.
 */
#include "app/CallInfoView.h"

#include "app/core/SoundCallsModel.h"
#include "calls/CallMeasurements.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

namespace {
QString number(double value)
{
    // Two decimals with a point in any locale: 21.456 becomes "21.46".
    return QString::number(value, 'f', 2);
}
} // namespace

CallInfoView::CallInfoView(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CallInfoView"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 4, 8, 6);
    grid->setVerticalSpacing(2);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("×"));
    close->setAutoRaise(true);
    // Neither this button nor the fields take the keyboard focus, so a click here leaves it where
    // it was.
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QToolButton::clicked, this, &CallInfoView::closeView);
    grid->addWidget(close, 0, 0);
    grid->addWidget(new QLabel(tr("Call"), this), 0, 1);
    // The field is held as the address of the member pointer, so the loop can store each new line
    // edit in its member.
    struct Row {
        QLineEdit** field;
        QString title;
        QString unit;
    };
    const Row rows[] = {{&m_startField, tr("Start"), tr("ms")},
        {&m_durationField, tr("Duration"), tr("ms")}, {&m_sFreqField, tr("Start freq."), tr("kHz")},
        {&m_eFreqField, tr("End freq."), tr("kHz")}, {&m_myoFrqField, tr("Myo freq."), tr("kHz")},
        {&m_kneeFreqField, tr("Knee freq."), tr("kHz")}};
    // Row 0 holds the close button and the heading; the values take rows 1 to 6.
    int r = 1;
    for (const Row& row : rows) {
        auto* field = new QLineEdit(this);
        field->setReadOnly(true);
        field->setFocusPolicy(Qt::NoFocus);
        field->setFrame(false);
        field->setAlignment(Qt::AlignRight);
        field->setFixedWidth(70);
        *row.field = field;
        grid->addWidget(new QLabel(row.title, this), r, 0, 1, 2);
        grid->addWidget(field, r, 2);
        grid->addWidget(new QLabel(row.unit, this), r, 3);
        ++r;
    }
    adjustSize();
}

CallInfoView::~CallInfoView()
{
    qInfo("Deinit CallInfoView");
}

void CallInfoView::showCall(const CallMeasurements& call)
{
    m_startField->setText(number(call.value(CallValue::Start)));
    m_durationField->setText(number(call.value(CallValue::Size)));
    m_sFreqField->setText(number(call.value(CallValue::SFreq)));
    m_eFreqField->setText(number(call.value(CallValue::EFreq)));
    m_myoFrqField->setText(number(call.myoFreq.value_or(0.0f)));
    m_kneeFreqField->setText(number(call.kneeFreq.value_or(0.0f)));
}

void CallInfoView::clearFields()
{
    for (QLineEdit* field :
        {m_startField, m_durationField, m_sFreqField, m_eFreqField, m_myoFrqField, m_kneeFreqField})
        field->clear();
}

void CallInfoView::closeView()
{
    hide();
}

void CallInfoView::followCalls(SoundCallsModel* calls)
{
    // Without this the panel would go on reacting to the earlier model as well. A model already
    // destroyed reads as null here.
    if (m_calls)
        disconnect(m_calls, nullptr, this, nullptr);
    m_calls = calls;
    if (!calls)
        return;
    // When the selection is removed, the last values stay until clearFields or another call
    // replaces them.
    connect(calls, &SoundCallsModel::selectedCallChanged, this, [this](std::optional<int> index) {
        if (!index)
            return;
        QPointer<CallInfoView> self(this);
        QTimer::singleShot(100, this, [self]() {
            if (!self || !self->m_calls || !self->isVisible())
                return;
            // Read afresh, not taken from the signal: with call 3 selected at 0 ms and call 5 at
            // 60 ms, the timer at 100 ms already shows 5 and the one at 160 ms shows it again.
            const std::optional<int> selected = self->m_calls->selectedCall();
            if (const CallMeasurements* call = selected ? self->m_calls->call(*selected) : nullptr)
                self->showCall(*call);
        });
    });
}
