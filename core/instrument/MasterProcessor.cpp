/*
 * Creates the instrument and registers its parameters again once it is marked master.
 */
#include "core/instrument/MasterProcessor.h"

#include "core/instrument/TamberloProcessor.h"

juce::AudioProcessor* createMasterProcessor()
{
    auto* processor = new TamberloProcessor();
    processor->setAsMasterProcessor (true);
    processor->registerParameters();
    return processor;
}
