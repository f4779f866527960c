#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The instrument as every deliverable starts it: the master processor with its parameters
    registered. The plug-in's entry point hands it out after the UI has registered itself;
    programs without the UI (the engine's tests, the benchmarks) call it directly. */
juce::AudioProcessor* createMasterProcessor();
