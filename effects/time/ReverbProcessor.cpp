/*
 * Adds a filtered, pre-delayed reverb to the block while the dry signal stays in the buffer.
 * process copies the input to a work buffer, runs the engine and then the embedded filter over it
 * in place, and passes it through a delay ring in pieces before adding it back. The pre-delay thus
 * comes last in the chain, behind the filter. Engine settings are read from the parameters once
 * per block and handed over only when they differ from the last set.
 */
#include "effects/time/ReverbProcessor.h"

#include "dsp/filters/RingBufferRamp.h"
#include "effects/EffectPanels.h"

#include <cmath>

namespace
{
// These are positions in the parameter list, so they hold only while the constructor keeps its
// order of addParam and addAliases calls.
constexpr int resonanceIndex = 9;
constexpr int firstLfoIndex = 11;
constexpr int firstFilterGroupIndex = 7, lastFilterGroupIndex = 14;
constexpr float wetShare = 0.5f;
constexpr float mixCentre = 20.0f;
constexpr float reverbPreDelayCentreMs = 15.0f;
constexpr float preDelayDefaultMs = 50.0f;
constexpr float lfoRateValue = 0.1f;

// Percent to a 0..1 level: 50 gives 0.5, values outside 0..100 are limited, and one that is not
// finite counts as 0.
float reverbLevel (const MidiParam& p) noexcept
{
    const auto v = p.getRealValue() / 100.0f;
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}

void setUpPercent (MidiParam& p)
{
    p.setUnits ("%");
    p.setDefault (50.0f, false);
    p.setRealValue (50.0f);
}
} // namespace

ReverbProcessor::ReverbProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    usesMixStage = true;
    // Reserved here so that events the filter may add need no allocation while they fit.
    filterMidi.ensureSize (midiReserveBytes);

    FilterStage::setUpEmbedded (filter);
    filter.usesMixStage = true;

    // The default sits at the centre of the skewed range, where a host reads it as 0.5.
    mixParam.setSkewForCentre (mixCentre);
    mixParam.setDefault (mixCentre, false);

    preDelay.setUnits ("ms");
    preDelay.setSkewForCentre (reverbPreDelayCentreMs);
    preDelay.setDefault (preDelayDefaultMs, false);
    preDelay.setRealValue (preDelayDefaultMs);
    for (auto* p : { &size, &damping, &width })
        setUpPercent (*p);
    freeze.setDefault (0.0f, true);
    freeze.setRealValue (0.0f);

    for (auto* p : { &mixAlias, &preDelay, &size, &damping, &width, &freeze })
        addParam (p);

    // The filter's aliases must be in the list before the getParam calls below can find them by
    // index.
    FilterStage::addAliases (*this, filter, filterAliases, true);
    getParam (filterCutoffIndex)->setName ("Freq", true);
    getParam (resonanceIndex)->setName ("Q", true);

    filterLfo = FilterStage::bindCutoffLfo (*this, *getParam (filterCutoffIndex));
    // Without an LFO the four aliases from firstLfoIndex on keep the set-up that addAliases gave
    // them.
    if (filterLfo != nullptr)
    {
        FilterStage::pointAtLfo ({ getParam (firstLfoIndex), getParam (firstLfoIndex + 1), getParam (firstLfoIndex + 2),
                                   getParam (firstLfoIndex + 3) },
                                 *filterLfo, false);
        auto& rate = *getParam (firstLfoIndex);
        rate.setName ("LFO F", true);
        rate.setDefault (0.0f, true);
        rate.setRealValue (lfoRateValue);
        auto& amount = *getParam (firstLfoIndex + 1);
        amount.setName ("LFO %", true);
        amount.setDefault (0.0f, true);
        amount.setValueNormalised (0.0f, false);
        auto& skew = *getParam (firstLfoIndex + 2);
        skew.setDefault (0.5f, true);
        skew.setValueNormalised (0.5f, false);
    }
    // The group is made once all its members from index 7 to 14 have been added.
    addParamGroup (firstFilterGroupIndex, lastFilterGroupIndex, "Filter");

    // Fresh instances run the set a touched one would: fully wet, from the parameters.
    takeEngineParameters();

    registerParameters();
}

ReverbProcessor::~ReverbProcessor()
{
    shutDownProcessor();
}

juce::Component* ReverbProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void ReverbProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    filter.setPlayHead (newPlayHead);
}

// Returns whether the engine received a new set. The wet level is fixed at 1 and the dry level at
// 0, because process keeps the dry signal in the buffer itself and needs pure reverb from the
// engine.
bool ReverbProcessor::takeEngineParameters() noexcept
{
    auto next = engineParameters;
    next.roomSize = reverbLevel (size);
    next.damping = reverbLevel (damping);
    next.width = reverbLevel (width);
    const auto f = freeze.getRealValue();
    next.freezeMode = std::isfinite (f) ? juce::jlimit (0.0f, 1.0f, f) : 0.0f;
    next.wetLevel = 1.0f;
    next.dryLevel = 0.0f;
    if (next.roomSize == engineParameters.roomSize && next.damping == engineParameters.damping
        && next.width == engineParameters.width && next.freezeMode == engineParameters.freezeMode
        && next.wetLevel == engineParameters.wetLevel && next.dryLevel == engineParameters.dryLevel)
        return false;
    engineParameters = next;
    engine.setParameters (engineParameters);
    return true;
}

void ReverbProcessor::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // A rate of zero or less would leave the engine and the ring without a usable size, so 44100
    // stands in for it.
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    engine.setSampleRate (rate);
    engine.reset();
    // Handed over directly, as takeEngineParameters would skip a set that has not changed.
    engine.setParameters (engineParameters);

    filter.setRateAndBufferSizeDetails (sampleRate, blockSize);
    filter.prepareToPlay (sampleRate, blockSize);

    // At least one sample, because positions are taken modulo the ring's length.
    preDelayRing.setSize (2, juce::jmax (1, (int) (rate * preDelayRingSeconds)));
    preDelayRing.clear();
    writePosition = 0;
    work.setSize (2, juce::jmax (1, blockSize));
    work.clear();
}

// Delays n samples of work in place, starting at start. The caller must keep delaySamples below
// the ring's length and n within what the ring holds beyond the delay.
void ReverbProcessor::delayWork (int start, int n, int delaySamples) noexcept
{
    const int length = preDelayRing.getNumSamples();
    float* channels[2] = { work.getWritePointer (0) + start, work.getWritePointer (1) + start };
    // This buffer only refers to work's memory, so reading into it overwrites the piece with its
    // delayed version.
    juce::AudioBuffer<float> piece (channels, 2, n);
    copyToRingWithRamp (preDelayRing, writePosition, piece, 1.0f, 1.0f);
    // Adding length keeps the sum positive: in a ring of 12000, position 100 with a delay of 2400
    // reads from 9700. With no delay it returns what was just written.
    copyFromRingWithRamp (piece, preDelayRing, (writePosition - delaySamples + length) % length, 1.0f, 1.0f);
    writePosition = (writePosition + n) % length;
}

void ReverbProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (n == 0 || numChannels == 0)
        return;

    // Only a host that breaks its promised block size makes this grow.
    work.setSize (2, n, false, false, true);
    work.copyFrom (0, 0, buffer, 0, 0, n);
    // A one-channel buffer feeds its only channel to both sides of the engine.
    work.copyFrom (1, 0, buffer, juce::jmin (1, numChannels - 1), 0, n);

    takeEngineParameters();
    engine.processStereo (work.getWritePointer (0), work.getWritePointer (1), n);

    // The filter gets an empty event list of its own; the block's MIDI is not passed on.
    filterMidi.clear();
    filter.processBlock (work, filterMidi);

    // Rounded: a delay of whole milliseconds lands on its sample despite the skewed range.
    const int length = preDelayRing.getNumSamples();
    // At 48000 Hz, 50 ms becomes 2400 samples. The limit below stays one short of the ring's
    // length, so a piece has at least one sample.
    const auto ms = preDelay.getRealValue();
    const auto wanted = std::isfinite (ms) ? juce::roundToInt (juce::jlimit (0.0f, 200.0f, ms) * getSampleRate() / 1000.0) : 0;
    const int delaySamples = juce::jlimit (0, length - 1, wanted);
    // The write of a piece must not reach what the read of that piece still needs.
    const int piece = juce::jmax (1, length - delaySamples);
    for (int start = 0; start < n; start += piece)
        delayWork (start, juce::jmin (piece, n - start), delaySamples);

    // The wet signal is added at half level onto the unscaled dry one; channels past the second
    // stay as they are.
    for (int ch = 0; ch < juce::jmin (2, numChannels); ++ch)
        buffer.addFrom (ch, 0, work, ch, 0, n, wetShare);
}

// Only the filter's state needs saving here; the engine's settings are derived from the parameters
// again in each processed block.
void ReverbProcessor::saveExtraState (juce::ValueTree tree)
{
    filter.saveState (tree);
}

void ReverbProcessor::loadExtraState (juce::ValueTree tree)
{
    filter.reloadState (tree);
}

void ReverbProcessor::loadParameterRanges (juce::ValueTree session)
{
    filter.reloadParameterRanges (session);
}
