#pragma once

#include "core/chain/PluginReferencer.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;

/** Shows the name of a processor's loaded preset and, on a click, a popup of its presets
    grouped by pack; choosing one loads it. On an effect slot that hosts another plug-in it
    lists that plug-in's programs. The top bar binds it to a processor, a rack row to its slot.

    Message thread only; audioProcessorChanged may come from elsewhere and only posts a rebuild.
    The preset list is read under the processor's preset lock, taken without waiting.
*/
class PresetsComboBox : public ColorShiftingComponent,
                        public juce::AudioProcessorListener,
                        public juce::ChangeListener
{
public:
    explicit PresetsComboBox (InternalPlugin* processor);
    explicit PresetsComboBox (PluginReferencer* slot);
    ~PresetsComboBox() override;

    /** Refreshes the text and the menu from the target; nothing until the box is ready to paint. */
    void buildMenu();
    /** What a chosen item does: loads the preset or switches the program it showed. */
    void handleMenuResult (int result);

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The processor whose presets or programs the box shows: its own, or its slot's. */
    juce::AudioProcessor* getTarget() const;

    juce::PopupMenu menu;
    InternalPlugin* const processor = nullptr;
    PluginReferencer::Ptr slot;
    juce::String text;
    /** The preset or program name behind each item id (id - 1): the list may change while the menu is open. */
    juce::StringArray itemNames;

    static constexpr int minimumItemHeight = 12;
    static constexpr int maximumItemHeight = 24;

private:
    void buildPresetMenu (InternalPlugin& target);
    void buildProgramMenu (juce::AudioProcessor& target);

    // The processor may report a change on any thread: posting through an updater allocates nothing.
    struct Rebuild : public juce::AsyncUpdater
    {
        explicit Rebuild (PresetsComboBox& b)
            : box (b)
        {
        }
        void handleAsyncUpdate() override { box.buildMenu(); }
        PresetsComboBox& box;
    } rebuild { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComboBox)
};
