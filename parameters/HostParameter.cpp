/*
 * Answers the host's parameter calls by passing them to a MidiParam held through a weak reference.
 * Each query looks the reference up anew and falls back to a default answer when the MidiParam has
 * gone, while setValue then does nothing. Identifier and version hint are handed to the base class
 * once, at construction, but name, label and value are asked for at the moment of the call.
 * getValueForText is the one call that converts the answer on the way.
 */
#include "parameters/HostParameter.h"

#include "parameters/MidiParam.h"

HostParameter::HostParameter (MidiParam& p)
    : juce::AudioProcessorParameterWithID (juce::ParameterID { p.getParameterID(), p.getVersionHint() }, p.getName (1024))
    , source (&p)
    , nameWhenCreated (p.getName (1024))
{
}

HostParameter::~HostParameter()
{
    // Weak references to this object are cleared while it is still whole, before its members go.
    masterReference.clear();
}

MidiParam* HostParameter::getSource() const
{
    return source.get();
}

float HostParameter::getValue() const
{
    auto* p = source.get();
    return p != nullptr ? p->getValue() : 0.0f;
}

void HostParameter::setValue (float newValue)
{
    if (auto* p = source.get())
        p->setValue (newValue);
}

float HostParameter::getDefaultValue() const
{
    auto* p = source.get();
    return p != nullptr ? p->getDefaultValue() : 0.0f;
}

juce::String HostParameter::getName (int maximumStringLength) const
{
    auto* p = source.get();
    // The stored name keeps the parameter recognisable after its MidiParam has gone.
    return p != nullptr ? p->getName (maximumStringLength) : nameWhenCreated;
}

juce::String HostParameter::getLabel() const
{
    auto* p = source.get();
    return p != nullptr ? p->getLabel() : juce::String();
}

int HostParameter::getNumSteps() const
{
    auto* p = source.get();
    return p != nullptr ? p->getNumSteps() : juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool HostParameter::isDiscrete() const
{
    auto* p = source.get();
    return p != nullptr && p->isDiscrete();
}

bool HostParameter::isBoolean() const
{
    auto* p = source.get();
    return p != nullptr && p->isBoolean();
}

juce::String HostParameter::getText (float normalisedValue, int maximumStringLength) const
{
    auto* p = source.get();
    return p != nullptr ? p->getText (normalisedValue, maximumStringLength)
                        : juce::AudioProcessorParameter::getText (normalisedValue, maximumStringLength);
}

float HostParameter::getValueForText (const juce::String& text) const
{
    // The parameter reads text as a real value; a host wants the proportion it would pass to
    // setValue, in the same skewed and possibly inverted space as getValue.
    auto* p = source.get();
    if (p == nullptr)
        return 0.0f;

    // For a linear 0..10 range the text 2.5 becomes 0.25, or 0.75 when the parameter is inverted.
    // Text beyond the range is clamped to the nearer end.
    const auto proportion = juce::jlimit (0.0f, 1.0f, p->convertTo0to1 (p->getValueForText (text)));
    return p->isOrientationInverted() ? 1.0f - proportion : proportion;
}

bool HostParameter::isOrientationInverted() const
{
    auto* p = source.get();
    return p != nullptr && p->isOrientationInverted();
}

bool HostParameter::isAutomatable() const
{
    auto* p = source.get();
    // A missing source answers true here, unlike in the other yes-or-no queries.
    return p == nullptr || p->isAutomatable();
}

bool HostParameter::isMetaParameter() const
{
    auto* p = source.get();
    return p != nullptr && p->isMetaParameter();
}

juce::AudioProcessorParameter::Category HostParameter::getCategory() const
{
    auto* p = source.get();
    return p != nullptr ? p->getCategory() : genericParameter;
}

juce::String HostParameter::getCurrentValueAsText() const
{
    auto* p = source.get();
    return p != nullptr ? p->getCurrentValueAsText() : juce::String();
}
