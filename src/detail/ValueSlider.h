#pragma once
// A horizontal slider over a range of real numbers that keeps the exact value it was given (a
// stored 0.32015 reads back as 0.32015, not as the nearest step). Main thread.

#include <QSlider>

class ValueSlider : public QSlider {
    Q_OBJECT
public:
    ValueSlider(float minimum, float maximum, QWidget* parent = nullptr);
    float floatValue() const { return m_value; }
    // Clamped to the range; emits floatValueChanged when it changes.
    void setFloatValue(float value);

signals:
    void floatValueChanged(float value);

private:
    static constexpr int steps = 1000;
    float m_minimum;
    float m_maximum;
    float m_value;
};
