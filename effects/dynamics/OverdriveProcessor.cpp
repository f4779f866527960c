/*
 * Distorts a stereo block in a chain: soft saturation, a parallel sum of harmonic shapers, a
 * high-pass, then the embedded equaliser and compressor. process cuts the host's block into pieces
 * no longer than the prepared size, and processPiece runs the chain on member scratch buffers and
 * copies the result back. prepare must come first: until it has run, preparedBlockSize is 0 and
 * process leaves the audio as it is. The smoothers and filter memories carry on from piece to
 * piece, so the pieces must be worked in order.
 */
#include "effects/dynamics/OverdriveProcessor.h"

#include "effects/EffectPanels.h"

namespace
{
// Scales the normalised Fatten amount to k, so k runs from 0 to 12 and the curve's slope at zero
// from 1 to 13.
constexpr float fattenSlope = 12.0f;
constexpr float driveMinDb = -100.0f;
constexpr float driveMaxDb = 24.0f;
constexpr float postGainMaxDb = 24.0f;
constexpr float fattenCentrePercent = 25.0f;
constexpr float compressorAttackMs = 15.0f;
constexpr float compressorReleaseMs = 350.0f;

// A centre of 0 means no skew. The audio code reads the normalised value, not this percentage.
void setUpPercentAmount (MidiParam& p, float centre)
{
    p.setUnits ("%");
    p.setRange (0.0f, 100.0f);
    if (centre > 0.0f)
        p.setSkewForCentre (centre);
    p.setRealValue (0.0f);
}
} // namespace

OverdriveProcessor::OverdriveProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    // process returns at once while this is 0, so a new effect passes its input unchanged.
    enabledParam.setRealValue (0.0f);
    effectTypeId = typeId;

    addParam (&enabledAlias);
    mixAlias.setDefault (1.0f, true);
    addParam (&mixAlias);

    setDriveRange();
    drive.setRealValue (0.0f);
    drive.setName ("Drive", true);
    addParam (&drive);

    setUpPercentAmount (fattenAmount, fattenCentrePercent);
    addParam (&fattenAmount);
    for (auto& d : distAmounts)
    {
        setUpPercentAmount (d, 0.0f);
        addParam (&d);
    }

    // These follow the order of ParamIndex from loIndex to releaseIndex, as the other addParam
    // calls follow the rest of it; keep the two in step when adding a parameter.
    const std::pair<MidiParam*, const char*> shown[] = { { &lo, "Lo" }, { &mid, "Mid" }, { &midHi, "Mid-Hi" }, { &hi, "Hi" }, { &threshold, "Threshold" }, { &ratio, "Ratio" }, { &attack, "Attack" }, { &release, "Release" } };
    for (const auto& [p, name] : shown)
    {
        p->setName (name, false);
        addParam (p);
    }

    postGain.setUnits ("dB");
    postGain.setRanges (0.0f, postGainMaxDb);
    postGain.setRange (0.0f, postGainMaxDb);
    postGain.setDefault (0.0f, false);
    postGain.setRealValue (0.0f);
    postGain.setName ("Post Gain", true);
    addParam (&postGain);

    crossover.loadDefaultPresetOnPrepare = false;
    compressor.loadDefaultPresetOnPrepare = false;
    using C = CompressorProcessor;
    // Auto release, soft clip, lookahead and knee have no alias in this class, so they are fixed
    // here. Attack and release do have one, so 15 ms and 350 ms are only starting values.
    compressor.getParamIfExists (C::autoReleaseIndex)->setValueNormalised (0.0f, false);
    compressor.getParamIfExists (C::attackIndex)->setRealValue (compressorAttackMs);
    compressor.getParamIfExists (C::releaseIndex)->setRealValue (compressorReleaseMs);
    compressor.getParamIfExists (C::softClipIndex)->setValueNormalised (0.0f, false);
    compressor.getParamIfExists (C::lookaheadIndex)->setValueNormalised (0.0f, false);
    compressor.getParamIfExists (C::kneeIndex)->setValueNormalised (0.5f, false);

    registerParameters();
}

OverdriveProcessor::~OverdriveProcessor()
{
    // Called in the destructor's body, while the embedded stages and the parameters still exist;
    // members are destroyed only after it ends.
    shutDownProcessor();
}

// Shared by the constructor and loadExtraState, so the drive has the same range, skew and default
// after a load as in a new effect.
void OverdriveProcessor::setDriveRange()
{
    drive.setUnits ("dB");
    drive.setRanges (driveMinDb, driveMaxDb);
    drive.setRange (driveMinDb, driveMaxDb);
    drive.setSkewForCentre (0.0f);
    drive.setDefault (0.0f, false);
}

juce::AudioProcessorEditor* OverdriveProcessor::createEditor()
{
    return EffectPanels::createSeededEditor (*this, juce::Colour (0xff6b8e23).withBrightness (0.1f));
}

juce::Component* OverdriveProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

// processPiece calls the embedded stages directly, so they get the play head from here.
void OverdriveProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
    crossover.setPlayHead (newPlayHead);
}

// With k = 12, an input of 0.1 gives 1.3 / 2.2, about 0.59, while 1 gives 13 / 13 = 1. With k = 0
// the result is x itself. The divisor is at least 1 for any k from 0 up, so there is no division
// by zero.
float OverdriveProcessor::fatten (float x, float k) noexcept
{
    return (k + 1.0f) * x / (1.0f + k * std::abs (x));
}

void OverdriveProcessor::prepare (double sampleRate, int blockSize)
{
    // A block size of 0 becomes 1, which keeps the buffers non-empty and gives process a step that
    // advances its loop.
    const int n = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, sampleRate, n);
    preparedBlockSize = n;
    for (auto* b : { &workBuffer, &stageBuffer, &stageSumBuffer })
    {
        b->setSize (2, n);
        b->clear();
    }
    shapedBuffer.setSize (OversampledHarmonics::numLanes, n);

    for (InternalPlugin* stage : { (InternalPlugin*) &compressor, (InternalPlugin*) &crossover })
    {
        stage->setRateAndBufferSizeDetails (sampleRate, n);
        stage->prepareToPlay (sampleRate, n);
    }

    for (auto& f : dcBlockers)
    {
        f.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, dcCutHz));
        f.reset();
    }

    // The half-band filters are designed relative to the sample rate, so a new rate needs only
    // their memories cleared.
    harmonics.reset();

    // At 44.1 kHz this gives 220 steps. The float 0.005f lies just under 0.005, so 48 kHz gives
    // 239 rather than 240.
    const int steps = (int) std::floor (rampSeconds * sampleRate);
    for (auto* s : { &fattenSmoother, &stageAmountSmoothers[0], &stageAmountSmoothers[1], &stageAmountSmoothers[2], &stageAmountSmoothers[3] })
    {
        s->reset (steps);
        s->setCurrentAndTargetValue (s->getTargetValue());
    }
}

void OverdriveProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (enabledParam.getRealValue() == 0.0f || preparedBlockSize == 0)
        return;

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());
    // With 512 prepared, a block of 1200 is worked as 512, 512 and 176. Channels past the second
    // are left alone.
    for (int start = 0; start < n; start += preparedBlockSize)
    {
        const int length = juce::jmin (preparedBlockSize, n - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, start, length);
        processPiece (piece, midi);
    }
}

void OverdriveProcessor::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n == 0 || channels == 0)
        return;

    // Shrinks or regrows within the memory prepare allocated, as the last argument asks. Old
    // contents are not kept, so each buffer must be filled before it is read.
    if (workBuffer.getNumSamples() != n)
    {
        for (auto* b : { &workBuffer, &stageBuffer, &stageSumBuffer })
            b->setSize (2, n, false, false, true);
        shapedBuffer.setSize (OversampledHarmonics::numLanes, n, false, false, true);
    }

    for (int ch = 0; ch < channels; ++ch)
        workBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
    // A mono block gets a silent right side: the chain works on two channels throughout, and only
    // the channels that came in are copied back.
    for (int ch = channels; ch < 2; ++ch)
        workBuffer.clear (ch, 0, n);

    // fatten keeps 0 and -0, so no sample needs passing by.
    fattenSmoother.setTargetValue (fattenAmount.getNormalisedValue());
    auto* left = workBuffer.getWritePointer (0);
    auto* right = workBuffer.getWritePointer (1);
    if (fattenSmoother.isSmoothing())
    {
        // One smoother step serves both channels. Looping over the channels outside would advance
        // the ramp twice and give left and right different curves.
        for (int i = 0; i < n; ++i)
        {
            const float k = fattenSlope * fattenSmoother.getNextValue();
            left[i] = fatten (left[i], k);
            right[i] = fatten (right[i], k);
        }
    }
    else if (fattenSmoother.getTargetValue() > 0.0f)
    {
        const float k = fattenSlope * fattenSmoother.getTargetValue();
        for (auto* x : { left, right })
            for (int i = 0; i < n; ++i)
                x[i] = fatten (x[i], k);
    }

    // Bit s is set while stage s is audible; stages 0 and 2 give binary 101. A stage turned down
    // to 0 stays in until its ramp has ended, so it fades out instead of being cut.
    unsigned int stageMask = 0;
    for (int s = 0; s < numStages; ++s)
    {
        auto& amount = stageAmountSmoothers[(size_t) s];
        amount.setTargetValue (distAmounts[(size_t) s].getNormalisedValue());
        if (amount.isSmoothing() || amount.getCurrentValue() > 0.0f)
            stageMask |= 1u << s;
    }

    // Cleared even when no stage runs, because it is added to the work buffer in either case.
    stageSumBuffer.clear();
    if (stageMask != 0)
    {
        // The polynomials are harmonics of the input only within +-1; beyond they explode.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::clip (stageBuffer.getWritePointer (ch), workBuffer.getReadPointer (ch), -1.0f, 1.0f, n);
        // The shapers read the clipped copy, while workBuffer keeps the unclipped signal that
        // their sum is added to.
        harmonics.process (stageBuffer.getReadPointer (0), stageBuffer.getReadPointer (1), n, stageMask, shapedBuffer.getArrayOfWritePointers());
    }

    // Rows of stages outside the mask hold nothing valid for this piece, so the same mask decides
    // what is summed.
    for (int s = 0; s < numStages; ++s)
    {
        if ((stageMask & (1u << s)) == 0)
            continue;
        auto& amount = stageAmountSmoothers[(size_t) s];
        auto* sumL = stageSumBuffer.getWritePointer (0);
        auto* sumR = stageSumBuffer.getWritePointer (1);
        const auto* xL = shapedBuffer.getReadPointer (2 * s);
        const auto* xR = shapedBuffer.getReadPointer (2 * s + 1);
        if (amount.isSmoothing())
        {
            for (int i = 0; i < n; ++i)
            {
                const float a = amount.getNextValue();
                sumL[i] += a * xL[i];
                sumR[i] += a * xR[i];
            }
        }
        else
        {
            juce::FloatVectorOperations::addWithMultiply (sumL, xL, amount.getTargetValue(), n);
            juce::FloatVectorOperations::addWithMultiply (sumR, xR, amount.getTargetValue(), n);
        }
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        workBuffer.addFrom (ch, 0, stageSumBuffer, ch, 0, n);
        // The second-harmonic shaper turns a full-scale sine into a signal with a mean of 1, so
        // the offset moves with the level and has to be filtered out before the equaliser and
        // compressor.
        dcBlockers[(size_t) ch].processSamples (workBuffer.getWritePointer (ch), n);
    }

    crossover.processBlock (workBuffer, midi);
    compressor.processBlock (workBuffer, midi);

    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom (ch, 0, workBuffer, ch, 0, n);
}

void OverdriveProcessor::saveExtraState (juce::ValueTree tree)
{
    compressor.saveState (tree);
    crossover.saveState (tree);
}

void OverdriveProcessor::loadExtraState (juce::ValueTree tree)
{
    // The compressor's visible controls come back as this effect's own parameters.
    crossover.reloadState (tree);
    setDriveRange();
}
