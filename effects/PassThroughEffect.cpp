#include "effects/PassThroughEffect.h"

PassThroughEffect::PassThroughEffect (int typeId, const juce::String& effectName)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      name (effectName)
{
    effectTypeId = typeId;
}

PassThroughEffect::~PassThroughEffect()
{
    // The loader calls back into getName and the settings hooks of this object.
    shutDownProcessor();
}

juce::Component* PassThroughEffect::createPanel()
{
    auto* panel = new juce::Component (name);
    panel->setSize (150, 150);
    return panel;
}
