#pragma once
// What the call inspector and the call list need of a sound document: its calls, its selected call,
// deleting that call, and a copy of its sound for sonagrams. The document's calls model implements
// it (or an adapter over it does); the views hold it through a QPointer. Main thread.

#include "calls/CallMeasurements.h"
#include "sound/SoundContainer.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class InspectorCallSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~InspectorCallSource() override = default;

    // The calls in display order; null before calls were found or loaded.
    virtual const std::vector<CallMeasurements>* callMeasures() const = 0;
    // Index into callMeasures; none when no call is selected.
    virtual std::optional<int> selectedCall() const = 0;
    // Selects the call (its sample range becomes the document's selection); an index outside the
    // list is ignored.
    virtual void setSelectedCall(int index) = 0;
    // Deletes the selected call and selects the previous one (none after the first).
    virtual void deleteSelectedCall() = 0;
    // A copy of the sound sharing its sample snapshot, for background sonagrams; none without sound.
    virtual std::optional<SoundContainer> soundCopy() const = 0;
    // The document's file name with its extension; a never-saved document's display name.
    virtual QString documentName() const { return {}; }

signals:
    // The list of calls changed (found, loaded, added, deleted).
    void callsChanged();
    void selectedCallChanged();
};
