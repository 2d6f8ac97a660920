/*
 * Holds a float beside the integer slider position: a moved handle derives the float from its
 * step, while a value set in code is stored exactly and only places the handle.
 */
#include "detail/ValueSlider.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

ValueSlider::ValueSlider(float minimum, float maximum, QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_value(minimum)
{
    setRange(0, steps);
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        const float v = m_minimum + (m_maximum - m_minimum) * float(position) / float(steps);
        if (v != m_value) {
            m_value = v;
            emit floatValueChanged(v);
        }
    });
}

void ValueSlider::setFloatValue(float value)
{
    if (!std::isfinite(value))
        return;
    value = std::clamp(value, m_minimum, m_maximum);
    if (value == m_value)
        return;
    m_value = value;
    {
        // With range 0 to 1, 0.32015 lands on step 320; unblocked, the constructor's handler would
        // overwrite it with 0.32.
        const QSignalBlocker block(this);
        setValue(int(std::lround((value - m_minimum) / (m_maximum - m_minimum) * float(steps))));
    }
    emit floatValueChanged(value);
}
