/*
 * Mixes the input with a copy of itself whose delay is swept by an embedded LFO. For each block
 * the LFO is rendered first, then every sample reads the line at the swept delay and writes the
 * input plus feedback back into it. The wet signal is widened or narrowed and blended half and
 * half with the input. Write position and last depth carry over between blocks, and prepare resets
 * both when it sizes the line for the sample rate.
 */
#include "effects/time/FlangerProcessor.h"

#include "core/shared/BlockLength.h"
#include "effects/EffectPanels.h"
#include "effects/time/LfoAliases.h"

#include <cmath>

namespace
{
constexpr int smallPanelWidth = 600, smallPanelHeight = 300;
const juce::Colour flangerAccent = juce::Colour (0xffff0000).interpolatedWith (juce::Colour (0xffee82ee), 0.8f);
// Room beyond the longest delay for the interpolator's neighbours.
constexpr int flangerLineMargin = 8;

// Interpolates between b and d, with a and e as outer neighbours: t = 0 gives b and t = 1 gives d.
// The curve can overshoot its points: 0, 1, 1, 0 at t = 0.5 gives 1.125.
float catmullRom (float a, float b, float d, float e, float t) noexcept
{
    return ((1.5f * b - 0.5f * a - 1.5f * d + 0.5f * e) * t + (a - 2.5f * b + 2.0f * d - 0.5f * e)) * t * t
           + (0.5f * d - 0.5f * a) * t + b;
}
} // namespace

FlangerProcessor::FlangerProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    enabledParam.setRealValue (1.0f);
    mixAlias.setRealValue (100.0f);

    depth.setName ("Depth", false);
    depth.setRange (0.1f, longestDepthMs);
    depth.setUnits ("ms");
    depth.setRealValue (5.0f);
    depth.setDefault (5.0f, false);

    feedback.setRange (0.0f, 50.0f);
    feedback.setUnits ("%");
    feedback.setRealValue (5.0f);
    feedback.setDefault (5.0f, false);

    LfoAliases::setUpRate (freqAlias, 0.015625f, 4.0f, 0.25f, 0.25f, 0);
    freqAlias.setValueNormalised (0.1f, true);
    freqAlias.setDefault (0.17f, false);
    warpAlias.setName ("Warp", false);

    spread.setRange (0.0f, 200.0f);
    spread.setUnits ("%");
    spread.setRealValue (150.0f);
    spread.setDefault (0.5f, true);

    setFixedRanges();
    // One sweep serves both channels, as process reads only channel 0 of the LFO block.
    lfo.getGenerator()->setStereo (false);
    lfo.getGenerator()->setWaveType (WaveGenerator::sine);
    line.clear();
    wet.clear();
    lfoBlock.clear();

    for (auto* p : { &mixAlias, &depth, &feedback, &freqAlias, &warpAlias, &toneAlias, &toneDepthAlias, &spread })
        addParam (p);
    registerParameters();
}

FlangerProcessor::~FlangerProcessor()
{
    shutDownProcessor();
}

void FlangerProcessor::setFixedRanges()
{
    LfoAliases::setPlainAmplitude (lfo.ampParam);
    feedback.setRanges (0.0f, 50.0f);
}

juce::AudioProcessorEditor* FlangerProcessor::createEditor()
{
    return EffectPanels::createSizedEditor (*this, flangerAccent.withBrightness (0.1f), smallPanelWidth, smallPanelHeight);
}

juce::Component* FlangerProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void FlangerProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

void FlangerProcessor::prepare (double newSampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, newSampleRate, blockSize);
    sampleRate = newSampleRate;
    wet.setSize (2, blockSize);
    wet.clear();
    lfoBlock.setSize (2, blockSize);
    lfoBlock.clear();
    // At 48 kHz the longest delay is 21.5 ms, or 1032 samples, so the line gets 1040.
    lineLength = (int) std::ceil ((shortestDelayMs + longestDepthMs) * newSampleRate / 1000.0) + flangerLineMargin;
    line.setSize (2, lineLength);
    line.clear();
    // The old position could lie beyond the end of a shorter line. With the last depth at zero,
    // the first block widens the sweep gradually from the shortest delay.
    writePos = 0.0;
    lastHalfDepth = 0.0f;
    lfo.setRateAndBufferSizeDetails (newSampleRate, blockSize);
    lfo.prepareToPlay (newSampleRate, blockSize);
}

void FlangerProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n == 0)
        return;
    if (lfo.getPlayHead() == nullptr)
        lfo.setPlayHead (getPlayHead());

    // A host that breaks its promised block size costs an allocation here, never a crash.
    for (auto* b : { &wet, &lfoBlock })
        BlockLength::fit (*b, 2, n);

    // At most half of the delayed signal returns to the line, so the echoes die away even at the
    // top setting.
    const auto fb = juce::jlimit (0.0f, 0.5f, feedback.getRealValue() / 100.0f);
    // Half the depth in samples, since the sweep swings to both sides of its middle: 5 ms at 48
    // kHz is 240 samples, so 120. The check below is needed because jlimit lets a NaN through.
    auto halfDepth = juce::jlimit (0.0f, longestDepthMs, depth.getRealValue()) * (float) sampleRate / 1000.0f * 0.5f;
    if (! std::isfinite (halfDepth))
        halfDepth = 0.0f;

    // The sweep always uses the LFO's full swing.
    if (lfo.ampParam.getRealValue() != 1.0f)
        lfo.ampParam.setRealValue (1.0f);

    lfoBlock.clear();
    lfo.processBlock (lfoBlock, midi);
    const auto* sweep = lfoBlock.getReadPointer (0);

    wet.clear();
    const int L = lineLength;
    // The interpolator needs four distinct samples; a shorter line leaves the input as it is.
    if (L < 4)
        return;

    const int channels = juce::jmin (2, buffer.getNumChannels());
    const bool silentInput = buffer.hasBeenCleared();
    const auto shortest = shortestDelayMs * (float) sampleRate / 1000.0f;
    for (int i = 0; i < n; ++i)
    {
        // The depth slides from the last block's value to the new one, so a parameter change does
        // not make the read position jump.
        const auto w = lastHalfDepth + ((float) i / (float) n) * (halfDepth - lastHalfDepth);
        const auto l = std::isfinite (sweep[i]) ? juce::jlimit (-1.0f, 1.0f, sweep[i]) : 0.0f;
        // LFO peaks give the shortest delay. With w = 120 and a shortest delay of 72 samples, l =
        // 1 reads 72 samples back, 0 reads 192 and -1 reads 312.
        const auto delay = (double) (w + shortest - w * l);
        // fmod keeps the sign, so a read before the line's start is moved up by one length: write
        // position 10 with a delay of 72 in a line of 1040 gives -62, then 978.
        auto r = std::fmod (writePos - delay, (double) L);
        if (r < 0.0)
            r += L;
        const auto k = (int) r;
        const auto t = (float) (r - k);
        // Adding L keeps the index before 0 from going negative. x0 is wrapped too, because a tiny
        // negative r plus L can round to L itself.
        const int x0 = k % L, x1 = (k + 1) % L, x2 = (k + 2) % L, xm = (k - 1 + L) % L;
        const int write = (int) writePos;

        for (int c = 0; c < channels; ++c)
        {
            auto* data = line.getWritePointer (c);
            const auto y = catmullRom (data[xm], data[x0], data[x1], data[x2], t);
            wet.setSample (c, i, y);
            // A cleared block still runs through the loop, so the feedback tail rings on after the
            // input stops.
            const auto in = silentInput ? 0.0f : buffer.getSample (c, i);
            // Flushed so that a fading feedback tail never turns subnormal.
            auto stored = y * fb + in;
            if (std::abs (stored) < 1.0e-15f)
                stored = 0.0f;
            data[write] = stored;
        }
        writePos += 1.0;
        if (writePos >= L)
            writePos -= L;
    }
    lastHalfDepth = halfDepth;

    const auto s = spread.getNormalisedValue();
    auto* left = wet.getWritePointer (0);
    auto* right = wet.getWritePointer (1);
    if (channels == 2)
        for (int i = 0; i < n; ++i)
        {
            const auto m = (left[i] + right[i]) * 0.5f;
            // Scales the side signal by 2s: s = 0 makes the wet signal mono, 0.5 leaves it
            // unchanged and 1 doubles the side. Left 1 and right 0 at s = 1 become 1.5 and -0.5.
            // Mono blocks skip this, since their second wet channel is empty and would leak into
            // the first.
            const auto d = (right[i] - left[i]) * 0.5f * 2.0f * s;
            left[i] = m - d;
            right[i] = m + d;
        }

    for (int c = 0; c < channels; ++c)
    {
        // With no dry signal to keep, the wet one replaces the block at the same half gain. The
        // balance is fixed here; the "Mix" parameter is not read.
        if (silentInput)
        {
            buffer.copyFrom (c, 0, wet, c, 0, n);
            buffer.applyGain (c, 0, n, 0.5f);
        }
        else
        {
            buffer.applyGain (c, 0, n, 0.5f);
            buffer.addFrom (c, 0, wet, c, 0, n, 0.5f);
        }
    }
}

void FlangerProcessor::loadExtraState (juce::ValueTree tree)
{
    lfo.loadExtraState (tree);
    // Comes after the load so that the amplitude setup and feedback range hold whatever the LFO's
    // state contained.
    setFixedRanges();
}

void FlangerProcessor::saveExtraState (juce::ValueTree tree)
{
    lfo.saveExtraState (tree);
}
