/*
 * Sets up the modulated delay base as a chorus: the constructor configures the parameters and
 * hands depth and delay to the base by pointer, a parameter change switches the LFO's stereo mode,
 * and mixWet blends the result.
 */
#include "effects/time/ChorusProcessor.h"

namespace
{
constexpr double chorusLineSeconds = 1.0;
constexpr int stereoIndex = 4;
const juce::Colour chorusColour (0xffffff00);
} // namespace

ChorusProcessor::ChorusProcessor()
    : ModulatedDelayEffect (typeId, chorusLineSeconds, true, chorusColour)
{
    setUpRateAlias (freqAlias, 0.125f, 0.5f);
    setUpDelay (delay);

    depthAlias.setName ("Depth", false);
    depthAlias.setRange (0.0f, 100.0f);
    depthAlias.setUnits ("%");
    depthAlias.setRealValue (50.0f);

    stereo.setRange (0.0f, 1.0f);
    stereo.setBeatQuantisation (ParameterValueObject::wholeNumberBeats);
    stereo.setRealValue (0.0f);
    lfo.getGenerator()->setStereo (true);

    depthParam = &depthAlias;
    delayParam = &delay;
    // stereoIndex is the place of stereo in this list, so the two have to change together.
    for (auto* p : { &mixAlias, &freqAlias, &delay, &depthAlias, &stereo })
        addParam (p);
    registerParameters();
}

ChorusProcessor::~ChorusProcessor()
{
    shutDownProcessor();
}

void ChorusProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    if (parameterIndex == stereoIndex)
        lfo.getGenerator()->setStereo (newValue != 0.0f);
}

void ChorusProcessor::mixWet (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& wet, int n)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        block.applyGain (ch, 0, n, dryGain);
        // wet is read for channels 0 and 1 only; further channels keep just their scaled dry
        // signal.
        if (ch < 2)
            block.addFrom (ch, 0, wet, ch, 0, n, wetGain);
    }
}
