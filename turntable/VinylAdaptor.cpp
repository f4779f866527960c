/*
 * Turns a stereo control signal on a deck's input into one speed per sample and keeps a copy for
 * readers on the audio thread. Each block is copied from the chosen input pair into a work buffer,
 * passes through the node and then the detector in place, and the detector's output is copied out.
 * The gate and the filter switches are read inside process, while filter designs and the level
 * window follow change messages from the parameters. prepare must come first, because process
 * returns at once while the rate is zero.
 */
#include "turntable/VinylAdaptor.h"

#include "core/processor/InternalPlugin.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
// These strings are the keys of the saved settings. After a change, loadState would no longer find
// values stored under the old key and would use its fallbacks.
const juce::Identifier vinylStateId { "VinylAdaptor" };
const juce::Identifier vinylEnabledId { "enabled" };
const juce::Identifier vinylTypeId { "Vtype" };
const juce::Identifier vinylChannelId { "channel" };
const juce::Identifier vinylBandFilteringId { "useNoiseF" };
const juce::Identifier vinylOutputFilteringId { "useControlFilter" };

constexpr int vinylPersistence = 2;
constexpr float vinylVolumeDb = 6.0f;
constexpr float vinylVolumeMinDb = -60.0f, vinylVolumeMaxDb = 20.0f;

struct VinylParamSetUp
{
    const char* name;
    float minimum, maximum;
    const char* units;
    float skewCentre; // 0: linear
    float defaultValue;
    // Tells how to read defaultValue: true makes it a position from 0 to 1, as the 0.5 of
    // "Cutoff"; false makes it a value in the parameter's units, as the 6 ms of "RMS Size".
    bool defaultIsNormalised;
    float value;
};

// In creation order, which is the order of ParameterIndex.
const VinylParamSetUp vinylParamSetUps[] = {
    { "Bend", 50.0f, 200.0f, "%", 100.0f, 0.3333f, true, 100.0f },
    { "Cutoff", -80.0f, -20.0f, "dB", 0.0f, 0.5f, true, -50.0f },
    { "Sharpness", 0.0f, 100.0f, "%", 0.0f, 0.7f, true, 0.0f },
    { "RMS Size", 1.0f, 20.0f, "ms", 6.0f, 6.0f, false, 6.0f },
    { "Avg Size", 1.0f, 10.0f, "ms", 5.0f, 2.0f, false, 2.0f },
    { "Threshold", 0.01f, 0.05f, "", 0.0f, 0.02f, false, 0.01f },
    { "Freq", 10.0f, 200.0f, "Hz", 15.0f, 0.5f, true, 50.0f },
    { "BW", 0.0f, 100.0f, "%", 0.0f, 0.5f, true, 50.0f },
};
} // namespace

VinylAdaptor::VinylAdaptor (Turntable& owningDeck)
    : deck (owningDeck)
    , speedCopy ((size_t) initialSpeedCapacity, 0.0f)
{
    buildParameters();
}

VinylAdaptor::~VinylAdaptor()
{
    // JUCE wants change listeners added and removed on the message thread or under its lock.
    // Removing this listener from a parameter it was never added to, such as "Bend", does nothing.
    const juce::MessageManagerLock messageThreadLock;
    for (auto* p : params)
        p->removeChangeListener (this);
}

void VinylAdaptor::buildParameters()
{
    for (const auto& setUp : vinylParamSetUps)
    {
        auto* p = params.add (new MidiParam (setUp.name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        // The range goes in before the skew centre, which is a point inside it: for "Bend", 100 %
        // becomes the middle of the travel although the range runs from 50 to 200.
        p->setRange (setUp.minimum, setUp.maximum);
        if (setUp.skewCentre != 0.0f)
            p->setSkewForCentre (setUp.skewCentre);
        p->setUnits (setUp.units);
        p->setDefault (setUp.defaultValue, setUp.defaultIsNormalised);
        p->setRealValue (setUp.value);
        p->persistenceMode = vinylPersistence;
    }
    params[freqIndex]->setName ("Freq", true);
    params[bwIndex]->setName ("BW", true);

    auto& volume = vinylNode.getVolume();
    volume.setRange (vinylVolumeMinDb, vinylVolumeMaxDb);
    // What a settings tree without a saved volume restores: unity.
    volume.setDefault (0.0f, false);
    // A new adaptor starts at 6 dB, about twice the amplitude, and not at the default set above.
    volume.setRealValue (vinylVolumeDb);
    volume.persistenceMode = vinylPersistence;

    // The detector follows "Sharpness" from the start, not only from its first broadcast.
    detector.setSharpness (params[sharpnessIndex]->getNormalisedValue());
    const juce::MessageManagerLock messageThreadLock;
    for (auto index : { sharpnessIndex, rmsSizeIndex, avgSizeIndex, thresholdIndex, freqIndex, bwIndex })
        params[index]->addChangeListener (this);
}

//==============================================================================
void VinylAdaptor::prepare (double sampleRate, int blockSize)
{
    if (sampleRate <= 0.0)
        sampleRate = 44100.0;
    blockSize = juce::jmax (1, blockSize);

    detector.prepare (sampleRate, blockSize);
    work.setSize (2, blockSize, false, true, false);
    work.clear();
    vinylNode.prepare (sampleRate, blockSize);
    midiScratch.ensureSize (InternalPlugin::midiReserveBytes);
    // The copy only ever grows, and never below the block size, so process and repeatLastSpeed can
    // fill a whole block without allocating.
    if ((int) speedCopy.size() < blockSize)
        speedCopy.resize ((size_t) blockSize, 0.0f);
    // Forgets the speeds of the earlier set-up; until a block is analysed, repeatLastSpeed hands
    // out 0.
    speedCount = 0;

    rate.store ((int) sampleRate, std::memory_order_relaxed);
    if (isPrepared())
        detector.updateBandFilters();
}

void VinylAdaptor::setVinylType (int newType)
{
    // Waits for a running block to finish, since the type change also replaces and resets the band
    // filters that process is using.
    const juce::ScopedLock sl (lock);
    detector.setType (newType);
}

void VinylAdaptor::copyControlChannels (const juce::AudioBuffer<float>& input, int numSamples) noexcept
{
    const int first = getChannel();
    // Both channels of the pair must exist: a first channel of 2 needs an input of at least 4
    // channels.
    const bool available = first >= 0 && first + 1 < input.getNumChannels() && numSamples <= input.getNumSamples();
    if (! available || input.hasBeenCleared())
    {
        // Silence still goes on to the detector, so a missing or cleared input lets the speed
        // decay instead of freezing it.
        work.clear();
        inputLevel.store (0.0f, std::memory_order_relaxed);
        return;
    }

    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        work.copyFrom (ch, 0, input, first + ch, 0, numSamples);
        const auto range = juce::FloatVectorOperations::findMinAndMax (work.getReadPointer (ch), numSamples);
        peak = juce::jmax (peak, std::abs (range.getStart()), std::abs (range.getEnd()));
    }
    inputLevel.store (peak, std::memory_order_relaxed);
}

void VinylAdaptor::repeatLastSpeed (int numSamples) noexcept
{
    // Holds the final sample of the last block, not its whole curve, so the speed continues
    // without a jump.
    const auto last = speedCount > 0 ? speedCopy[(size_t) speedCount - 1] : 0.0f;
    std::fill (speedCopy.begin(), speedCopy.begin() + numSamples, last);
    speedCount = numSamples;
}

void VinylAdaptor::process (const juce::AudioBuffer<float>& input, const juce::MidiBuffer& midi) noexcept
{
    if (! isPrepared())
        return;

    const int numSamples = juce::jmin (input.getNumSamples(), work.getNumSamples());
    // The audio thread only tries the lock, so a type change on another thread can never make it
    // wait.
    const juce::ScopedTryLock stl (lock);
    if (! stl.isLocked())
    {
        // Skipping the analysis would leave the platter at the motor speed for a block.
        repeatLastSpeed (numSamples);
        return;
    }

    if (! midi.isEmpty())
    {
        vinylNode.processMidi (midi, midiScratch);
        for (auto index : { cutoffIndex, sharpnessIndex, bendIndex })
            params[index]->handleMidiBuffer (midi, midiScratch, {}, params[index]->getValue());
    }

    if (enabled)
    {
        detector.setGate (params[cutoffIndex]->getRealValue());
        detector.setInputGain (0.0f);
        detector.setBandFiltering (isBandFiltering());
        detector.setOutputFiltering (isOutputFiltering());
    }

    copyControlChannels (input, numSamples);
    // Refers to the memory of work without copying, so the node and the detector both alter work
    // itself. Afterwards getWorkBuffer shows the processed signal, while getInputLevel keeps the
    // peak taken before.
    juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, numSamples);
    vinylNode.process (block);
    detector.process (block.getWritePointer (0), block.getWritePointer (1), numSamples);

    // With no type chosen the detector leaves its output alone, so this copies the previous result
    // again, or nothing if no block was ever measured.
    const int produced = juce::jmin (detector.getOutputSize(), (int) speedCopy.size());
    std::copy (detector.getOutput(), detector.getOutput() + produced, speedCopy.begin());
    speedCount = produced;
}

//==============================================================================
void VinylAdaptor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    const int r = rate.load (std::memory_order_relaxed);
    if ((source == params[freqIndex] || source == params[bwIndex]) && r != 0)
    {
        // The detector expects the bandwidth as a percentage, hence the factor: a normalised 0.5
        // arrives as 50.
        detector.setOutputFilter (params[freqIndex]->getRealValue(), params[bwIndex]->getNormalisedValue() * 100.0f);
    }
    else if (source == params[sharpnessIndex])
    {
        detector.setSharpness (params[sharpnessIndex]->getNormalisedValue());
        detector.updateBandFilters();
    }
    else if (source == params[rmsSizeIndex])
    {
        // Converts milliseconds to whole samples: 6 ms at 44100 Hz is 264.6, cut to 264. The
        // detector clips the result to its prepared limits.
        detector.setLevelWindowLength ((int) (r / 1000.0 * params[rmsSizeIndex]->getRealValue()));
    }
}

void VinylAdaptor::saveState (juce::ValueTree tree)
{
    // A ValueTree is a handle to shared data, so writing through this by-value argument changes
    // the caller's tree.
    auto child = tree.getOrCreateChildWithName (vinylStateId, nullptr);
    child.setProperty (vinylEnabledId, enabled.load(), nullptr);
    child.setProperty (vinylTypeId, getVinylType(), nullptr);
    child.setProperty (vinylChannelId, getChannel(), nullptr);
    for (auto index : { cutoffIndex, sharpnessIndex, bendIndex, avgSizeIndex, rmsSizeIndex, thresholdIndex })
        params[index]->saveMappingState (child);
    vinylNode.getVolume().saveMappingState (child);
    child.setProperty (vinylBandFilteringId, isBandFiltering(), nullptr);
    child.setProperty (vinylOutputFilteringId, isOutputFiltering(), nullptr);
    params[freqIndex]->saveMappingState (child);
    params[bwIndex]->saveMappingState (child);
}

void VinylAdaptor::loadState (juce::ValueTree tree)
{
    // A tree without the child gets an empty one, and every property then reads as its fallback:
    // type 0, channel 0 and both filters on.
    auto child = tree.getOrCreateChildWithName (vinylStateId, nullptr);
    setVinylType ((int) child.getProperty (vinylTypeId, 0));
    enabled = true;
    // Any negative number is stored as -1, the single value for "no channel".
    setChannel (juce::jmax (-1, (int) child.getProperty (vinylChannelId, 0)));
    for (auto index : { cutoffIndex, sharpnessIndex, bendIndex, thresholdIndex, rmsSizeIndex, avgSizeIndex })
        params[index]->loadMappingState (child);
    // The ranges stay those of construction, so a restored state equals the saved one.
    vinylNode.getVolume().loadMappingState (child);
    setBandFiltering ((bool) child.getProperty (vinylBandFilteringId, true));
    setOutputFiltering ((bool) child.getProperty (vinylOutputFilteringId, true));
    params[freqIndex]->loadMappingState (child);
    params[bwIndex]->loadMappingState (child);
    sendChangeMessage();
}
