#pragma once
// The interval shown on one graph axis and where tick marks sit. Plain values; any thread.

struct AxisRange {
    float location = 0;  // axis value at the start of the visible interval
    float length = 100;  // width of the visible interval in axis units
    bool operator==(const AxisRange&) const = default;
};

enum class VRXTickMarkLocation { none, cross, inside, outside };
