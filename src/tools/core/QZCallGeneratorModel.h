#pragma once
// The design model of the call generator sheet: markers, control points, the selected point and
// the time base, with the operations that change them and the synthesis of the design into a call
// at 500 kHz. The sheet owns it and implements the host; the design view implements its interface.
// Main thread only.

#include "tools/core/CallDesign.h"

#include <QObject>
#include <QPointF>

#include <optional>
#include <vector>

class CallGeneratorDesignView;
class CallGeneratorHost;

class QZCallGeneratorModel : public QObject {
    Q_OBJECT
public:
    explicit QZCallGeneratorModel(QObject* parent = nullptr);

    void setView(CallGeneratorDesignView* view) { m_view = view; }
    void setHost(CallGeneratorHost* host) { m_host = host; }

    // The design's settings; the sheet's controls are bound to them.
    const CallDesignSettings& settings() const { return m_settings; }
    // Emits settingsChanged, and timeBaseChanged when the time base differs.
    void setSettings(const CallDesignSettings& settings);
    double timeBase() const { return m_settings.timeBase; }
    void setTimeBase(double ms);
    const std::optional<QPointF>& callStart() const { return m_callStart; }
    void setCallStart(std::optional<QPointF> p);
    const std::optional<QPointF>& callEnd() const { return m_callEnd; }
    void setCallEnd(std::optional<QPointF> p);
    // Never an empty array: absent while there is no control point.
    const std::optional<std::vector<callMarker>>& controlPoints() const { return m_controlPoints; }
    std::optional<std::vector<callMarker>>& controlPoints() { return m_controlPoints; }
    // −1: none selected; absent until the first point is added or the design is cleared.
    const std::optional<int>& indexOfSelectedControlPoint() const { return m_indexOfSelectedControlPoint; }
    void setIndexOfSelectedControlPoint(std::optional<int> index);

    // Appends a point of the pop-up's item index (1 linear, 2 quadratic, 3 cubic; others add
    // nothing) halfway between the last point (or the start) and the end marker; needs both markers.
    // `fromPopUp` false: the sender was not the pop-up, nothing happens.
    bool addControlPoint(int itemIndex, bool fromPopUp = true);
    void removeSelectedControlPoint();
    void clearCall();

    // The design as samples at 500 kHz (empty without both markers or a view).
    std::vector<float> synthesizedSamples() const;
    // Synthesises and hands the samples to the host's clipboard; beeps and gives false when refused.
    bool synthesizeCall();
    // Synthesises, then with a tag above 0 inserts into the document (cutting the selection first
    // when overwrite is on), and ends the sheet with code 0. On failure the sheet stays open; an
    // insert the document refuses is found out before anything changes, and the host tells why.
    bool createSoundRepresentation(int senderTag);

signals:
    void callStartChanged();
    void callEndChanged();
    void timeBaseChanged();
    void settingsChanged();
    void indexOfSelectedControlPointChanged();
    void cleared();

private:
    bool handOver(const std::vector<float>& samples);

    CallGeneratorDesignView* m_view = nullptr;
    CallGeneratorHost* m_host = nullptr;
    CallDesignSettings m_settings;
    std::optional<QPointF> m_callStart;
    std::optional<QPointF> m_callEnd;
    std::optional<std::vector<callMarker>> m_controlPoints;
    std::optional<int> m_indexOfSelectedControlPoint;
};
