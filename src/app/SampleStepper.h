#pragma once
// SampleStepper: a pair of arrow buttons over a 64-bit value (sample numbers pass 2^31 in long
// recordings, where a spin box stops). A click moves the value by the increment within [minimum,
// maximum] and emits stepped(); the owner reads the value and may set it back. Main thread.

#include <QWidget>

#include <cstdint>

class QToolButton;

class SampleStepper : public QWidget {
    Q_OBJECT
public:
    explicit SampleStepper(int64_t increment, QWidget* parent = nullptr);

    int64_t value() const { return m_value; }
    // Sets the value within the range, without emitting stepped().
    void setValue(int64_t value);
    void setRange(int64_t minimum, int64_t maximum);
    int64_t minimum() const { return m_minimum; }
    int64_t maximum() const { return m_maximum; }
    int64_t increment() const { return m_increment; }
    // One click up (+1) or down (−1).
    void stepBy(int steps);

signals:
    void stepped();

private:
    int64_t m_value = 0;
    int64_t m_minimum = 0;
    int64_t m_maximum = 0;
    int64_t m_increment = 1;
};
