/*
 * Scales the audio in place by one decibel parameter, ramping over each block from the gain the
 * last block ended on. The destructor shuts the processor down first, while this class's overrides
 * can still be called.
 */
#include "core/GainProcessor.h"

#include "ui/effect_editors/GainUI.h"

namespace
{
// 0 dB as a linear proportion of -100..24 dB.
constexpr float unityDefault = 0.8064516f;
} // namespace

GainProcessor::GainProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;

    gain.setUnits ("dB");
    gain.setRange (minimumDb, maximumDb);
    gain.setSkewForCentre (0.0f);
    gain.setDefault (unityDefault, true);
    gain.setRealValue (0.0f);
    addParam (&gain);
}

GainProcessor::~GainProcessor()
{
    // The loader calls back into getName and the settings hooks of this object.
    shutDownProcessor();
}

void GainProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto* first = getParamIfExists (0);
    const float db = first != nullptr ? first->getRealValue() : 0.0f;
    // Every 20 dB is a factor of ten, so -20 dB gives 0.1; the bottom of the range gives exactly
    // 0.
    const float target = db > minimumDb ? std::pow (10.0f, db / 20.0f) : 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.applyGainRamp (ch, 0, buffer.getNumSamples(), previousGain, target);

    // The next ramp starts here, so the gain has no step between blocks.
    previousGain = target;
}

juce::Component* GainProcessor::createPanel()
{
    return new GainUI (*this);
}
