#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class MidiParam;

/** The face a MidiParam shows to the host.

    A processor's MidiParams are its members, while the framework deletes the parameters that
    addParameter was given; so the host is handed this separate, framework-owned object that
    forwards every call to its MidiParam through a weak reference. Once the MidiParam has gone
    it answers with safe defaults, and its own destruction never touches the MidiParam.
*/
class HostParameter : public juce::AudioProcessorParameterWithID
{
public:
    explicit HostParameter (MidiParam& source);
    ~HostParameter() override;

    MidiParam* getSource() const;

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isOrientationInverted() const override;
    bool isAutomatable() const override;
    bool isMetaParameter() const override;
    Category getCategory() const override;
    juce::String getCurrentValueAsText() const override;

private:
    juce::WeakReference<MidiParam> source;
    juce::String nameWhenCreated;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HostParameter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostParameter)
};
