#include "core/instrument/TamberloProcessor.h"

// The one way every deliverable reaches the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new TamberloProcessor();
    processor->setAsMasterProcessor (true);
    processor->registerParameters();
    return processor;
}
