#include "core/instrument/MasterProcessor.h"

// The entry point of the programs without the UI (the engine's tests, the benchmarks); built
// into a library of its own, beside the engine library.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return createMasterProcessor();
}
