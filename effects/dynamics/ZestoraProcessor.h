#pragma once

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/GraphicEQProcessor.h"

#include <array>

/** The tone effect ("Zestora", id 41), starting switched off: a 31-band graphic equaliser, an
    optional soft clipper ("Use Limiter") and an optional 8 kHz low-pass ("Filter Mix"), in
    that order, on channels 0 and 1.

    The clipper is tanh(s) / tanh(1) followed by the cubic 1.5 (s - s^3 / 3) on +-1, so +-1
    stays +-1 and small signals rise by 1.5 / tanh(1). The embedded compressor (fast attack,
    automatic release and make-up, soft clip) is prepared, given the play head and saved with
    the effect, but stays out of the signal path: the tone stages are the whole effect.

    Threads: prepare and process on the audio thread; a block longer than the prepared size
    is processed in pieces of that size, so process never allocates.
*/
class ZestoraProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 41;
    static constexpr int numBands = 31;
    static constexpr float lowPassHz = 8000.0f;

    enum ParamIndex
    {
        enabledIndex,
        mixIndex,
        useLimiterIndex,
        qIndex,
        filterMixIndex,
        firstBandIndex
    };

    ZestoraProcessor();
    ~ZestoraProcessor() override;

    const juce::String getName() const override { return "Zestora"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    /** The clipper's second half in place: 1.5 (s - s^3 / 3) with s held to +-1 first, where
        the cubic rises; beyond it the cubic would fold full-scale peaks back down. */
    static void cubicSoftClip (float* samples, int count) noexcept;

    GraphicEQProcessor& getEqualiser() noexcept { return equaliser; }
    CompressorProcessor& getCompressor() noexcept { return compressor; }

private:
    void processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    GraphicEQProcessor equaliser { numBands };
    CompressorProcessor compressor;
    int preparedBlockSize = 0;
    std::array<juce::IIRFilter, 2> lowPassFilters;

    MidiParam enabledAlias { "intPlugEnabled", &enabledParam };
    MidiParam mixAlias { "Mix", &mixParam };
    MidiParam useLimiter { "Use Limiter", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam qAlias { "Q", equaliser.getParamIfExists (GraphicEQProcessor::qIndex) };
    MidiParam filterMix { "Filter Mix", juce::NormalisableRange<float> (0.0f, 1.0f) };
    juce::OwnedArray<MidiParam> bandAliases;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZestoraProcessor)
};
