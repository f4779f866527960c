#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;

/** The framework's text combo box with the program's look. A bound parameter is held weakly:
    one that is deleted is simply no longer there. Message thread only.
*/
class BW_ComboBox : public juce::ComboBox,
                    public juce::ChangeListener
{
public:
    explicit BW_ComboBox (const juce::String& name, MidiParam* parameter = nullptr);
    ~BW_ComboBox() override;

    void setParameter (MidiParam* newParameter);
    MidiParam* getParameter() const { return parameter.get(); }

    /** Passes every colour set on the box on to its children. */
    void colourChanged() override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The box's name for owners to place; the box does not show it itself. */
    juce::Label nameLabel;

private:
    juce::WeakReference<MidiParam> parameter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BW_ComboBox)
};
