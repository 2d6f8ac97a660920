/*
 * Steps a clamped 64-bit value with two arrow buttons. Both go through stepBy, which computes the
 * new value, clamps it in setValue and then emits stepped(); setValue and setRange emit nothing.
 * The range starts as 0 to 0, so setRange has to come before any other value can be held.
 */
#include "app/SampleStepper.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

SampleStepper::SampleStepper(int64_t increment, QWidget* parent)
    : QWidget(parent)
    , m_increment(std::max<int64_t>(increment, 1))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int direction : { 1, -1 }) {
        auto* button = new QToolButton(this);
        button->setArrowType(direction > 0 ? Qt::UpArrow : Qt::DownArrow);
        button->setAutoRepeat(true);
        button->setFixedSize(18, 11);
        connect(button, &QToolButton::clicked, this, [this, direction] { stepBy(direction); });
        layout->addWidget(button);
    }
}

void SampleStepper::setValue(int64_t value)
{
    m_value = std::clamp(value, m_minimum, std::max(m_minimum, m_maximum));
}

void SampleStepper::setRange(int64_t minimum, int64_t maximum)
{
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    setValue(m_value);
}

// Only the sign of `steps` counts. With value 95, increment 10 and maximum 100, a step up gives
// 105, clamped to 100; stepped() is emitted even when the value stays.
void SampleStepper::stepBy(int steps)
{
    // Saturating, as the maximum may be near the end of the 64-bit range.
    const int64_t limit = std::numeric_limits<int64_t>::max();
    int64_t next = m_value;
    if (steps > 0)
        next = m_value > limit - m_increment ? limit : m_value + m_increment;
    else if (steps < 0)
        next = m_value < -limit + m_increment ? -limit : m_value - m_increment;
    setValue(next);
    emit stepped();
}
