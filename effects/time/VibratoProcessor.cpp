/*
 * Sets up the shared modulated-delay effect as a vibrato, with a sine LFO and controls for delay,
 * depth, rate and skew. The base class is handed pointers to this object's own depth and delay
 * parameters. mixWet then overwrites the block with the delayed signal, so no dry sound is left in
 * it.
 */
#include "effects/time/VibratoProcessor.h"

#include "effects/EffectPanels.h"
#include "effects/time/LfoAliases.h"

namespace
{
constexpr double vibratoLineSeconds = 2.0;
const juce::Colour vibratoColour (0xff7fffd4);
constexpr int vibratoPanelWidth = 600, vibratoPanelHeight = 300;
} // namespace

juce::AudioProcessorEditor* VibratoProcessor::createEditor()
{
    EditorRegistry::FrameSteps steps;
    steps.hideAutomationTools = true;
    return EffectPanels::createSizedEditor (*this, getEditorSeed(), vibratoPanelWidth, vibratoPanelHeight, steps);
}

VibratoProcessor::VibratoProcessor()
    : ModulatedDelayEffect (typeId, vibratoLineSeconds, false, vibratoColour)
{
    setUpDelay (delay);

    depth.setRange (0.0f, 100.0f);
    depth.setUnits ("%");
    depth.setRealValue (50.0f);

    setUpRateAlias (freqAlias, 0.015625f, 0.25f);

    warpAlias.setName ("Skew", false);

    setLfoAmpRange();
    lfo.getGenerator()->setStereo (false);
    lfo.getGenerator()->setWaveType (WaveGenerator::sine);

    depthParam = &depth;
    delayParam = &delay;
    for (auto* p : { &mixAlias, &delay, &depth, &freqAlias, &warpAlias })
        addParam (p);
    registerParameters();
}

VibratoProcessor::~VibratoProcessor()
{
    shutDownProcessor();
}

void VibratoProcessor::setLfoAmpRange()
{
    LfoAliases::setPlainAmplitude (lfo.ampParam);
}

void VibratoProcessor::loadExtraState (juce::ValueTree tree)
{
    ModulatedDelayEffect::loadExtraState (tree);
    // Has to follow the base class's load, so that the plain amplitude range holds whatever the
    // load left on the parameter.
    setLfoAmpRange();
}

void VibratoProcessor::mixWet (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& wet, int n)
{
    // Channels past the second repeat the right wet channel: ch = 3 reads channel 1.
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        block.copyFrom (ch, 0, wet, juce::jmin (ch, 1), 0, n);
}
