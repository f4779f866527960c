/*
 * Runs a graphic equaliser as a parallel sum: the output is the input plus each band-pass filter's
 * output weighted by that band's gain minus one, so a band at 0 dB adds nothing. Band gains are
 * read from their parameters once per block and ramped across it. A change of Q instead posts a
 * redesign to the message thread, which stages new coefficients under a spin lock; the audio
 * thread picks them up at the start of a block. Preparing must come before processing, since it
 * creates the coefficient objects that later designs overwrite in place.
 */
#include "effects/dynamics/GraphicEQProcessor.h"

#include "core/shared/BlockLength.h"
#include "core/shared/SharedConstants.h"
#include "effects/EffectPanels.h"

#include <cmath>

namespace
{
constexpr float graphicQCentre = 0.70710677f;
constexpr float lowestDesignQ = 0.01f;
constexpr float highestDesignQ = 20.0f;
constexpr float highestDesignFraction = 0.45f;
constexpr float lowestBandDb = -100.0f;
constexpr float highestBandDb = 20.0f;
} // namespace

GraphicEQProcessor::GraphicEQProcessor (int bandCount)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , numBands (juce::jmax (1, bandCount))
    , mixAlias ({}, &mixParam)
{
    effectTypeId = typeId;

    mixAlias.setDefault (1.0f, true);
    mixAlias.setValueNormalised (1.0f, true);
    addParam (&mixAlias);

    q.setRange (0.1f, 20.0f);
    q.setSkewForCentre (graphicQCentre);
    q.setDefault (graphicQCentre, false);
    q.setRealValue (graphicQCentre);
    addParam (&q);

    for (int k = 0; k < numBands; ++k)
    {
        // Band k ends at position (k + 1) / numBands of the scale: with 10 bands the first edge is
        // at 0.1 and the last at 1.0. The edges are upper limits; the filters are tuned to the
        // centres from getBandCentre.
        const auto hz = SharedConstants::convertSpectrumFullRange_Mel (0.0f, 1.0f, (float) (k + 1) / (float) numBands);
        edges.push_back (hz);
        const auto frequency = juce::String ((int) hz);
        // The leading index keeps this string distinct even where two edges truncate to the same
        // whole hertz.
        auto* band = bandParams.add (new MidiParam (juce::String (k) + "Band " + frequency, juce::NormalisableRange<float> (0.0f, 1.0f)));
        band->setRange (lowestBandDb, highestBandDb);
        // Puts 0 dB at the middle of the normalised range; unskewed it would sit at 100 / 120,
        // about 0.83.
        band->setSkewForCentre (0.0f);
        band->setUnits ("dB");
        band->setDefault (0.0f, false);
        band->setRealValue (0.0f);
        addParam (band);
        band->setName ("Freq " + frequency, false);
        bands.add (new Band());
    }

    // Listening starts after the defaults are set, so setting them here triggers no redesign.
    q.addListener (this);
    registerParameters();
}

GraphicEQProcessor::~GraphicEQProcessor()
{
    shutDownProcessor();
    q.removeListener (this);
}

juce::Component* GraphicEQProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void GraphicEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

// The geometric mean of the band's two edges. With edges at 100 and 200 Hz, band 0 gets a lower
// edge of 50 and a centre near 70.7, band 1 a centre near 141.4. A lone band is centred on its own
// edge.
float GraphicEQProcessor::getBandCentre (int k) const noexcept
{
    // The first band has no lower edge: its middle lies as far below f0 as f0 lies below f1.
    const float lower = k > 0 ? edges[(size_t) k - 1] : (numBands > 1 ? edges[0] * edges[0] / edges[1] : edges[0]);
    return std::sqrt (lower * edges[(size_t) k]);
}

std::unique_ptr<GraphicEQProcessor::Design> GraphicEQProcessor::design() const
{
    auto d = std::make_unique<Design>();
    const auto rate = (double) juce::jmax (1, designRate.load());
    // The design divides by Q, so the lower clamp keeps it away from zero.
    const auto qValue = (double) juce::jlimit (lowestDesignQ, highestDesignQ, q.getRealValue());
    // At 44100 Hz the ceiling is about 19845 Hz; bands centred above it are all designed at that
    // frequency.
    const auto limit = highestDesignFraction * rate;
    for (int k = 0; k < numBands; ++k)
    {
        // Above Nyquist the design is unstable: every band stays below 0.45 x rate.
        const auto hz = juce::jmin ((double) getBandCentre (k), limit);
        const auto c = juce::dsp::IIR::Coefficients<float>::makeBandPass (rate, hz, qValue);
        const auto* raw = c->getRawCoefficients();
        // Stored normalised as b0 b1 b2 a1 a2 (a0 = 1).
        d->coefficients.push_back ({ raw[0], raw[1], raw[2], raw[3], raw[4] });
    }
    return d;
}

// Copies values into the existing objects without allocating, so the audio thread can call it.
// Each filter must already hold a five-value, second-order set, as prepare gives it.
void GraphicEQProcessor::apply (const Design& d)
{
    for (int k = 0; k < numBands; ++k)
        for (auto& filter : bands[k]->filters)
        {
            auto* raw = filter.coefficients->getRawCoefficients();
            std::copy (d.coefficients[(size_t) k].begin(), d.coefficients[(size_t) k].end(), raw);
        }
}

void GraphicEQProcessor::rebuildFilters()
{
    ++rebuildCount;
    // The allocating work is done before the lock is taken, so the lock covers only the swap and
    // the flag.
    auto fresh = design();
    const juce::SpinLock::ScopedLockType lock (stagedLock);
    // A swap of the vectors: the old set leaves with fresh, freed here on the message thread.
    std::swap (staged.coefficients, fresh->coefficients);
    stagedFresh = true;
}

void GraphicEQProcessor::takeStagedDesign() noexcept
{
    // Never waits: if the message thread holds the lock, this block keeps the old filters and the
    // flag stays set for a later block.
    const juce::SpinLock::ScopedTryLockType lock (stagedLock);
    if (! lock.isLocked() || ! stagedFresh)
        return;
    apply (staged);
    stagedFresh = false;
}

void GraphicEQProcessor::parameterValueChanged (int parameterIndex, float)
{
    // Only Q shapes the filters; process polls the band gains itself.
    if (parameterIndex != qIndex)
        return;
    // The posted call may run after this processor is destroyed; the weak reference then yields
    // null and nothing happens.
    juce::WeakReference<InternalPlugin> weak (this);
    juce::MessageManager::callAsync ([weak]
                                     {
                                         if (auto* eq = dynamic_cast<GraphicEQProcessor*> (weak.get()))
                                             eq->rebuildFilters(); });
}

void GraphicEQProcessor::loadExtraState (juce::ValueTree)
{
    rebuildFilters();
}

void GraphicEQProcessor::prepare (double sampleRate, int blockSize)
{
    // Must be stored before design() runs below, which reads it.
    designRate = (int) sampleRate;
    {
        const juce::SpinLock::ScopedLockType lock (stagedLock);
        // Drops a design staged for the earlier rate, which would otherwise replace the one
        // applied below at the next block.
        stagedFresh = false;
    }
    for (auto* band : bands)
        for (auto& filter : band->filters)
        {
            // Own coefficient objects, written in place from then on.
            filter.coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
            // Clears the state and sizes it for the second-order set just assigned.
            filter.reset();
        }
    apply (*design());

    const auto steps = (int) std::floor (sampleRate * rampSeconds);
    for (int k = 0; k < numBands; ++k)
    {
        auto& gain = bands[k]->gain;
        gain.reset (steps);
        const auto db = bandParams[k]->getRealValue();
        // Starts at the parameter's value, so playback doesn't open with a ramp.
        gain.setCurrentAndTargetValue (db > silentDb ? std::pow (10.0f, db * 0.05f) : 0.0f);
    }

    analyser.prepareToPlay (sampleRate, blockSize);
    const int n = juce::jmax (1, blockSize);
    if (sumBlock.getNumChannels() != 2 || sumBlock.getNumSamples() != n)
    {
        sumBlock.setSize (2, n);
        workBlock.setSize (2, n);
    }
}

void GraphicEQProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());
    if (n == 0 || channels == 0)
        return;

    takeStagedDesign();
    BlockLength::fit (sumBlock, 2, n);
    BlockLength::fit (workBlock, 2, n);
    for (int ch = 0; ch < channels; ++ch)
        sumBlock.copyFrom (ch, 0, buffer, ch, 0, n);

    for (int k = 0; k < numBands; ++k)
    {
        auto& band = *bands[k];
        const auto db = bandParams[k]->getRealValue();
        // At or below silentDb the gain is exactly 0, giving a weight of -1 that subtracts the
        // band's whole output.
        const float target = db > silentDb ? std::pow (10.0f, db * 0.05f) : 0.0f;
        if (! juce::approximatelyEqual (band.gain.getTargetValue(), target))
            band.gain.setTargetValue (target);

        // The smoother is read at both ends of the block, and the mix below draws a straight line
        // between the two values.
        const float h = band.gain.getCurrentValue();
        band.gain.skip (n);
        const float m = band.gain.getCurrentValue();
        // A band at unity changes nothing.
        if (h == 1.0f && m == 1.0f)
            continue;

        for (int ch = 0; ch < channels; ++ch)
        {
            // The filter's block loop keeps its state in registers; per sample it is called
            // out of line and reads its coefficients each time.
            auto* w = workBlock.getWritePointer (ch);
            // Every band filters the untouched input, not the running sum, so the bands' order
            // doesn't shape the sound.
            const auto* x = buffer.getReadPointer (ch);
            const juce::dsp::AudioBlock<const float> in (&x, 1, (size_t) n);
            juce::dsp::AudioBlock<float> out (&w, 1, (size_t) n);
            band.filters[(size_t) ch].process (juce::dsp::ProcessContextNonReplacing<float> (in, out));
            // The band-pass peaks at unity, so at its centre a gain of 2 (about +6 dB) adds the
            // band once more to the dry signal: 1 + (2 - 1) = 2.
            sumBlock.addFromWithRamp (ch, 0, w, n, h - 1.0f, m - 1.0f);
        }
    }

    // Written back only now, since the bands above still needed the original input.
    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom (ch, 0, sumBlock, ch, 0, n);

    // Wraps the same samples without copying, limiting the analyser to the equalised channels.
    juce::AudioBuffer<float> used (buffer.getArrayOfWritePointers(), channels, n);
    analyser.processBlock (used, midi);
}
