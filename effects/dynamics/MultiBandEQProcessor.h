#pragma once

#include "core/processor/InternalPlugin.h"
#include "dsp/filters/CrossoverSVF.h"
#include "dsp/filters/FFTProcessor.h"

#include <array>
#include <limits>

/** The crossover equaliser ("MultiBand EQ", id 5): four bands Low, Mid, Mid Hi and Hi split by
    fourth-order Linkwitz-Riley crossovers at "Freq Lo", their geometric middle and "Freq Hi",
    each band scaled by its gain, then summed. Each half passes the other half's split as an
    all-pass, so that with every gain at 0 dB the sum is flat.

    Other effects embed it by value and drive it through the base processor operations; the
    multiband compressor also takes its three-way split (splitThreeWays).

    Threads: prepare and process on the audio thread; parameters are read with their plain
    getters.
*/
class MultiBandEQProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 5;

    enum ParamIndex
    {
        mixIndex,
        lowIndex,
        midIndex,
        midHiIndex,
        hiIndex,
        freqLoIndex,
        freqHiIndex
    };

    static constexpr int numBands = 4;
    static constexpr float minGainDb = -80.0f;
    static constexpr float maxGainDb = 6.0f;
    static constexpr float rampSeconds = 0.02f;

    MultiBandEQProcessor();
    ~MultiBandEQProcessor() override;

    const juce::String getName() const override { return "MultiBand EQ"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;

    struct SplitPoints
    {
        float lo, mid, hi;
    };
    /** The split points from "Freq Lo" and "Freq Hi" with their clamps. */
    static SplitPoints splitPointsFor (float freqLo, float freqHi) noexcept;

    /** Audio thread: splits channels 0 and 1 of input into the band below "Freq Lo", the one
        between the split points and the one above "Freq Hi" (band gains applied), n samples. */
    void splitThreeWays (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& low,
                         juce::AudioBuffer<float>& middle, juce::AudioBuffer<float>& high, int n);

    // The middle, lower and upper splits of two stages each (the first stage tuned, the second
    // taking its tuning), then the all-pass sections that bring the low half to the upper
    // split's phase and the high half to the lower's.
    enum Section
    {
        middleSplit,
        middleSecond,
        lowerSplit,
        lowerSecond,
        upperSplit,
        upperSecond,
        lowHalfAllPass,
        highHalfAllPass,
        numSections
    };
    const CrossoverSVF& getSection (int index) const noexcept { return sections[(size_t) index]; }
    FFTProcessor& getAnalyser() noexcept { return analyser; }

private:
    template <typename T>
    struct BandsOf
    {
        T low, mid, midHigh, high;
    };
    using Bands = BandsOf<float>;
    using Sections = std::array<CrossoverSVF, numSections>;
    using States = std::array<CrossoverSVF::State, numSections>;
    using Gains = std::array<float, numBands>;

    void takeTargets();
    void retune (const SplitPoints& points) noexcept;
    /** Tunes the sections for these split frequencies unless they already are. */
    void tuneFor (float lo, float hi) noexcept;
    bool isGliding() const noexcept;
    States statesOf (int c) const noexcept;
    void keepStates (int c, const States& st) noexcept;
    /** Advances the smoothers one sample and runs the band tree on both channels. */
    void stepSample (float left, float right, Bands& outLeft, Bands& outRight) noexcept;
    /** The tree on a float with the sections, or on a register of both channels with their
        steppers (see CrossoverStep). */
    template <typename Steps, typename T, typename StatesOfT, typename GainsOfT>
    static BandsOf<T> runTree (const Steps& s, T x, StatesOfT& st, const GainsOfT& gains) noexcept;
    /** The resting loop of runBlock with both channels in the lanes of one register. */
    template <typename Out>
    void runPairAtRest (const float* const* in, int from, int n, const Gains& gains, Out&& out) noexcept;
    /** Runs channels 0 and 1 of in through the tree for n samples, handing each sample's bands
        to out (channel, index, bands). */
    template <typename Out>
    void runBlock (const float* const* in, int n, Out&& out) noexcept;

    Sections sections;
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, numBands> bandGainSmoothers;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> freqLoSmoother { 200.0f }, freqHiSmoother { 8000.0f };
    // The split frequencies the sections were last tuned for (not a number: tune again).
    float tunedLo = std::numeric_limits<float>::quiet_NaN(), tunedHi = std::numeric_limits<float>::quiet_NaN();
    FFTProcessor analyser;

    MidiParam mixAlias { "Mix", &mixParam };
    MidiParam low { "Low", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam mid { "Mid", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam midHi { "Mid Hi", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam hi { "Hi", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam freqLo;
    MidiParam freqHi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQProcessor)
};
