/*
 * Turns the dB setting into a linear gain and applies it to the block in place. A constant gain is
 * multiplied in directly, while a new one is reached by a straight ramp over one block.
 */
#include "core/chain/GainProcessor.h"

#include "core/processor/EditorRegistry.h"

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
    if (db != lastDb)
    {
        lastDb = db;
        // The bottom of the range is exact silence, not the 0.00001 that the formula gives for
        // -100 dB. As an example, -6 dB gives about 0.501.
        lastTarget = db > minimumDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
    }
    const auto target = lastTarget;
    const auto numSamples = buffer.getNumSamples();

    if (previousGain == target)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.applyGain (ch, 0, numSamples, target);
    }
    else if (! buffer.hasBeenCleared() && numSamples > 0)
    {
        // The ramp's gain at each sample is computed directly, so the loop vectorises.
        const auto start = previousGain;
        // The ramp stops one step short of the target, and the next block starts on it: from 0 to
        // 1 in 4 samples gives 0, 0.25, 0.5, 0.75, then 1.
        const auto increment = (target - start) / (float) numSamples;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* data = buffer.getWritePointer (ch);
            for (int i = 0; i < numSamples; ++i)
                data[i] *= start + increment * (float) i;
        }
    }

    previousGain = target;
}

juce::Component* GainProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}
