#pragma once

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"

#include <array>

/** The multiband compressor ("Multiband Compressor", id 3): the crossover equaliser splits
    the input into the bands below "Freq Lo", between the splits and above "Freq Hi"; each band
    runs through its own compressor and is mixed with its uncompressed self by the crossover's
    "Mix"; the bands are summed.

    The compressors delay their band by their lookahead; the shorter ones are delayed further
    to the longest, which is the effect's latency. Its 24 parameters are aliases of the members'
    own, each with its own identifier.

    Threads: prepare and process on the audio thread.
*/
class MBandCompressorProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 3;
    static constexpr int numBands = 3;
    static constexpr int paramsPerBand = 7;

    enum ParamIndex
    {
        loMixIndex,
        midMixIndex,
        hiMixIndex,
        loThresholdIndex,
        midThresholdIndex = loThresholdIndex + paramsPerBand,
        hiThresholdIndex = midThresholdIndex + paramsPerBand
    };

    MBandCompressorProcessor();
    ~MBandCompressorProcessor() override;

    const juce::String getName() const override { return "Multiband Compressor"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;

    CompressorProcessor& getCompressor (int band) noexcept { return band == 0 ? loCompressor : band == 1 ? midCompressor
                                                                                                         : hiCompressor; }
    MultiBandEQProcessor& getCrossover() noexcept { return crossover; }

protected:
    void parameterValueChanged (int parameterIndex, float newValue) override;

private:
    /** A stereo delay of up to its capacity, run in place. */
    struct Delay
    {
        void prepare (int capacity);
        void process (juce::AudioBuffer<float>& block, int n, int delay) noexcept;

        juce::AudioBuffer<float> ring;
        int writePos = 0;
    };

    int lookaheadOf (int band) const;
    int longestLookahead() const;

    CompressorProcessor hiCompressor, midCompressor, loCompressor;
    MultiBandEQProcessor crossover;
    std::array<juce::AudioBuffer<float>, numBands> bandBuffers, dryBuffers;
    std::array<Delay, numBands> wetDelays, dryDelays;
    juce::OwnedArray<MidiParam> aliases;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorProcessor)
};
