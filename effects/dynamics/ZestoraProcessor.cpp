/*
 * Runs a stereo block through an embedded equaliser, then a tanh and cubic clipper, then one
 * low-pass per channel, each stage writing back into the host's buffer. The constructor builds the
 * parameter list, in which the Q and band entries are aliases of the equaliser's own parameters.
 * prepare fixes the piece length that process cuts by, so it has to come first: until then process
 * returns with the audio untouched. The two toggles are read again for each piece.
 */
#include "effects/dynamics/ZestoraProcessor.h"

#include "core/instrument/TamberloProcessor.h"
#include "effects/EffectPanels.h"

#include <cmath>

namespace
{
constexpr float clipDrive = 1.0f; // 2^0
constexpr float zestoraCompressorAttackMs = 0.25f;

void setUpZestoraToggle (MidiParam& p, const juce::String& shortName, juce::Colour colour)
{
    p.setRange (0.0f, 1.0f);
    makeParamToggle (p, false);
    p.setName (shortName, false);
    p.getValueObject()->setColour (colour, false);
}
} // namespace

ZestoraProcessor::ZestoraProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    enabledParam.setRealValue (0.0f);

    // The addParam calls follow ParamIndex: enabled, mix, limiter, Q, filter, then the bands.
    // Moving one would shift the entries after it away from their enum values.
    enabledAlias.setName ("Enabled", false);
    addParam (&enabledAlias);
    mixAlias.setDefault (1.0f, true);
    addParam (&mixAlias);

    setUpZestoraToggle (useLimiter, "Limit", juce::Colours::teal.withBrightness (0.5f));
    useLimiter.setRealValue (0.0f);
    addParam (&useLimiter);

    addParam (&qAlias);

    setUpZestoraToggle (filterMix, "Filter", juce::Colours::purple.withBrightness (0.3f));
    // Starts at 1, so the low-pass is on at first, whereas the limiter's 0 above leaves the
    // clipper off.
    filterMix.setDefault (1.0f, true);
    filterMix.setValueNormalised (1.0f, false);
    addParam (&filterMix);

    // The equaliser's parameters from firstBandIndex to its last each get an alias, owned by
    // bandAliases.
    for (int i = GraphicEQProcessor::firstBandIndex; i < equaliser.getNumParameters(); ++i)
        addParam (bandAliases.add (new MidiParam ({}, equaliser.getParamIfExists (i))));

    equaliser.loadDefaultPresetOnPrepare = false;
    compressor.loadDefaultPresetOnPrepare = false;
    using C = CompressorProcessor;
    compressor.getParamIfExists (C::autoReleaseIndex)->setRealValue (1.0f);
    compressor.getParamIfExists (C::attackIndex)->setRealValue (zestoraCompressorAttackMs);
    compressor.getParamIfExists (C::softClipIndex)->setRealValue (1.0f);
    compressor.getParamIfExists (C::autoMakeupIndex)->setRealValue (1.0f);

    registerParameters();
}

ZestoraProcessor::~ZestoraProcessor()
{
    // Called while the embedded processors and parameters still exist: members are destroyed only
    // after this body ends.
    shutDownProcessor();
}

juce::AudioProcessorEditor* ZestoraProcessor::createEditor()
{
    EffectPanels::seedPalette (juce::Colours::red.withBrightness (0.1f));
    if (auto* style = ProgramLook::findDefault())
    {
        const auto base = juce::Colours::red.withRotatedHue (-0.12f).withSaturation (0.6f);
        style->setPaletteColour (10000, base.withBrightness (0.0f));
        style->setPaletteColour (10001, base.withBrightness (0.2f));
        style->setPaletteColour (10020, base.withBrightness (0.4f));
        style->setPaletteColour (10002, juce::Colours::orangered.withRotatedHue (-0.12f).withSaturation (0.8f).withBrightness (0.4f));
        style->setPaletteColour (10005, juce::Colours::aliceblue);
        style->applyPaletteToStandardColours();
    }
    return EditorRegistry::frame (*this, createPanel());
}

juce::Component* ZestoraProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void ZestoraProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
    equaliser.setPlayHead (newPlayHead);
}

void ZestoraProcessor::cubicSoftClip (float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float s = juce::jlimit (-1.0f, 1.0f, samples[i]);
        // For 0.5 this gives 1.5 * (0.5 - 0.125 / 3) = 0.6875. The outer limit only catches
        // rounding, as the cubic already ends at 1 for s = 1.
        samples[i] = juce::jlimit (-1.0f, 1.0f, 1.5f * (s - s * s * s / 3.0f));
    }
}

void ZestoraProcessor::prepare (double sampleRate, int blockSize)
{
    // At least 1, because process steps by this length and takes 0 to mean not prepared.
    const int n = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, sampleRate, n);
    preparedBlockSize = n;

    for (InternalPlugin* stage : { (InternalPlugin*) &compressor, (InternalPlugin*) &equaliser })
    {
        stage->setRateAndBufferSizeDetails (sampleRate, n);
        stage->prepareToPlay (sampleRate, n);
    }
    for (auto& f : lowPassFilters)
    {
        // Each channel has its own filter because a filter carries history from sample to sample.
        // The cutoff has to stay at or below half the sample rate.
        f.setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, lowPassHz));
        f.reset();
    }
}

void ZestoraProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (preparedBlockSize == 0 || buffer.getNumChannels() < 2)
        return;

    const int n = buffer.getNumSamples();
    // With 512 prepared, a block of 1200 runs as pieces of 512, 512 and 176 samples.
    for (int start = 0; start < n; start += preparedBlockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), 2, start, juce::jmin (preparedBlockSize, n - start));
        processPiece (piece, midi);
    }
}

void ZestoraProcessor::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const bool limiterOn = useLimiter.getNormalisedValue() != 0.0f;
    const bool filterOn = filterMix.getNormalisedValue() != 0.0f;

    // The piece refers to the block's own two channels: every stage works in place.
    equaliser.processBlock (buffer, midi);

    if (limiterOn)
    {
        // About 1.313 at a drive of 1. An input of 0.5 becomes 0.607 here and 0.80 after the
        // cubic; an input of 2 becomes 1.27, which cubicSoftClip first holds to 1.
        const float norm = 1.0f / std::tanh (clipDrive);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = buffer.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                x[i] = std::tanh (clipDrive * x[i]) * norm;
            cubicSoftClip (x, n);
        }
    }

    if (filterOn)
        for (int ch = 0; ch < 2; ++ch)
            lowPassFilters[(size_t) ch].processSamples (buffer.getWritePointer (ch), n);
}

void ZestoraProcessor::saveExtraState (juce::ValueTree tree)
{
    compressor.saveState (tree);
    equaliser.saveState (tree);
}

void ZestoraProcessor::loadExtraState (juce::ValueTree tree)
{
    compressor.reloadState (tree);
    equaliser.reloadState (tree);
}
