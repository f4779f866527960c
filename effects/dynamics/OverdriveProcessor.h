#pragma once

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/dynamics/OversamplingStage.h"

#include <array>

/** The multi-stage distortion ("Overdrive 5", id 18), starting switched off.

    The block is softly saturated ("Fatten"), four harmonic shapers at four times the rate add
    the second to fifth harmonics ("Dist B" .. "Dist E"), a 5 Hz high-pass takes away the offset
    of the even shapes, and an embedded crossover equaliser and compressor finish it. "Drive"
    and "Post Gain" are the in and out nodes' "Volume". The other controls of the embedded
    stages are aliases of their parameters.

    A shaper's input is held to +-1, where its polynomial is a harmonic of the input; beyond
    it the polynomials grow as the fifth power.

    Threads: prepare and process on the audio thread; a block longer than the prepared size is
    processed in pieces of that size, so process never allocates.
*/
class OverdriveProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 18;
    static constexpr int numStages = 4;
    static constexpr float rampSeconds = 0.005f;
    static constexpr float dcCutHz = 5.0f;

    enum ParamIndex
    {
        enabledIndex,
        mixIndex,
        driveIndex,
        fattenIndex,
        distBIndex,
        distCIndex,
        distDIndex,
        distEIndex,
        loIndex,
        midIndex,
        midHiIndex,
        hiIndex,
        thresholdIndex,
        ratioIndex,
        attackIndex,
        releaseIndex,
        postGainIndex,
        numParams
    };

    OverdriveProcessor();
    ~OverdriveProcessor() override;

    const juce::String getName() const override { return "Overdrive 5"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    /** The Fatten curve with k = 12 x amount: keeps 0 and +-1, slope k + 1 at 0. */
    static float fatten (float x, float k) noexcept;

    CompressorProcessor& getCompressor() noexcept { return compressor; }
    MultiBandEQProcessor& getCrossover() noexcept { return crossover; }

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void setDriveRange();

    OversampledHarmonics harmonics;
    std::array<Smoother, numStages> stageAmountSmoothers;
    Smoother fattenSmoother;
    juce::AudioBuffer<float> workBuffer, stageBuffer, stageSumBuffer;
    juce::AudioBuffer<float> shapedBuffer { OversampledHarmonics::numLanes, 1 };
    int preparedBlockSize = 0;
    CompressorProcessor compressor;
    MultiBandEQProcessor crossover;
    std::array<juce::IIRFilter, 2> dcBlockers;

    MidiParam enabledAlias { "intPlugEnabled", &enabledParam };
    MidiParam mixAlias { "Mix", &mixParam };
    MidiParam drive { "PreGain", &inNode.getVolume() };
    MidiParam fattenAmount { "Fatten", juce::NormalisableRange<float> (0.0f, 1.0f) };
    std::array<MidiParam, numStages> distAmounts { { { "Dist B", juce::NormalisableRange<float> (0.0f, 1.0f) },
                                                     { "Dist C", juce::NormalisableRange<float> (0.0f, 1.0f) },
                                                     { "Dist D", juce::NormalisableRange<float> (0.0f, 1.0f) },
                                                     { "Dist E", juce::NormalisableRange<float> (0.0f, 1.0f) } } };
    MidiParam lo { {}, crossover.getParamIfExists (MultiBandEQProcessor::lowIndex) };
    MidiParam mid { {}, crossover.getParamIfExists (MultiBandEQProcessor::midIndex) };
    MidiParam midHi { {}, crossover.getParamIfExists (MultiBandEQProcessor::midHiIndex) };
    MidiParam hi { {}, crossover.getParamIfExists (MultiBandEQProcessor::hiIndex) };
    MidiParam threshold { {}, compressor.getParamIfExists (CompressorProcessor::thresholdIndex) };
    MidiParam ratio { {}, compressor.getParamIfExists (CompressorProcessor::ratioIndex) };
    MidiParam attack { {}, compressor.getParamIfExists (CompressorProcessor::attackIndex) };
    MidiParam release { {}, compressor.getParamIfExists (CompressorProcessor::releaseIndex) };
    MidiParam postGain { "Gain", &outNode.getVolume() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveProcessor)
};
