#pragma once
// The owner of a call overlay view: it receives every key event of the view (the calls document
// steps through its calls with Tab and Shift-Tab this way).

class QKeyEvent;

class CallOverlayProtocol {
public:
    virtual ~CallOverlayProtocol() = default;
    virtual void keyDown(QKeyEvent* event) = 0;
};
