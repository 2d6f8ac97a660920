#pragma once
// SoundEditTarget: what the editing sheets need of the sound document they change. The document
// (or a small adapter beside it) implements it; the sheets never see the document itself, so they
// can be tested against a plain fake.
//
// Main thread. The target must outlive the sheets it opens (they are children of its window).

#include "sound/SoundContainer.h"

#include <QString>

#include <cstdint>
#include <optional>

class DocumentJobs;
class QWidget;

class SoundEditTarget {
public:
    virtual ~SoundEditTarget() = default;

    // The window the sheets are shown on; none: no sheet opens.
    virtual QWidget* sheetWindow() const = 0;
    // The sound; none for a document without one (the sheets then change nothing).
    virtual const SoundContainer* editedSound() const = 0;
    // Samples within the active channel; both present when there is a selection.
    virtual std::optional<int64_t> editSelectionStart() const = 0;
    virtual std::optional<int64_t> editSelectionSize() const = 0;
    // Where inserted samples go.
    virtual int64_t editInsertMark() const = 0;
    // Installs an edited sound: lays the overviews out, renders them again and counts one change.
    virtual void replaceSound(SoundContainer sound) = 0;
    // Moves every call starting at or after `at` back by `count` samples (samples were inserted).
    virtual void moveCallsAfter(int64_t at, int64_t count) = 0;
    // The document's background jobs (the filter sheet's block methods run there).
    virtual DocumentJobs& editJobs() = 0;
    // The document's Cut and Paste of samples, which the call generator's insert runs: cut removes
    // the selection (nothing without one), paste inserts the clipboard's sound at the insert mark.
    // A target that cannot edit that way does nothing.
    virtual void cutSound() { }
    virtual void pasteSound() { }
    // Why pasting a sound of `sampleCount` samples would be refused, or an empty text when it
    // would go in.
    virtual QString pasteRefusal(int64_t sampleCount) const
    {
        Q_UNUSED(sampleCount);
        return {};
    }
};
