#include "turntable/Turntable.h"

#include "sampler/SamplePlayer.h"

float Turntable::PlatterRamp::next() noexcept
{
    if (stepsLeft > 0)
    {
        current += increment;
        if (--stepsLeft == 0)
            current = target;
    }
    return current;
}

Turntable::Turntable()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    // The deck's other controls are not built yet; placeholders keep the indexes stable.
    getParam (freqTargetIndex - 1);
    freqTarget.setName ("Scratch", true);
    freqTarget.setRange (-16.0f, 16.0f);
    freqTarget.setDefault (0.0f, false);
    freqTarget.setRealValue (0.0f);
    addParam (&freqTarget);

    getParam (frictionIndex - 1);
    friction.setRange (0.01f, 1.0f);
    friction.setDefault (0.5f, false);
    friction.setRealValue (0.5f);
    addParam (&friction);

    registerParameters();
}

Turntable::~Turntable()
{
    shutDownProcessor();
}

void Turntable::setSamplePlayers (const juce::Array<SamplePlayer*>& players)
{
    samplePlayers = players;
    currentPlayer = players.getFirst();
}

void Turntable::setScratchCurve (const float* rates, int numRates) noexcept
{
    if (rates == nullptr)
        return;
    scratchCount = juce::jlimit (0, (int) scratchRates.size(), numRates);
    std::copy (rates, rates + scratchCount, scratchRates.begin());
    scratchBlocks.fetch_add (1, std::memory_order_relaxed);
}

void Turntable::setPlatterSpeed (float speed) noexcept
{
    platter.current = platter.target = speed;
    platter.increment = 0.0f;
    platter.stepsLeft = 0;
}

void Turntable::rampPlatterTo (float speed, int numSteps) noexcept
{
    if (numSteps <= 0)
    {
        setPlatterSpeed (speed);
        return;
    }
    platter.target = speed;
    platter.stepsLeft = numSteps;
    platter.increment = (speed - platter.current) / (float) numSteps;
}

const float* Turntable::getSpeeds (int numSamples) const noexcept
{
    return numSamples <= speedCount && ! speeds.empty() ? speeds.data() : nullptr;
}

float Turntable::getSpeedAt (int sampleIndex) const noexcept
{
    return juce::isPositiveAndBelow (sampleIndex, speedCount) ? speeds[(size_t) sampleIndex] : 0.0f;
}

void Turntable::prepare (double, int blockSize)
{
    scratchRates.assign ((size_t) juce::jmax (1, blockSize), 0.0f);
    speeds.assign ((size_t) juce::jmax (1, blockSize), 0.0f);
    playerBlock.setSize (2, juce::jmax (1, blockSize));
    mix.setSize (2, juce::jmax (1, blockSize));
    scratchCount = 0;
    speedCount = 0;
}

void Turntable::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = juce::jmin (buffer.getNumSamples(), (int) speeds.size());
    const bool powered = enabledParam.getRealValue() >= 0.5f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float speed = i < scratchCount ? scratchRates[(size_t) i] : platter.next();
        speeds[(size_t) i] = powered ? speed : 0.0f;
    }
    speedCount = numSamples;
    scratchCount = 0;

    // Each player runs its whole block road on a copy of the deck's input and its finished
    // block joins the mix; the players read this block's platter speeds themselves.
    const int channels = juce::jmin (2, buffer.getNumChannels());
    juce::AudioBuffer<float> input (playerBlock.getArrayOfWritePointers(), 2, numSamples);
    juce::AudioBuffer<float> sum (mix.getArrayOfWritePointers(), 2, numSamples);
    sum.clear();
    for (auto* player : samplePlayers)
    {
        if (player->getLinkedTurntable() != this)
            continue;
        for (int ch = 0; ch < 2; ++ch)
        {
            if (channels > 0)
                input.copyFrom (ch, 0, buffer, juce::jmin (ch, channels - 1), 0, numSamples);
            else
                input.clear (ch, 0, numSamples);
        }
        player->processBlock (input, midi);
        player->addOutputTo (sum);
    }

    buffer.clear();
    if (! sum.hasBeenCleared())
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, sum, juce::jmin (ch, 1), 0, juce::jmin (numSamples, buffer.getNumSamples()));
}

void Turntable::saveExtraState (juce::ValueTree tree)
{
    inNode.saveState (tree.getOrCreateChildWithName ("inNode", nullptr));
    outNode.saveState (tree.getOrCreateChildWithName ("outNode", nullptr));
}

void Turntable::loadExtraState (juce::ValueTree tree)
{
    inNode.loadState (tree.getOrCreateChildWithName ("inNode", nullptr));
    outNode.loadState (tree.getOrCreateChildWithName ("outNode", nullptr));
}

void Turntable::saveMidiMap (juce::ValueTree tree)
{
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->saveMappingState (tree);
}

void Turntable::loadMidiMap (juce::ValueTree tree)
{
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->loadMappingState (tree);
}
