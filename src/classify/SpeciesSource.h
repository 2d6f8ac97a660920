#pragma once
// SpeciesSource: what the species windows see of a sound document: the sound, the selection, the
// calls with the selected call, and the file. The program hands in an adapter of SoundDocument,
// tests a plain stand-in. Main thread only.

#include "calls/CallMeasurements.h"
#include "sound/SoundContainer.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class SpeciesSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A copy that shares the samples; none without a sound.
    virtual std::optional<SoundContainer> soundSnapshot() const = 0;
    virtual std::optional<int64_t> selectionStart() const = 0;
    virtual std::optional<int64_t> selectionSize() const = 0;
    virtual const std::optional<std::vector<CallMeasurements>>& callMeasures() const = 0;
    virtual std::optional<int> selectedCall() const = 0;
    // Selects the call (the selection moves to it); an index outside the calls changes nothing.
    virtual void setSelectedCall(std::optional<int> index) = 0;
    // Deletes the call; the selection and the selected call become none.
    virtual void deleteCall(int index) = 0;
    // The sound file's path; empty for a recording never saved.
    virtual QString filePath() const = 0;

    int callCount() const { return callMeasures() ? int(callMeasures()->size()) : 0; }

signals:
    void callsChanged();
    void selectedCallChanged();
    // The document is closing: the windows let go of it.
    void closing();
};
