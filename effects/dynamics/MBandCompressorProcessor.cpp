/*
 * Splits a stereo block into three bands with the embedded crossover, compresses each band in
 * place, lines the bands up in time and sums them back into the block. The settings live in the
 * crossover and the compressors; the constructor only publishes aliases of them. The lookaheads
 * tie the methods together: their maximum is both the latency reported by prepare and
 * parameterValueChanged and the common delay process aims for. prepare has to run before process,
 * since it sizes the band buffers and delay rings.
 */
#include "effects/dynamics/MBandCompressorProcessor.h"

#include "effects/EffectPanels.h"

#include <algorithm>

namespace
{
constexpr float mixPercent = 100.0f;
constexpr double longestLookaheadMs = 10.0;

struct AliasSource
{
    const char* suffix;
    int index;
};

// The order of each band's aliases; the knee comes last.
constexpr AliasSource compressorAliases[] = {
    { "Threshold", CompressorProcessor::thresholdIndex },
    { "Ratio", CompressorProcessor::ratioIndex },
    { "Attack", CompressorProcessor::attackIndex },
    { "Release", CompressorProcessor::releaseIndex },
    { "Lookahead", CompressorProcessor::lookaheadIndex },
    { "Gain", CompressorProcessor::postGainIndex },
    { "Knee", CompressorProcessor::kneeIndex },
};
} // namespace

// ParamIndex relies on the order of the addParam calls: three mixes, then seven per band, so the
// middle threshold sits at 3 + 7 = 10 and the high one at 17. The aliases array owns the objects
// and, being declared last in the class, is destroyed before the members whose parameters they
// point to.
MBandCompressorProcessor::MBandCompressorProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;

    const char* bandNames[] = { "Lo", "Mid", "Hi" };
    for (const auto* band : bandNames)
    {
        const auto name = juce::String (band) + " Mix";
        // The three mix aliases share the crossover's one mix parameter, so there is a single
        // amount for all bands.
        auto* alias = aliases.add (new MidiParam (name, &crossover.getMixParam()));
        addParam (alias);
        alias->setName (name, false);
    }
    for (int b = 0; b < numBands; ++b)
        for (const auto& source : compressorAliases)
        {
            // Each alias saves under its own identifier ("LoThreshold"): the sources all say "Threshold".
            const auto name = juce::String (bandNames[b]) + " " + source.suffix;
            auto* alias = aliases.add (new MidiParam (name, getCompressor (b).getParamIfExists (source.index)));
            addParam (alias);
            alias->setName (name, false);
        }

    registerParameters();
}

MBandCompressorProcessor::~MBandCompressorProcessor()
{
    shutDownProcessor();
}

juce::Component* MBandCompressorProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void MBandCompressorProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    hiCompressor.setPlayHead (newPlayHead);
    midCompressor.setPlayHead (newPlayHead);
    loCompressor.setPlayHead (newPlayHead);
    crossover.setPlayHead (newPlayHead);
}

// Converts milliseconds to whole samples, rounding down: 5 ms at 44100 Hz is 220.5, so 220. It
// uses the processor's stored rate, not prepare's argument. The const_cast is there because
// getCompressor is not const; the value is only read.
int MBandCompressorProcessor::lookaheadOf (int band) const
{
    auto& compressor = const_cast<MBandCompressorProcessor*> (this)->getCompressor (band);
    const auto ms = compressor.getParamIfExists (CompressorProcessor::lookaheadIndex)->getRealValue();
    return (int) (float) (ms * getSampleRate() / 1000.0);
}

int MBandCompressorProcessor::longestLookahead() const
{
    return juce::jmax (lookaheadOf (0), lookaheadOf (1), lookaheadOf (2));
}

void MBandCompressorProcessor::parameterValueChanged (int, float)
{
    setLatencySamples (longestLookahead());
}

void MBandCompressorProcessor::prepare (double sampleRate, int blockSize)
{
    const int n = juce::jmax (1, blockSize);
    for (auto* compressor : { &hiCompressor, &midCompressor, &loCompressor })
    {
        // The embedded processors have no host of their own to store the rate and block size, so
        // both are set here before prepareToPlay.
        compressor->setRateAndBufferSizeDetails (sampleRate, n);
        compressor->prepareToPlay (sampleRate, n);
    }
    crossover.setRateAndBufferSizeDetails (sampleRate, n);
    crossover.prepareToPlay (sampleRate, n);

    // One place more than the longest delay, because Delay::process limits a delay to size - 1: at
    // 44100 Hz, 441 + 1 = 442.
    const int capacity = (int) std::ceil (longestLookaheadMs * sampleRate / 1000.0) + 1;
    for (int b = 0; b < numBands; ++b)
    {
        bandBuffers[(size_t) b].setSize (2, n);
        dryBuffers[(size_t) b].setSize (2, n);
        wetDelays[(size_t) b].prepare (capacity);
        dryDelays[(size_t) b].prepare (capacity);
    }
    setLatencySamples (longestLookahead());
}

void MBandCompressorProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = juce::jmin (buffer.getNumSamples(), bandBuffers[0].getNumSamples());
    if (n == 0 || buffer.getNumChannels() < 2)
        return;

    for (auto& b : bandBuffers)
        b.setSize (2, n, false, false, true);
    crossover.splitThreeWays (buffer, bandBuffers[0], bandBuffers[1], bandBuffers[2], n);

    const float mix = juce::jlimit (0.0f, 1.0f, crossover.getMixParam().getRealValue() / mixPercent);
    // With lookaheads of 96, 240 and 0 samples the longest is 240: the wet bands get 144, 0 and
    // 240 more, and each dry copy gets 240.
    const int longest = longestLookahead();
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bandBuffers[(size_t) b];
        auto& dry = dryBuffers[(size_t) b];
        dry.setSize (2, n, false, false, true);
        // Taken before the compressor overwrites the band. As the dry signal is the split band, it
        // shares the crossover's phase shift with the wet one.
        dry.makeCopyOf (band, true);

        getCompressor (b).processBlock (band, midi);
        // Every band leaves as late as the longest lookahead; the uncompressed copy too.
        wetDelays[(size_t) b].process (band, n, longest - lookaheadOf (b));
        dryDelays[(size_t) b].process (dry, n, longest);
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        buffer.clear (ch, 0, n);
        for (int b = 0; b < numBands; ++b)
        {
            buffer.addFrom (ch, 0, bandBuffers[(size_t) b], ch, 0, n, mix);
            buffer.addFrom (ch, 0, dryBuffers[(size_t) b], ch, 0, n, 1.0f - mix);
        }
    }
}

void MBandCompressorProcessor::Delay::prepare (int capacity)
{
    ring.setSize (2, juce::jmax (1, capacity));
    ring.clear();
    writePos = 0;
}

// The delayed sample lies d places behind the write position. With size 442, d 240 and writePos 0,
// reading starts at 202 and a run is at most 202 samples long.
void MBandCompressorProcessor::Delay::process (juce::AudioBuffer<float>& block, int n, int delay) noexcept
{
    const int size = ring.getNumSamples();
    const int d = juce::jlimit (0, size - 1, delay);
    // In runs of at most size - d samples a run's writes never reach the places it still
    // reads, so writing the run and then reading it gives what the sample-by-sample order gave.
    for (int start = 0; start < n;)
    {
        const int count = juce::jmin (n - start, size - d);
        const int readPos = writePos - d < 0 ? writePos - d + size : writePos - d;
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = block.getWritePointer (ch) + start;
            auto* r = ring.getWritePointer (ch);
            const int first = juce::jmin (count, size - writePos);
            // The input goes into the ring first, since the read below overwrites it in the block.
            // It is stored at zero delay too, so a later, longer delay finds its history.
            std::copy (x, x + first, r + writePos);
            std::copy (x + first, x + count, r);
            // No delay reads back what was just written: the block already holds it.
            if (d > 0)
            {
                const int firstRead = juce::jmin (count, size - readPos);
                std::copy (r + readPos, r + readPos + firstRead, x);
                std::copy (r, r + count - firstRead, x + firstRead);
            }
        }
        writePos = writePos + count >= size ? writePos + count - size : writePos + count;
        start += count;
    }
}
