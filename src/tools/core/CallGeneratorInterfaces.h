#pragma once
// What the call generator's design model needs of the design view and of its surroundings (the
// sheet's pasteboard write and the document's cut and paste). The view and the sheet implement
// these; tests use small stand-ins.

#include "tools/core/CallDesign.h"

#include <QSizeF>
#include <QString>

#include <cstdint>

#include <vector>

class CallGeneratorDesignView {
public:
    virtual ~CallGeneratorDesignView() = default;
    // A marker for a new control point.
    virtual void addMarker(const QPointF& pos, MarkerType type, const std::vector<QPointF>& handles) = 0;
    virtual void removeMarker(int index) = 0;
    // Clearing: drop the line layer, hide the handles, remove every control-point marker, redraw.
    virtual void removeLineLayer() = 0;
    virtual void hideControlHandles() = 0;
    virtual void removeAllMarkers() = 0;
    virtual void redrawCallLine() = 0;
    virtual QSizeF frameSize() const = 0;
};

class CallGeneratorHost {
public:
    virtual ~CallGeneratorHost() = default;
    // Clears the clipboard and puts a pasted sound (start sample 0, all `samples`) on it; false when
    // the clipboard refused it.
    virtual bool writePastedSound(const std::vector<float>& samples) = 0;
    virtual void beep() = 0;
    // The document's commands: cut the selection (nothing without one), paste at the insert point.
    virtual void cutSound() = 0;
    virtual void paste() = 0;
    // Why a call of `sampleCount` samples cannot be inserted into the document, or an empty text
    // when it can. Asked before anything is cut, so that a refused insert loses nothing.
    virtual QString insertRefusal(int64_t sampleCount) const
    {
        Q_UNUSED(sampleCount);
        return {};
    }
    // Tells the user why the call was not inserted.
    virtual void showRefusal(const QString& reason) { Q_UNUSED(reason); }
    // Ends the sheet with a return code.
    virtual void endSheet(int returnCode) = 0;
};
