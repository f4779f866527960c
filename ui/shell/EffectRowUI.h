#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The rack row of one effect slot. Until the rack has its rows there is none to reset. */
class EffectRowUI
{
public:
    /** Every open row whose slot hosts the processor lets go of it; called before a slot
        deletes its processor. */
    static void resetRowsFor (juce::AudioProcessor* processor);
};
