#include "effects/time/GaterProcessor.h"

#include "core/shared/MySharedData.h"
#include "effects/EffectPanels.h"
#include "parameters/ModulatorSupport.h"

#include <cmath>

namespace
{
const juce::String probabilityKey ("prob");
constexpr int stepsPerQuarter = 4;
} // namespace

GaterProcessor::GaterProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    mixParam.setValueNormalised (1.0f, false);

    addParam (&attack);
    addParam (&release);

    // Without a decay the attack leads to the sustain level, which the gate has no control
    // for: a fired step holds the block at full level until it releases.
    envelope->sustainParam.setRealValue (100.0f);
    envelope->decayEnabled = false;
    envelope->sendChangeMessage();

    registerParameters();
}

GaterProcessor::~GaterProcessor()
{
    shutDownProcessor();
}

int GaterProcessor::stepAt (double q) noexcept
{
    if (! std::isfinite (q))
        return 0;
    // Far positions are wrapped first: only the step within the four-beat cycle matters.
    const auto cycle = std::fmod (q, (double) numSteps / stepsPerQuarter);
    return (int) (cycle * stepsPerQuarter) % numSteps;
}

void GaterProcessor::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    envelope->setSampleRate ((int) sampleRate);
    gateNode.prepare (sampleRate, blockSize);
}

void GaterProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    mixParam.setValueNormalised (1.0f, false);

    const auto q = ModulatorSupport::quarterNotes (sharedData.get());
    const auto step = stepAt (q);
    const auto previousStep = lastStep;
    envelope->refreshTimes();

    if (step != previousStep)
    {
        // Before the song's start the step is negative; its probability is the one of the
        // step it falls on within the cycle.
        if (getProbability ((step + numSteps) % numSteps) > random.nextFloat())
        {
            activeStep.store ((step + numSteps) % numSteps, std::memory_order_relaxed);
            envelope->noteOn (true);
        }
        else
        {
            envelope->noteOff (true);
        }
    }
    lastStep = step;

    const auto startLevel = lastLevel.load (std::memory_order_relaxed);
    const auto endLevel = envelope->getNextSample (buffer.getNumSamples());
    lastLevel.store (endLevel, std::memory_order_relaxed);

    if (startLevel == 0.0f && endLevel == 0.0f)
        buffer.clear();
    else
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.applyGainRamp (ch, 0, buffer.getNumSamples(), startLevel, endLevel);

    gateNode.process (buffer);
}

void GaterProcessor::loadExtraState (juce::ValueTree tree)
{
    for (int i = 0; i < numSteps; ++i)
    {
        const auto v = tree.getProperty (probabilityKey + juce::String (i), 0.0);
        setProbability (i, v.isDouble() || v.isInt() || v.isInt64() || v.isBool() ? (float) (double) v : 0.0f);
    }
}

void GaterProcessor::saveExtraState (juce::ValueTree tree)
{
    for (int i = 0; i < numSteps; ++i)
        tree.setProperty (probabilityKey + juce::String (i), (double) getProbability (i), nullptr);
}

juce::Component* GaterProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}
