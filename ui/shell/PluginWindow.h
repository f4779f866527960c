#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The windows that show the editors of processors held in effect slots. Until the rack has
    its windows these calls have nothing to open or close. */
class PluginWindow
{
public:
    /** Deletes every open editor window that shows the processor. */
    static void closeWindowsFor (juce::AudioProcessor* processor);
    /** Opens a window with the processor's editor, or a generic one when it has none. */
    static void closeAllWindows();
    static void showFor (juce::AudioProcessor* processor, bool useGenericEditor);
};
