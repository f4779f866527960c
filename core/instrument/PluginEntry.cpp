#include "core/instrument/MasterProcessor.h"
#include "ui/shell/UiFactories.h"

// The one way every deliverable reaches the processor. It is built into the deliverables, not
// the engine library: the UI registers itself here, before the first processor exists.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    registerUiFactories();
    return createMasterProcessor();
}
