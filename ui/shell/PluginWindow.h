#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The desktop window that shows the editor of the processor in an effect slot: a built-in
    effect's panel in its frame, a hosted plug-in's own editor, or the framework's generic
    editor. One window per processor and kind; every window stands in one process-wide list,
    so a slot that changes its processor, or a processor that goes, can close them.
    Windows own themselves. Message thread, except closeWindowsFor.
*/
class PluginWindow : public juce::DocumentWindow
{
public:
    static constexpr int titleBarHeight = 15;
    /** The window is this much larger than its editor each way. */
    static constexpr int frameMargin = 10;

    ~PluginWindow() override;

    /** Brings the processor's window of this kind to the front, opening it first when there
        is none; returns it. */
    static PluginWindow* showFor (juce::AudioProcessor* processor, bool useGenericEditor);
    /** Deletes every window that shows the processor; from another thread under the message
        manager's lock. */
    static void closeWindowsFor (juce::AudioProcessor* processor);
    /** Deletes every window. */
    static void closeAllWindows();

    /** The open windows, oldest first. */
    static const juce::Array<PluginWindow*>& openWindows() noexcept;

    juce::AudioProcessor* getProcessor() const noexcept { return processor; }
    bool isGeneric() const noexcept { return generic; }

    void closeButtonPressed() override;

private:
    PluginWindow (juce::AudioProcessorEditor* editor, juce::AudioProcessor* processor, bool generic);

    juce::AudioProcessor* processor;
    bool generic;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
