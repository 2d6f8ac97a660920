#pragma once
// What a zoomable graph container reports: pans in axis units and zoom steps per axis. `view` is the
// container in which the gesture happened, so one delegate can serve several hosts. Main thread.

class VRXGraphContainerView;

class VRXGraphViewInteractionDelegate {
public:
    virtual ~VRXGraphViewInteractionDelegate() = default;
    virtual void moveBy(VRXGraphContainerView* view, double dx, double dy) = 0;
    virtual void zoomInX(VRXGraphContainerView* view) = 0;
    virtual void zoomOutX(VRXGraphContainerView* view) = 0;
    virtual void zoomInY(VRXGraphContainerView* view) = 0;
    virtual void zoomOutY(VRXGraphContainerView* view) = 0;
};
