/*
 * Degrades a private stereo copy of the block, adds filtered noise, sets the stereo width and
 * writes the result back over the input. process drives it in a fixed order: crush, makeNoise, the
 * filter, applySpread, then pushDisplay, all working on the crushed buffer. The noise can be
 * scaled by the crushed signal, so it has to be made after crushing and before the sum. The spare
 * noise value, the display phase and the last widener setting carry over between blocks. prepare
 * sizes the work buffers and readies the embedded filter and widener.
 */
#include "effects/time/BitCrusherProcessor.h"

#include "core/instrument/TamberloProcessor.h"
#include "core/shared/MySharedData.h"
#include "effects/EffectPanels.h"

#include <cmath>

namespace
{
// These index this effect's own list, where seven parameters come before the filter aliases;
// adding or removing one of the seven moves them and filterCutoffIndex.
constexpr int firstLfoIndex = 13;
constexpr int firstFilterGroupIndex = 8, lastFilterGroupIndex = 16;
constexpr int widenerMixIndex = 0, widenerWidthIndex = 1;
constexpr float smallestUniform = 1.1754944e-38f;
constexpr float silentNoiseDb = -100.0f;
constexpr float restoredMaximumBits = 24.0f;

const juce::String filterChild ("filter");

// Defaults are kept as linear proportions: one at a point of the skewed scale goes in as its value.
void setDefaultAtProportion (MidiParam& p, float proportion)
{
    p.setDefault (p.getMaxRange().convertFrom0to1 (proportion), false);
}
const juce::Colour crusherSeed = juce::Colours::teal.interpolatedWith (juce::Colours::violet, 0.8f);
} // namespace

BitCrusherProcessor::BitCrusherProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    nestedMidi.ensureSize (midiReserveBytes);
    crushed.clear();
    noiseBuffer.clear();

    FilterStage::setUpEmbedded (filter);
    widener.loadDefaultPresetOnPrepare = false;
    // The widener is N samples late: its own blend takes the input as late, so the two align.
    widener.setMixesDelayedDry (true);

    mixParam.setDefault (0.5f, true);

    noise.setUnits ("dB");
    // The skew is set before the default because setDefaultAtProportion converts through the
    // range: 0.5 lands on the centre, -20 dB, while the starting value is -60 dB.
    noise.setSkewForCentre (-20.0f);
    setDefaultAtProportion (noise, 0.5f);
    noise.setRealValue (-60.0f);

    bits.setSkewForCentre (16.0f);
    bits.getValueObject()->setBeatQuantisation (ParameterValueObject::wholeNumberBeats);
    setDefaultAtProportion (bits, 0.5f);
    bits.setRealValue (2.0f);

    rateReduction.setSkewForCentre (10.0f);
    rateReduction.getValueObject()->setBeatQuantisation (ParameterValueObject::wholeNumberBeats);
    rateReduction.setName ("Rate Redux", false);
    setDefaultAtProportion (rateReduction, 0.25f);
    rateReduction.setRealValue (1.0f);

    makeParamToggle (noiseMode, false);
    noiseMode.setDefault (1.0f, true);
    noiseMode.setRealValue (1.0f);

    spread.setUnits ("%");
    spread.setDefault (0.5f, true);
    // 150 of 200 is 0.75 normalised, so applySpread starts with s = 1.5 and a widener amount of
    // 0.5. The default of 0.5 is 100 %, the neutral width.
    spread.setRealValue (150.0f);

    for (auto* p : { &enabledAlias, &mixAlias, &noise, &bits, &rateReduction, &noiseMode, &spread })
        addParam (p);

    FilterStage::addAliases (*this, filter, filterAliases, false);
    // The cutoff alias has to be in the list before it can be looked up here. Without an LFO the
    // four LFO aliases are left as they are.
    filterLfo = FilterStage::bindCutoffLfo (*this, *getParam (filterCutoffIndex));
    if (filterLfo != nullptr)
        FilterStage::pointAtLfo ({ getParam (firstLfoIndex), getParam (firstLfoIndex + 1), getParam (firstLfoIndex + 2),
                                   getParam (firstLfoIndex + 3) },
                                 *filterLfo, true);
    addParamGroup (firstFilterGroupIndex, lastFilterGroupIndex, "Filter");

    leftQueue = new LockFreeQueue (LockFreeQueue::defaultCapacity);
    rightQueue = new LockFreeQueue (LockFreeQueue::defaultCapacity);

    registerParameters();
}

BitCrusherProcessor::~BitCrusherProcessor()
{
    shutDownProcessor();
}

juce::AudioProcessorEditor* BitCrusherProcessor::createEditor()
{
    return EffectPanels::createSeededEditor (*this, crusherSeed);
}

juce::Component* BitCrusherProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void BitCrusherProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    filter.setPlayHead (newPlayHead);
    widener.setPlayHead (newPlayHead);
}

void BitCrusherProcessor::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    for (InternalPlugin* stage : { static_cast<InternalPlugin*> (&filter), static_cast<InternalPlugin*> (&widener) })
    {
        stage->setRateAndBufferSizeDetails (sampleRate, blockSize);
        stage->prepareToPlay (sampleRate, blockSize);
    }
    const int n = juce::jmax (1, blockSize);
    for (auto* b : { &crushed, &noiseBuffer })
    {
        b->setSize (2, n);
        b->clear();
    }
    noiseArray.assign ((size_t) n, 0.0f);
    // Outside the amounts applySpread can produce, so the next widened block writes the widener's
    // settings again even if Spread has not moved.
    lastWidenerSetting = -1.0f;
}

void BitCrusherProcessor::crush (float* samples, int n, float step, int hold) const noexcept
{
    // fmod keeps the sign, so values are cut towards zero: with a step of 0.25, 0.6 becomes 0.5
    // and -0.6 becomes -0.5. Anything smaller than one step becomes 0.
    for (int i = 0; i < n; ++i)
        samples[i] -= std::fmod (samples[i], step);
    // Each group repeats its first sample: with a hold of 4, samples 4 to 7 all take sample 4.
    // This works in place because the first sample of a group is never changed.
    if (hold > 1)
        for (int i = 0; i < n; ++i)
            samples[i] = samples[i - i % hold];
}

// Draws normally distributed values in pairs by the Box-Muller method, using the cosine half at
// once and keeping the sine half for the next sample. The spare crosses channels and blocks: with
// n = 3, the right channel opens with the sine half of the left channel's second pair.
void BitCrusherProcessor::makeNoise (int n, float gain, bool followSignal) noexcept
{
    noiseBuffer.clear();
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < n; ++i)
        {
            if (hasSpareGaussian)
            {
                noiseArray[(size_t) i] = spareGaussian;
                hasSpareGaussian = false;
                continue;
            }
            float u1 = 0.0f, u2 = 0.0f;
            // Redrawn while u1 is zero or nearly so, since the logarithm of 0 would make the
            // radius infinite.
            do
            {
                u1 = random.nextFloat();
                u2 = random.nextFloat();
            } while (u1 <= smallestUniform);
            const auto radius = std::sqrt (-2.0f * std::log (u1));
            const auto angle = juce::MathConstants<float>::twoPi * u2;
            noiseArray[(size_t) i] = radius * std::cos (angle);
            spareGaussian = radius * std::sin (angle);
            hasSpareGaussian = true;
        }
        auto* out = noiseBuffer.getWritePointer (c);
        juce::FloatVectorOperations::copyWithMultiply (out, noiseArray.data(), gain, n);
        // Multiplying by the crushed signal makes the noise follow its level, so silent input gets
        // no noise in this mode.
        if (followSignal)
            juce::FloatVectorOperations::multiply (out, crushed.getReadPointer (c), n);
    }
}

void BitCrusherProcessor::applySpread (int n)
{
    // Runs from 0 (mono) through 1 (unchanged) to 2. At 0.5, a left of 1 and a right of 0 become
    // 0.75 and 0.25.
    const auto s = 2.0f * juce::jlimit (0.0f, 1.0f, spread.getNormalisedValue());
    if (s <= 1.0f)
    {
        auto* left = crushed.getWritePointer (0);
        auto* right = crushed.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            const auto mid = (left[i] + right[i]) * 0.5f;
            const auto side = (right[i] - left[i]) * 0.5f * s;
            left[i] = mid - side;
            right[i] = mid + side;
        }
        return;
    }

    // Set only when it moved, and without telling the host: these are the widener's, not ours.
    const auto amount = s - 1.0f;
    if (amount != lastWidenerSetting)
    {
        for (const int index : { widenerMixIndex, widenerWidthIndex })
            if (auto* p = widener.getParamIfExists (index))
                p->setValueNormalised (amount, false);
        lastWidenerSetting = amount;
    }
    nestedMidi.clear();
    widener.processBlock (crushed, nestedMidi);
}

void BitCrusherProcessor::pushDisplay (int n) noexcept
{
    // Takes one sample in displayStep across block borders. From phase 0, a block of 512 ends with
    // sample 510 and leaves phase 8, where the next block starts. A block shorter than the phase
    // writes nothing and only lowers it.
    int i = displayPhase % displayStep;
    for (; i < n; i += displayStep)
    {
        leftQueue->writeValue (crushed.getSample (0, i));
        rightQueue->writeValue (crushed.getSample (1, i));
    }
    displayPhase = i - n;
}

void BitCrusherProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (sharedData->getSampleRate() == 0.0 || n == 0 || numChannels == 0)
        return;

    // Only a host that breaks its promised block size makes these grow.
    crushed.setSize (2, n, false, false, true);
    // The last argument keeps the present allocation when it is large enough, so a shorter block
    // only changes the reported size.
    noiseBuffer.setSize (2, n, false, false, true);
    if ((int) noiseArray.size() < n)
        noiseArray.resize ((size_t) n, 0.0f);

    crushed.copyFrom (0, 0, buffer, 0, 0, n);
    // Mono input feeds both sides, so the stages after this can count on two channels.
    crushed.copyFrom (1, 0, buffer, juce::jmin (1, numChannels - 1), 0, n);

    const auto db = noise.getRealValue();
    // -60 dB gives 0.001. At the bottom of the range the gain is exactly 0 rather than 0.00001.
    const auto gain = db > silentNoiseDb ? juce::jlimit (0.0f, 1.0f, std::pow (10.0f, db * 0.05f)) : 0.0f;

    // 2 bits give a step of 0.25 and 16 bits give 1 / 65536. Bits is rounded to the nearest whole
    // number, while the hold length below is cut down to one.
    const auto step = std::ldexp (1.0f, -juce::roundToInt (juce::jlimit (2.0f, 32.0f, bits.getRealValue())));
    const auto hold = juce::jmax (1, (int) rateReduction.getRealValue());
    for (int c = 0; c < 2; ++c)
        crush (crushed.getWritePointer (c), n, step, hold);

    makeNoise (n, gain, noiseMode.getRealValue() != 0.0f);
    // The nested processors get an empty MIDI buffer; the host's events are not passed on. The
    // filter runs even when the gain is 0.
    nestedMidi.clear();
    filter.processBlock (noiseBuffer, nestedMidi);
    for (int c = 0; c < 2; ++c)
        crushed.addFrom (c, 0, noiseBuffer, c, 0, n);

    applySpread (n);
    pushDisplay (n);

    buffer.copyFrom (0, 0, crushed, 0, 0, n);
    if (numChannels > 1)
        buffer.copyFrom (1, 0, crushed, 1, 0, n);
}

void BitCrusherProcessor::saveExtraState (juce::ValueTree tree)
{
    // loadParameterRanges and loadExtraState look the filter up under this same child name. The
    // widener is not written here, since applySpread derives its mix and width from Spread.
    auto child = tree.getOrCreateChildWithName (filterChild, nullptr);
    filter.saveState (child);
}

void BitCrusherProcessor::loadParameterRanges (juce::ValueTree session)
{
    filter.reloadParameterRanges (session.getChildWithName (filterChild));
}

void BitCrusherProcessor::loadExtraState (juce::ValueTree tree)
{
    filter.reloadState (tree.getChildWithName (filterChild));

    // After a load Bits ends at 24, not at the 32 it was constructed with; the limit in process
    // covers both.
    bits.setRanges (2.0f, restoredMaximumBits);
    bits.setRange (2.0f, restoredMaximumBits);
    rateReduction.setRanges (1.0f, 200.0f);
    rateReduction.setRange (1.0f, 200.0f);

    filterLfo = FilterStage::bindCutoffLfo (*this, *getParam (filterCutoffIndex));
    syncEditableModStates();
    // Sent last, so listeners find the filter state, ranges and LFO binding already restored.
    sendChangeMessage();
}
