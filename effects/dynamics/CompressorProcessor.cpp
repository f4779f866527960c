/*
 * Lowers or raises the level of a block by a gain worked out for each sample from a detector
 * signal. Process writes the pre-gained input into a lookahead ring, builds the detector signal
 * from the undelayed block or its sidechain pair, optionally equalises it, and has
 * computeDetectorGains fill detectorGains. It then reads the delayed audio back, multiplies it by
 * those gains as left and right or as mid and side, feeds the meters and applies the output gain.
 * The ring position, detector histories, envelopes and meter counters carry over from block to
 * block, so the steps depend on their order. Parameter changes reach the host as latency through
 * an atomic and the message thread.
 */
#include "effects/dynamics/CompressorProcessor.h"

#include "core/instrument/TamberloProcessor.h"
#include "core/shared/BlockLength.h"
#include "core/shared/MySharedData.h"
#include "dsp/BitPick.h"
#include "dsp/filters/RingBufferRamp.h"
#include "effects/EffectPanels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Levels are never taken below this, and gainForDb turns a setting at or below it into a gain of
// exactly zero.
constexpr float compressorSilenceDb = -100.0f;
// Samples that share one level reading. The power tables have this length too, one entry for each
// step of the envelope within a chunk.
constexpr int detectorChunk = 16;
// The half width at full knee: an amount of 0.5 gives w = 12, so the curve runs from 12 dB below
// the threshold to 12 dB above it.
constexpr float kneeWidthDb = 24.0f;
constexpr float kneeEdgeDb = 0.1f;
// The linear value of -100 dB, so the cut in gainsOf meets compressorSilenceDb without a step.
constexpr float envelopeFloor = 0.00001f;
constexpr float minusLog2TenOver20 = -0.1660964f; // 2^(-0.1660964 G) = 10^(-G / 20)
constexpr float decibelsPerOctave = 6.0205999f; // 20 log10 (2)
constexpr float autoReleaseCrestScale = 20.0f;
constexpr float minAutoReleaseMs = 0.005f;
constexpr float maxAutoReleaseMs = 5000.0f;
constexpr float historyFloorDb = -60.0f;
constexpr float inputHistoryCeilingDb = 20.0f;
constexpr float gainHistoryCeilingDb = 60.0f;
constexpr int detectorChannels = 2;
// Room for the sidechain layout: the main pair and the sidechain pair.
constexpr int maxBlockChannels = 4;

// For example 20 dB gives 10 and -20 dB gives 0.1, while -100 dB gives 0 rather than 0.00001. A
// setting of 0 dB gives exactly 1, which process relies on to skip its pre-gain pass.
float gainForDb (float db) noexcept
{
    return db > compressorSilenceDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

// Converts a linear reading to decibels within the history's range. Zero is caught first because
// its logarithm is minus infinity; a level of 0.0001 is -80 dB and comes out as -60.
float historyDb (float level, float ceiling) noexcept
{
    if (level <= 0.0f)
        return historyFloorDb;
    return juce::jlimit (historyFloorDb, ceiling, juce::jmax (compressorSilenceDb, 20.0f * std::log10 (level)));
}

// The two empty sub-paths draw nothing but stretch the path's bounds to the 20 by 20 square, so
// the narrow arrow is not scaled up to fill the button by itself.
juce::Path sidechainIcon (bool on)
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.startNewSubPath (20.0f, 20.0f);
    p.addArrow ({ 10.0f, 0.0f, 10.0f, 20.0f }, 1.0f, 5.0f, 4.0f);
    if (on)
    {
        // The second arrow comes in from the side in two pieces, down the right edge and then
        // slanting towards the main arrow. At x = 22 it widens the bounds a little beyond the
        // square.
        p.addLineSegment ({ 22.0f, 0.0f, 22.0f, 6.0f }, 1.0f);
        p.addArrow ({ 22.0f, 6.0f, 14.0f, 10.0f }, 1.0f, 5.0f, 4.0f);
    }
    return p;
}

void setUpToggle (MidiParam& param, float defaultValue, const juce::String& shownName, juce::Colour colour)
{
    param.setRange (0.0f, 1.0f);
    makeParamToggle (param, false);
    param.setDefault (defaultValue, true);
    param.setName (shownName, false);
    param.getValueObject()->setColour (colour, false);
}

void setUpPercent (MidiParam& param)
{
    param.setRange (0.0f, 100.0f);
    param.setUnits ("%");
}
} // namespace

// The sidechain is the second input bus, so its pair follows the main one in the block; that is
// why process looks for it from channel 2 on.
CompressorProcessor::CompressorProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    lookaheadRing.clear();
    effectTypeId = typeId;

    addParam (&enabledAlias);
    addParam (&mixAlias);
    mixParam.setValueNormalised (1.0f, true);

    preGain.setName ("Pre", false);
    preGain.setRange (0.0f, 20.0f);
    preGain.setUnits ("dB");
    addParam (&preGain);

    threshold.setRanges (-60.0f, 0.0f);
    threshold.setRange (-60.0f, 0.0f);
    threshold.setDefault (-12.0f, false);
    threshold.setUnits ("dB");
    addParam (&threshold);

    ratio.setRanges (0.1f, 1.0f);
    ratio.setRealValue (0.5f);
    addParam (&ratio);

    attack.setUnits ("ms");
    attack.setRange (0.01f, 400.0f);
    // The skews keep the slider's place: the values come after them.
    attack.setSkew (0.1f);
    attack.setRealValue (1.0f);
    attack.setDefault (5.0f, false);
    addParam (&attack);

    release.setUnits ("ms");
    release.setRanges (0.1f, 5000.0f);
    release.setRange (0.1f, 5000.0f);
    release.setSkewForCentre (500.0f);
    release.setRealValue (50.0f);
    release.setDefault (100.0f, false);
    addParam (&release);

    knee.setValueNormalised (0.5f, true);
    knee.setDefault (0.5f, true);
    addParam (&knee);

    lookahead.setUnits ("ms");
    lookahead.setRange (0.0f, 10.0f);
    lookahead.setRealValue (0.0f);
    addParam (&lookahead);

    postGain.setName ("Post", false);
    postGain.setUnits ("dB");
    postGain.setRange (-80.0f, 24.0f);
    postGain.setSkewForCentre (0.0f);
    postGain.setDefault (0.0f, false);
    postGain.setRealValue (0.0f);
    addParam (&postGain);

    setUpToggle (autoMakeup, 0.0f, "Auto", juce::Colour (0xff800080));
    addParam (&autoMakeup);

    sidechain.setRange (0.0f, 1.0f);
    sidechain.setRealValue (0.0f);
    sidechain.setDefault (0.0f, true);
    sidechain.offTint = true; // its button tells off from on by hue as well
    makeParamToggle (sidechain, false);
    sidechain.getValueObject()->setOffIcon (sidechainIcon (false));
    sidechain.getValueObject()->setOnIcon (sidechainIcon (true));
    addParam (&sidechain);

    midSideMode.setRange (0.0f, 4.0f);
    midSideMode.getValueObject()->setBeatQuantisation (ParameterValueObject::wholeNumberBeats);
    midSideMode.setDefault (0.0f, true);
    addParam (&midSideMode);

    setUpPercent (stereoLink);
    stereoLink.setDefault (0.0f, true);
    addParam (&stereoLink);

    setUpToggle (autoRelease, 0.0f, "Auto", juce::Colour (0xff800080));
    addParam (&autoRelease);

    // Starts on RMS detection although its default is peak.
    setUpToggle (usePeak, 1.0f, "Peak", juce::Colour (0xfff5f5f5));
    addParam (&usePeak);

    setUpPercent (softClip);
    softClip.getValueObject()->setColour (juce::Colour (0xffffff00), false);
    // The range and unit of softClip are set just above, so the loop leaves it out of that step
    // and shares only the rest.
    for (auto* p : { &softClip, &saturation, &tanhSaturation })
    {
        if (p != &softClip)
            setUpPercent (*p);
        p->setDefault (0.0f, true);
        p->setActive (false);
        addParam (p);
    }

    addParam (&enableEq);
    // The detector equaliser starts switched off: process tests this parameter and hands the
    // detector signal on unfiltered until it is turned on.
    detectorEQ.getEnabledParam().setRealValue (0.0f);
    detectorEQ.loadDefaultPresetOnPrepare = false;
    detectorEQ.setDetectorStage (true);

    // The starting value differs from the default of -12 dB given above, so resetting the
    // parameter does not return it to where a new instance begins.
    threshold.setRealValue (-15.0f);
    registerParameters();
}

CompressorProcessor::~CompressorProcessor()
{
    // Called from this destructor's body, while the members of this class still exist; by the time
    // the base destructor runs they are gone.
    shutDownProcessor();
}

juce::AudioProcessorEditor* CompressorProcessor::createEditor()
{
    return EffectPanels::createSeededEditor (*this, juce::Colour (0xff4682b4));
}

juce::Component* CompressorProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

juce::Component* CompressorProcessor::createTransferCurve()
{
    return EditorRegistry::createPart (*this, transferCurvePart);
}

void CompressorProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    detectorEQ.setPlayHead (newPlayHead);
}

// Rounds down to whole samples: 5 ms at 44100 Hz is 220.5 and gives 220. The latency told to the
// host and the ring's read position both come from here, so they agree for the same setting and
// rate.
int CompressorProcessor::lookaheadSamples (double sampleRate) const noexcept
{
    return (int) (float) (lookahead.getRealValue() * sampleRate / 1000.0);
}

// Does not look at which parameter changed; whichever it was, the latency is worked out anew.
// Without a positive sample rate there is no length in samples to report, and prepare reports it
// later.
void CompressorProcessor::parameterValueChanged (int, float)
{
    if (currentSampleRate <= 0.0f)
        return;
    reportLatency (currentSampleRate);
}

void CompressorProcessor::reportLatency (double sampleRate)
{
    // Host automation and MIDI mappings change parameters on the audio thread, and a slot
    // prepares there: the host hears of the latency from the message thread only.
    pendingLatency.store (lookaheadSamples (sampleRate));
    // On the message thread the handler runs at once, so the latency is set before this call
    // returns. Elsewhere it is queued, and a later report before delivery simply replaces the
    // stored value.
    if (juce::MessageManager::existsAndIsCurrentThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

// The base class shares this callback, so its part runs first. The exchange takes the pending
// value and leaves the marker behind: a call made for another reason finds noPendingLatency and
// neither sets the latency nor sends a change message.
void CompressorProcessor::handleAsyncUpdate()
{
    InternalPlugin::handleAsyncUpdate();
    const auto latency = pendingLatency.exchange (noPendingLatency);
    if (latency == noPendingLatency)
        return;
    setLatencySamples (latency);
    sendChangeMessage();
}

// A transport without a position counts as stopped. The answer decides whether the history queues
// are written; the audio path does not depend on it.
bool CompressorProcessor::transportIsPlaying() const
{
    const auto position = sharedData->getTransport().getPosition();
    return position.hasValue() && position->getIsPlaying();
}

//==============================================================================
void CompressorProcessor::prepare (double sampleRate, int blockSize)
{
    // A length of zero would leave the working buffers empty, so at least one sample is prepared
    // for.
    blockSize = juce::jmax (1, blockSize);

    const int ringLength = (int) (sampleRate * lookaheadRingSeconds);
    // Preparing again at the same rate keeps the ring and the audio in it; a new length starts
    // from silence.
    if (lookaheadRing.getNumSamples() != ringLength)
    {
        lookaheadRing.setSize (2, ringLength);
        lookaheadRing.clear();
    }

    detectorEQ.prepareToPlay (sampleRate, blockSize);

    // Sized once for the largest block with the sidechain pair, so that a sidechain appearing
    // mid-run finds its room.
    for (auto* b : { &detectorBuffer, &delayedInput, &midSideBuffer })
    {
        b->setSize (maxBlockChannels, blockSize);
        b->clear();
        // The last argument avoids reallocation: the buffer shows two channels while the memory
        // for four stays allocated.
        b->setSize (detectorChannels, blockSize, false, false, true);
    }
    // Entries added here start at unity gain; those already present keep their values until the
    // next block overwrites them.
    for (auto& gains : detectorGains)
        gains.resize ((size_t) blockSize, 1.0f);

    // One millisecond at this rate; only a rate above every earlier one allocates.
    const int windowLength = juce::jmax (1, (int) (sampleRate / 1000.0));
    setDetectorWindowLength (windowLength);
    // Room for the samples kept from the block before plus one block: 48 kHz with 512 samples
    // needs 47 + 512 = 559. The line only grows, so preparing for smaller blocks does not give
    // memory back.
    if ((int) detectorLine.size() < windowLength - 1 + blockSize)
        detectorLine.resize ((size_t) (windowLength - 1 + blockSize));
    if ((int) detectorEnvelopes.size() < blockSize)
        detectorEnvelopes.resize ((size_t) blockSize);
    // The level meters average over the same millisecond as the detector, so their readings
    // compare with the levels that drive the gain.
    for (auto& w : meterWindows)
        w.setWindowLength (windowLength);

    outputGainSmoother.reset ((int) std::floor (makeupRampSeconds * sampleRate));

    reportLatency (sampleRate);
}

void CompressorProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // When disabled the block leaves as it came, without the lookahead delay, and the ring,
    // envelopes and meters stand still.
    if (enabledAlias.getNormalisedValue() == 0.0f)
        return;

    const bool playing = transportIsPlaying();
    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    // The code below takes a pointer to channel 0 and measures levels over n samples, so both
    // counts must be above zero.
    if (n == 0 || numChannels == 0)
        return;

    // The host may send a block of another length than the one prepared, so the working buffers
    // are fitted to this one before use. The gain arrays only grow; entries past n are not used.
    for (auto* b : { &detectorBuffer, &delayedInput, &midSideBuffer })
        BlockLength::fit (*b, detectorChannels, n);
    for (auto& gains : detectorGains)
        if ((int) gains.size() < n)
            gains.resize ((size_t) n, 1.0f);

    // The first channel the detector listens to: 2 with the sidechain switched on and present,
    // otherwise 0. A sidechain switched on without its channels falls back to the main pair.
    const int o = numChannels > 2 && sidechain.getRealValue() != 0.0f ? 2 : 0;
    // Measured on one channel before the pre gain; applyOutputGain compares it with the same
    // channel after compression, so the pre gain counts as part of the level change.
    inputRms = buffer.getRMSLevel (o, 0, n);

    // Applied to the whole buffer, sidechain pair included, before the detector is built, so
    // raising it also pushes the detector further over the threshold.
    const float inputGain = gainForDb (preGain.getRealValue());
    if (inputGain != 1.0f)
        buffer.applyGain (inputGain);

    // Written before the buffer is changed further and before the read below. With no lookahead
    // the read position equals the write position, and the block just stored comes straight back.
    copyToRingWithRamp (lookaheadRing, lookaheadWritePos, buffer, 1.0f, 1.0f);

    // Has to happen while the buffer still holds undelayed audio. Once the ring has been read into
    // it, the detector would hear the delayed signal and the lookahead would be lost.
    buildDetectorSignal (buffer, o, n);

    if (detectorEQ.getEnabledParam().getRealValue() != 0.0f)
        detectorEQ.processBlock (detectorBuffer, midi);

    // Fills detectorGains for this block from the signal as equalised; the multiplications further
    // down depend on it.
    computeDetectorGains (detectorBuffer);

    const int ringLength = lookaheadRing.getNumSamples();
    // The ring length is added first so that the remainder is never taken of a negative number.
    // With a ring of 1000, a delay of 480 and a write position of 100 the read starts at (1000 -
    // 480 + 100) % 1000 = 620.
    const int readPos = (ringLength - lookaheadSamples (currentSampleRate) + lookaheadWritePos) % ringLength;
    copyFromRingWithRamp (buffer, lookaheadRing, readPos, 1.0f, 1.0f);

    // Loaded once for both halves of the work, so a switch made during the block cannot encode to
    // mid and side without decoding again.
    const bool midSide = useMidSideMode.load (std::memory_order_relaxed);
    if (midSide && numChannels > 1)
    {
        const auto* l = buffer.getReadPointer (0);
        const auto* r = buffer.getReadPointer (1);
        auto* mid = midSideBuffer.getWritePointer (0);
        auto* side = midSideBuffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            // With l = 1 and r = 0.5 this gives mid 0.75 and side -0.25; the decoding below
            // returns mid - side = 1 and mid + side = 0.5. The side is right minus left, and both
            // places must keep that sign.
            mid[i] = (r[i] + l[i]) * 0.5f;
            side[i] = (r[i] - l[i]) * 0.5f;
        }
    }

    // A second copy of the delayed input that stays free of the gains, so the meters compare input
    // and output at the same moment.
    copyFromRingWithRamp (delayedInput, lookaheadRing, readPos, 1.0f, 1.0f);
    // Moves on only after the read position has been derived from it; advancing earlier would
    // shift the delay by a whole block.
    lookaheadWritePos = (lookaheadWritePos + n) % ringLength;

    if (midSide && numChannels > 1)
    {
        auto* mid = midSideBuffer.getWritePointer (0);
        auto* side = midSideBuffer.getWritePointer (1);
        // Each value names the detector channel, 0 for mid and 1 for side, whose gains act on that
        // part. Setting both to 0 lets the mid drive the side as well, and another value leaves
        // the part uncompressed.
        const int midBy = midCompBy.load (std::memory_order_relaxed);
        const int sideBy = sideCompBy.load (std::memory_order_relaxed);
        if (midBy == 0 || midBy == 1)
            juce::FloatVectorOperations::multiply (mid, detectorGains[(size_t) midBy].data(), n);
        if (sideBy == 0 || sideBy == 1)
            juce::FloatVectorOperations::multiply (side, detectorGains[(size_t) sideBy].data(), n);

        auto* l = buffer.getWritePointer (0);
        auto* r = buffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            l[i] = mid[i] - side[i];
            r[i] = side[i] + mid[i];
        }
    }
    else
    {
        // Also taken by a mono block in mid/side mode, since there is no second channel to encode.
        applyDetectorGains (buffer, n);
    }

    // Metered before the output gain, so the output reading shows what the gain law did without
    // the makeup.
    updateMeters (buffer, n, playing);
    applyOutputGain (buffer, o, n);

    // Replaces the finished output with the detector signal as equalised. This comes last so that
    // neither the gains nor the output gain touch it, and it is heard without the lookahead delay.
    if (auditionDetector.load (std::memory_order_relaxed))
        for (int ch = 0; ch < juce::jmin (detectorChannels, numChannels); ++ch)
            buffer.copyFrom (ch, 0, detectorBuffer, ch, 0, n);
}

// Fills the two detector channels from the pair starting at channel o. A mono block has its one
// channel read for both sides, which makes the difference zero and the two detectors equal.
void CompressorProcessor::buildDetectorSignal (const juce::AudioBuffer<float>& buffer, int o, int n)
{
    const float lambda = stereoLink.getNormalisedValue();
    const auto* l = buffer.getReadPointer (o);
    const auto* r = buffer.getReadPointer (juce::jmin (o + 1, buffer.getNumChannels() - 1));
    auto* d0 = detectorBuffer.getWritePointer (0);
    auto* d1 = detectorBuffer.getWritePointer (1);

    // In this mode the detectors carry mid and side, and the stereo link plays no part here or in
    // computeDetectorGains.
    if (useMidSideMode.load (std::memory_order_relaxed))
    {
        for (int i = 0; i < n; ++i)
        {
            d0[i] = (r[i] + l[i]) * 0.5f;
            d1[i] = (r[i] - l[i]) * 0.5f;
        }
        return;
    }

    // lambda 0 gives left and right back, 1 the mid signal on both.
    const float keep = 1.0f - lambda;
    // For l = 1, r = 0 and a link of one half: mid is 0.5, d is -0.5 and keep is 0.5, so the
    // detectors get 0.75 and 0.25, half as far apart as the input.
    for (int i = 0; i < n; ++i)
    {
        const float mid = (r[i] + l[i]) * 0.5f;
        const float d = (r[i] - l[i]) * 0.5f;
        d0[i] = mid - d * keep;
        d1[i] = mid + d * keep;
    }
}

// Channels beyond the first pair reuse its gains in turn: channel 2 takes those of channel 0 and
// channel 3 those of channel 1.
void CompressorProcessor::applyDetectorGains (juce::AudioBuffer<float>& buffer, int n)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), detectorGains[(size_t) (ch % 2)].data(), n);
}

void CompressorProcessor::updateMeters (const juce::AudioBuffer<float>& buffer, int n, bool playing)
{
    const bool peak = usePeak.getRealValue() != 0.0f;
    // Samples between two readings: 48000 Hz at 60 readings a second gives 800. Both floors guard
    // the divisions and the remainder below against zero.
    const int ticks = juce::jmax (1, (int) (currentSampleRate / juce::jmax (1.0f, meterRate.load (std::memory_order_relaxed))));
    const auto* in0 = delayedInput.getReadPointer (0);
    const auto* in1 = delayedInput.getReadPointer (1);
    const auto* out0 = buffer.getReadPointer (0);
    const auto* out1 = buffer.getReadPointer (juce::jmin (1, buffer.getNumChannels() - 1));

    // The readings are needed only at the ticks: the samples up to each tick go in as blocks.
    meterCounter %= ticks;
    for (int i = 0; i < n;)
    {
        // A counter of 0 means the tick falls on this very sample. With 800 ticks and the counter
        // at 790, ten samples lie before the tick, so count is 11 and the counter ends at 801 %
        // 800 = 1.
        const int untilTick = meterCounter == 0 ? 0 : ticks - meterCounter;
        const int count = juce::jmin (n - i, untilTick + 1, (int) meterScratchSize);
        for (int k = 0; k < count; ++k)
        {
            meterScratch[0][(size_t) k] = 0.5f * std::abs (in1[i + k]) + 0.5f * std::abs (in0[i + k]);
            meterScratch[1][(size_t) k] = 0.5f * std::abs (out1[i + k]) + 0.5f * std::abs (out0[i + k]);
        }
        meterWindows[0].pushBlock (meterScratch[0].data(), count);
        meterWindows[1].pushBlock (meterScratch[1].data(), count);

        // False when the piece was cut short by the end of the block or the scratch size; the
        // counter then carries the remainder on to the next piece.
        if (count == untilTick + 1)
        {
            // The histories move only while the transport plays and hold RMS in decibels. The
            // level queues get a linear value at each tick and follow the peak or RMS choice.
            if (playing)
            {
                inputHistoryQueue->writeValue (historyDb (meterWindows[0].getRms(), inputHistoryCeilingDb));
                outputHistoryQueue->writeValue (historyDb (meterWindows[1].getRms(), inputHistoryCeilingDb));
            }
            inputLevelQueue->writeValue (peak ? meterWindows[0].getMax() : meterWindows[0].getRms());
            outputLevelQueue->writeValue (peak ? meterWindows[1].getMax() : meterWindows[1].getRms());
        }
        meterCounter = (meterCounter + count) % ticks;
        i += count;
    }
}

// Moves the output level towards the automatic or the manual makeup gain, ramped over the block so
// that a change does not click.
void CompressorProcessor::applyOutputGain (juce::AudioBuffer<float>& buffer, int o, int n)
{
    if (autoMakeup.getNormalisedValue() == 1.0f)
    {
        if (! buffer.hasBeenCleared() && o < buffer.getNumChannels())
        {
            // Half the level change in dB is made up: the square root of the level ratio.
            const float r = buffer.getRMSLevel (o, 0, n);
            // An input level of 0.4 against 0.1 after compression is a ratio of 4, or 12 dB, and
            // the root makes up 2, or 6 dB. A silent result keeps the former target, since the
            // division would have no meaning.
            if (r != 0.0f)
                outputGainSmoother.setTargetValue (std::sqrt (inputRms / r));
        }
    }
    else
    {
        // The slider ends at -80 dB, above the silence limit of gainForDb, so its lowest place is
        // a gain of 0.0001 and not zero.
        outputGainSmoother.setTargetValue (gainForDb (postGain.getRealValue()));
    }

    // The start must be read before skip moves the smoother by n samples. The channels share one
    // ramp, which keeps the stereo balance.
    const float start = outputGainSmoother.getCurrentValue();
    const float end = outputGainSmoother.skip (n);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.applyGainRamp (ch, 0, n, start, end);
}

//==============================================================================
namespace
{
using C = CompressorProcessor;

using tamberlo::pick;

// A quadratic Bezier through a, t and b: joins both edges of the hard law smoothly.
inline float kneeCurve (float x, float t, float w, float a, float b) noexcept
{
    // The place within the knee: 0 at t - w, 0.5 at the threshold, 1 at t + w.
    const float v = (x - (t - w)) / (2.0f * w);
    const float l = pick (v < 0.0f, 0.0f, pick (1.0f < v, 1.0f, v)); // jlimit (0, 1, v)
    // Blends the output level between a, t and b, then subtracts x to leave the reduction. With t
    // = -15, w = 12, r = 0.5 and downward compression, a is -27 and b is 3; at the threshold the
    // curve gives -13.5, hence 1.5 dB of reduction.
    return ((1.0f - l) * a + l * t) * (1.0f - l) + ((1.0f - l) * t + l * b) * l - x;
}

// The reduction in dB, where a negative result raises the level. The ratio is the share of the
// distance to the threshold: at t = -15 and r = 0.5, compressDown turns x = -5 into 5 dB, and
// expandUp turns the same level into -5 dB. A mode outside the four gives 0, which is unity gain.
template <int Mode>
inline float hardLaw (float x, float t, float r) noexcept
{
    if constexpr (Mode == C::compressDown)
        return pick (x > t, (x - t) * r, 0.0f);
    else if constexpr (Mode == C::compressUp)
        return pick (x < t, -(t - x) * r, 0.0f);
    else if constexpr (Mode == C::expandDown)
        return pick (x < t, (t - x) * r, 0.0f);
    else if constexpr (Mode == C::expandUp)
        return pick (x > t, (t - x) * r, 0.0f);
    else
        return 0.0f;
}

// The law of a mode, which the detector loop reads once a block.
float gainReductionFor (int mode, float x, float t, float r, float w, float a, float b) noexcept
{
    // The same edge test stands in gainsOf, which computes the block's gains; changing one alone
    // would make the single-level reading disagree with the sound.
    if (w > 0.0f && w - kneeEdgeDb > std::abs (x - t))
        return kneeCurve (x, t, w, a, b);

    switch (mode)
    {
        case C::compressDown:
            return hardLaw<C::compressDown> (x, t, r);
        case C::compressUp:
            return hardLaw<C::compressUp> (x, t, r);
        case C::expandDown:
            return hardLaw<C::expandDown> (x, t, r);
        case C::expandUp:
            return hardLaw<C::expandUp> (x, t, r);
        default:
            return hardLaw<-1> (x, t, r);
    }
}
} // namespace

float CompressorProcessor::computeGainReduction (float x, float t, float r, float w, float a, float b) const noexcept
{
    return gainReductionFor (compressorMode.load (std::memory_order_relaxed), x, t, r, w, a, b);
}

// Works out the knee's half width and the curve's two end points. The ends come from the hard law
// itself, asked for with a width of zero, so the curve fits whichever mode is set. They depend on
// threshold, ratio and mode and go stale when one of these changes.
CompressorProcessor::Knee CompressorProcessor::kneeFor (float t, float r, float kneeAmount) const noexcept
{
    if (kneeAmount == 0.0f)
        return {};

    Knee k;
    k.w = kneeWidthDb * kneeAmount;
    k.a = (t - k.w) + computeGainReduction (t - k.w, t, r, 0.0f, 0.0f, 0.0f);
    k.b = (t + k.w) + computeGainReduction (t + k.w, t, r, 0.0f, 0.0f, 0.0f);
    return k;
}

// The settled law for one level, with no window, attack or release involved. Zero and negative
// levels count as -100 dB.
float CompressorProcessor::getGainReductionForLevel (float linearLevel) const noexcept
{
    const float x = linearLevel > 0.0f ? juce::jmax (compressorSilenceDb, 20.0f * std::log10 (linearLevel)) : compressorSilenceDb;
    const float t = threshold.getRealValue();
    const float r = ratio.getRealValue();
    const auto k = kneeFor (t, r, knee.getRealValue());
    return computeGainReduction (x, t, r, k.w, k.a, k.b);
}

void CompressorProcessor::setDetectorWindowLength (int length)
{
    // A new length starts from silence; the same length keeps what the window holds.
    if (length == detectorWindowLength || length <= 0)
        return;
    detectorWindowLength = length;
    // Only length - 1 samples are kept, because the newest sample of a window always comes from
    // the current block; a window of one keeps none.
    for (auto& h : detectorHistory)
        h.assign ((size_t) (length - 1), 0.0f);
}

namespace
{
/** log2 of a positive normal float to within about 2e-7: the mantissa folded into
    sqrt(1/2)..sqrt(2) and the usual minimax polynomial for log (1 + f). Free of branches and
    calls, so a loop of them runs in vector registers. */
inline float log2Of (float x) noexcept
{
    // Integer steps fold the mantissa (a float step under a condition would keep a branch):
    // e is how many halvings bring x into sqrt(1/2)..sqrt(2).
    constexpr std::uint32_t sqrtHalfBits = 0x3f3504f3u;
    // The float's bits are copied into an integer, which is the defined way to read them and costs
    // no call in optimised code.
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    // For 1.5 the shifted difference is 1, so the mantissa folds to 0.75 and f is -0.25; the sum
    // is log2 (0.75) + 1, about 0.585. For 8 it is 3 with f = 0, which gives exactly 3.
    const auto exponent = (std::int32_t) (bits - sqrtHalfBits) >> 23;
    const std::uint32_t folded = bits - ((std::uint32_t) exponent << 23);
    float m;
    std::memcpy (&m, &folded, sizeof (m));
    const float f = m - 1.0f;
    const float e = (float) exponent;
    const float z = f * f;
    const float p = (((((((((7.0376836292e-2f * f - 1.1514610310e-1f) * f + 1.1676998740e-1f) * f - 1.2420140846e-1f) * f
                           + 1.4249322787e-1f) * f - 1.6668057665e-1f) * f + 2.0000714765e-1f) * f - 2.4999993993e-1f) * f
                        + 3.3333331174e-1f) * f * z) - 0.5f * z;
    // The factor is 1 / ln 2 and turns the natural logarithm into base two. The small terms are
    // added before f and e so that they lose less to rounding.
    return (f + p) * 1.44269504089f + e;
}

/** 2^x to within about 2e-7 of its value, for x within +-126: the nearest integer taken out as
    the exponent and a polynomial on the rest. 2^0 is exactly 1, so unity gain stays exact. */
inline float exp2Of (float x) noexcept
{
    // The limit keeps n + 127 between 1 and 253, which is a valid exponent field for a normal
    // float.
    x = pick (x < -126.0f, -126.0f, pick (126.0f < x, 126.0f, x));
    // Adding half with the sign of x makes the truncating cast round to nearest: -1.3 becomes -1.8
    // and then -1, leaving f = -0.3. The rest stays within a half, where the polynomial is
    // accurate.
    const int n = (int) (x + std::copysign (0.5f, x));
    const float f = x - (float) n;
    const float p = 1.0f + f * (6.931472028550421e-1f + f * (2.402264791363012e-1f + f * (5.550332471162809e-2f + f * (9.618437357674640e-3f + f * (1.339887440266574e-3f + f * 1.535336188319500e-4f)))));
    const auto scaleBits = (std::uint32_t) (n + 127) << 23;
    float scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));
    return p * scale;
}

/** The gains of a chunk of envelope values under one law, in loops the compiler runs in
    vector registers. Each run goes through the level, the law and the gain in separate passes:
    one loop of all three is a chain too long for the processor to keep several vectors of it
    in flight, so each vector would wait on its own polynomials. */
template <int Mode, bool WithKnee>
void gainsOf (const float* envs, float* gains, int count, float t, float r, float w, float a, float b) noexcept
{
    // Sized for the two stack arrays, so the passes need no heap memory however long the block is.
    constexpr int run = 64;
    float levels[run], reductions[run];
    for (int start = 0; start < count; start += run)
    {
        const int m = juce::jmin (run, count - start);
        const float* e = envs + start;
        for (int i = 0; i < m; ++i)
        {
            // Worked out for each value, zero included, and then discarded at or below the floor;
            // choosing afterwards keeps a branch out of the loop.
            const float level = decibelsPerOctave * log2Of (e[i]);
            levels[i] = pick (e[i] > envelopeFloor, level, compressorSilenceDb);
        }
        for (int i = 0; i < m; ++i)
        {
            const float x = levels[i];
            float reduction = hardLaw<Mode> (x, t, r);
            if constexpr (WithKnee)
                reduction = pick (w - kneeEdgeDb > std::abs (x - t), kneeCurve (x, t, w, a, b), reduction);
            reductions[i] = reduction;
        }
        // A reduction of 6.02 dB gives 2^-1 = 0.5, and a negative reduction gives a gain above 1.
        for (int i = 0; i < m; ++i)
            gains[start + i] = exp2Of (minusLog2TenOver20 * reductions[i]);
    }
}

using GainsOf = void (*) (const float*, float*, int, float, float, float, float, float) noexcept;

// Picks the loop for a mode once, so that neither the mode nor the knee is tested per sample. A
// value outside the four modes gets the law without reduction.
GainsOf gainsForMode (int mode, bool withKnee) noexcept
{
    switch (mode)
    {
        case C::compressUp:
            return withKnee ? gainsOf<C::compressUp, true> : gainsOf<C::compressUp, false>;
        case C::expandDown:
            return withKnee ? gainsOf<C::expandDown, true> : gainsOf<C::expandDown, false>;
        case C::expandUp:
            return withKnee ? gainsOf<C::expandUp, true> : gainsOf<C::expandUp, false>;
        case C::compressDown:
            return withKnee ? gainsOf<C::compressDown, true> : gainsOf<C::compressDown, false>;
        default:
            return withKnee ? gainsOf<-1, true> : gainsOf<-1, false>;
    }
}

/** q, q^2 .. q^16: the steps of an envelope heading for a held level. */
void powersOf (float q, std::array<float, detectorChunk>& powers) noexcept
{
    powers[0] = q;
    for (size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * q;
}

// The squares are a plain sum; the caller divides by the window length before taking the root.
struct WindowReading
{
    float squares, peak;
};

/** The sum of squares and the peak of count samples, in eight lanes the compiler can vectorise. */
WindowReading readWindow (const float* x, int count) noexcept
{
    float squares[8] = {}, peaks[8] = {};
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int k = 0; k < 8; ++k)
        {
            squares[k] += x[i + k] * x[i + k];
            peaks[k] = juce::jmax (peaks[k], std::abs (x[i + k]));
        }
    WindowReading r { ((squares[0] + squares[4]) + (squares[2] + squares[6])) + ((squares[1] + squares[5]) + (squares[3] + squares[7])),
                      juce::jmax (juce::jmax (juce::jmax (peaks[0], peaks[1]), juce::jmax (peaks[2], peaks[3])),
                                  juce::jmax (juce::jmax (peaks[4], peaks[5]), juce::jmax (peaks[6], peaks[7]))) };
    // The samples left over when the length is no multiple of eight: a window of 44 takes five
    // rounds of eight and leaves four for this loop.
    for (; i < count; ++i)
    {
        r.squares += x[i] * x[i];
        r.peak = juce::jmax (r.peak, std::abs (x[i]));
    }
    return r;
}
} // namespace

// The spacing of the gain readings twice over: the fractional z sets the speed of the meter's
// recovery and the whole m counts samples. 44100 Hz at 32 readings a second gives z = 1378.125 and
// m = 1378.
CompressorProcessor::MeterSteps CompressorProcessor::gainMeterSteps (double sampleRate) const noexcept
{
    const float z = (float) sampleRate / juce::jmax (1.0f, meterRate.load (std::memory_order_relaxed));
    return { z, juce::jmax (1, (int) z) };
}

void CompressorProcessor::pushGainMeters (const float* gains, int count, MeterSteps steps, bool playing) noexcept
{
    const float z = steps.z;
    const float zMinusOne = z - 1.0f, inverseZ = 1.0f / z; // no division inside the recursion
    const int m = steps.m;
    // The counter and the meter in locals: the queue's writes cannot alias them there.
    int counter = detectorMeterCounter;
    float meter = gainMeter;
    for (int i = 0; i < count; ++i)
    {
        const float g = gains[i];
        // A compare instead of a division per sample; the remainder only after m changed.
        counter = counter + 1 < m ? counter + 1 : (counter + 1) % m;
        // A lower gain is taken over at once, so brief reductions show. A higher one is approached
        // by 1 / z of the gap per sample, which makes the recovery last about one reading
        // interval.
        meter = meter > g ? g : (meter * zMinusOne + g) * inverseZ;
        if (counter == 0 && playing)
            gainHistoryQueue->writeValue (historyDb (meter, gainHistoryCeilingDb));
    }
    detectorMeterCounter = counter;
    gainMeter = meter;
}

// Turns the detector signal into one gain per sample and channel: a sliding window gives the
// level, an envelope follows it with attack and release, and the law maps the envelope to gain.
// Settings are read once at the top, so they hold for the whole block.
void CompressorProcessor::computeDetectorGains (const juce::AudioBuffer<float>& s)
{
    const double sr = currentSampleRate;
    const float attackMs = attack.getRealValue();
    const float releaseMs = release.getRealValue();
    const bool peak = usePeak.getRealValue() != 0.0f;
    const bool autoReleaseOn = autoRelease.getRealValue() != 0.0f;
    const float t = threshold.getRealValue();
    const float r = ratio.getRealValue();
    const auto k = kneeFor (t, r, knee.getRealValue());
    const float lambda = stereoLink.getNormalisedValue();
    const bool playing = transportIsPlaying();
    const int mode = compressorMode.load (std::memory_order_relaxed);
    const bool midSide = useMidSideMode.load (std::memory_order_relaxed);

    // The share of the gap that remains after one sample: 1 ms at 48 kHz gives exp (-1 / 48),
    // about 0.979. The ranges of both times start above zero, so the division holds.
    const float cA = (float) std::exp (-(double) (1000.0f / attackMs) / sr);
    float cR = (float) std::exp (-(double) (1000.0f / releaseMs) / sr);

    const int numChannels = s.getNumChannels();
    const int n = s.getNumSamples();
    if (numChannels == 0)
        return;
    // The meter rate is read once a block.
    const auto meterSteps = gainMeterSteps (sr);
    // Before a window length has been set, a window of one sample is used and nothing is kept.
    const int w = juce::jmax (1, detectorWindowLength);
    const int kept = w - 1;
    if ((int) detectorLine.size() < kept + n)
        detectorLine.resize ((size_t) (kept + n)); // only when a block outgrows every earlier one

    if ((int) detectorEnvelopes.size() < n)
        detectorEnvelopes.resize ((size_t) n); // only when a block outgrows every earlier one
    float* envelopes = detectorEnvelopes.data();

    const auto law = gainsForMode (mode, k.w > 0.0f);
    // The attack belongs to the direction in which the law starts to act. Modes working above the
    // threshold attack as the level rises; those working below it attack as the level falls.
    const bool followsRise = mode == compressDown || mode == expandUp;
    const bool followsLevel = followsRise || mode == compressUp || mode == expandDown;
    std::array<float, detectorChunk> attackPowers, releasePowers;
    // With these powers the envelope equals the level at once, for a mode value outside the four.
    constexpr std::array<float, detectorChunk> zeros {};
    powersOf (cA, attackPowers);
    powersOf (cR, releasePowers);
    for (int c = 0; c < juce::jmin (detectorChannels, numChannels); ++c)
    {
        auto& gains = detectorGains[(size_t) c];
        if ((int) gains.size() < n)
            gains.resize ((size_t) n, 1.0f); // only when a block outgrows every earlier one
        // The line holds the kept samples, then the block's detector input.
        auto& history = detectorHistory[(size_t) c];
        // Both channels share this line in turn, so each begins by putting its own history back at
        // the front.
        float* line = detectorLine.data();
        std::copy (history.begin(), history.end(), line);
        const auto* in = s.getReadPointer (c);
        const bool link = lambda > 0.0f && numChannels >= 2 && ! midSide;
        const auto* s0 = s.getReadPointer (0);
        const auto* s1 = numChannels > 1 ? s.getReadPointer (1) : s0;

        for (int start = 0; start < n; start += detectorChunk)
        {
            const int count = juce::jmin (detectorChunk, n - start);
            for (int i = 0; i < count; ++i)
            {
                // With a link of one half and samples of 0.75 and 0.25, the first channel stays at
                // 0.75 and the second becomes 0.5. At full link both see the larger magnitude and
                // so get the same detector input.
                float v = in[start + i];
                if (link)
                    v = lambda * juce::jmax (std::abs (s0[start + i]), std::abs (s1[start + i])) + (1.0f - lambda) * v;
                line[kept + start + i] = v;
            }

            // The window of w samples ending with the chunk.
            const auto reading = readWindow (line + start + count - 1, w);
            // With w = 48 the first full chunk reads line entries 15 to 62, the last being the
            // chunk's newest sample. That level then serves the chunk from its first sample on.
            const float rms = std::sqrt (reading.squares / (float) w);
            const float windowPeak = reading.peak;
            const float level = peak ? windowPeak : rms;

            // A silent window has no crest factor and would divide by zero; the release powers in
            // use then stay as they are.
            if (autoReleaseOn && rms > 0.0f)
            {
                // Twenty times the crest factor, in milliseconds.
                const float tau = juce::jlimit (minAutoReleaseMs, maxAutoReleaseMs, windowPeak * 10.0f / rms * 2.0f);
                // A square wave has a crest of 1 and gives 20 ms; a single spike in a window of 48
                // has about 6.9 and gives about 139 ms. Spiky material thus releases more slowly
                // than dense material.
                cR = std::exp ((float) (-(double) (1000.0f / tau) / sr));
            }

            if (autoReleaseOn && rms > 0.0f)
                powersOf (cR, releasePowers);

            // The level holds through the chunk and the envelope only nears it, never passes
            // it: one coefficient serves the chunk, and its powers give each step without
            // the chain of one step waiting on the last.
            auto& env = envelope[(size_t) c];
            const bool attacking = followsRise ? level > env : level < env;
            const float* powers = ! followsLevel ? zeros.data() : attacking ? attackPowers.data() : releasePowers.data();
            // The gap at the start of the chunk, which the powers shrink: from 0 towards a level
            // of 1 with a coefficient of 0.5 the envelope runs 0.5, 0.75, 0.875.
            const float from = env - level;
            float* envs = envelopes + start;
            for (int i = 0; i < count; ++i)
                envs[i] = level + powers[i] * from;
            // Taken from the last sample actually written, so a short final chunk hands the right
            // value to the next block.
            env = envs[count - 1];
        }
        // Keeps the last w - 1 samples of the line before the next channel overwrites it. A block
        // shorter than that still works: with 47 kept and 10 new samples, 37 old ones move down
        // and the 10 follow.
        std::copy (line + n, line + n + kept, history.begin());

        // The law and the meter over the whole block: a chunk's few vectors would leave the
        // law's polynomials waiting on each other.
        law (envelopes, gains.data(), n, t, r, k.w, k.a, k.b);
        // The gain meter follows the first detector only, which is the left channel or, in
        // mid/side mode, the mid.
        if (c == 0)
            pushGainMeters (gains.data(), n, meterSteps, playing);
    }
}

//==============================================================================
void CompressorProcessor::saveExtraState (juce::ValueTree tree)
{
    // The embedded equaliser writes into this same tree at the end, so the names used here must
    // stay distinct from its own.
    tree.setProperty ("compressorMode", getCompressorMode(), nullptr);
    tree.setProperty ("midCompBy", midCompBy.load(), nullptr);
    tree.setProperty ("sideCompBy", sideCompBy.load(), nullptr);
    tree.setProperty ("useMidSideMode", useMidSideMode.load(), nullptr);
    detectorEQ.saveExtraState (tree);
}

void CompressorProcessor::loadExtraState (juce::ValueTree tree)
{
    // A missing key reads 0: presets written without "sideCompBy" route the side by the mid
    // detector, as they always have.
    setCompressorMode (tree.getProperty ("compressorMode", 0));
    // Each choice is stored in an atomic of its own, so a block processed during loading may see
    // some of the new routing together with some of the old.
    midCompBy.store (tree.getProperty ("midCompBy", 0));
    sideCompBy.store (tree.getProperty ("sideCompBy", 0));
    useMidSideMode.store ((bool) tree.getProperty ("useMidSideMode", false));
    detectorEQ.loadExtraState (tree);
}
