#include "app/core/SoundOperations.h"

namespace {
SoundOperations makeDefaults()
{
    // The sound subsystem's raw import, resampling and envelope are hooked in here.
    return SoundOperations {};
}
} // namespace

SoundOperations& soundOperations()
{
    static SoundOperations operations = makeDefaults();
    return operations;
}
