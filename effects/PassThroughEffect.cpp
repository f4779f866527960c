#include "effects/PassThroughEffect.h"

#include "effects/EffectPanels.h"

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
    return EditorRegistry::createPanel (*this);
}
