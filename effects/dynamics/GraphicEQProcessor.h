#pragma once

#include "core/processor/InternalPlugin.h"
#include "dsp/filters/FFTProcessor.h"

#include <atomic>
#include <memory>
#include <vector>

/** The graphic equaliser ("Graphic Equalizer", id 42) with a number of bands fixed at
    construction, their edges placed along the shared mel axis.

    Band k covers f(k-1) .. f(k). Each band is a band-pass at the band's geometric middle, and
    the output is the input plus every band scaled by (gain - 1): with every gain at 0 dB the
    output is the input itself, a band at -100 dB cancels its middle, and a band at unity costs
    nothing.

    Threads: process on the audio thread. A "Q" change designs new coefficients on the message
    thread and hands them over under a spin lock that the audio thread only tries: a block that
    finds it held keeps its filters and takes the design at the next block, so the audio thread
    never waits and never frees a design. prepare designs in place.
*/
class GraphicEQProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 42;
    static constexpr int qIndex = 1;
    static constexpr int firstBandIndex = 2;
    static constexpr float silentDb = -100.0f;
    static constexpr float rampSeconds = 0.01f;

    explicit GraphicEQProcessor (int numBands);
    ~GraphicEQProcessor() override;

    const juce::String getName() const override { return "Graphic Equalizer"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    /** A load sets "Q" without a host notification: the bands are designed for it here. */
    void loadExtraState (juce::ValueTree tree) override;

    int getNumBands() const noexcept { return numBands; }
    /** The upper edge of band k on the mel axis; the last band's is 20000 Hz. */
    float getBandEdge (int band) const noexcept { return edges[(size_t) band]; }
    /** The band-pass frequency of band k, before the limit of 0.45 x rate. */
    float getBandCentre (int band) const noexcept;
    /** Message thread or the loader (or inside prepare): designs every band for the current
        "Q" and rate. */
    void rebuildFilters();
    int getRebuildCount() const noexcept { return rebuildCount.load(); }
    FFTProcessor& getAnalyser() noexcept { return analyser; }

protected:
    void parameterValueChanged (int parameterIndex, float newValue) override;

private:
    struct Design
    {
        std::vector<std::array<float, 5>> coefficients; // b0 b1 b2 a1 a2 per band
    };
    struct Band
    {
        std::array<juce::dsp::IIR::Filter<float>, 2> filters;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain { 1.0f };
    };

    std::unique_ptr<Design> design() const;
    void apply (const Design& d);
    void takeStagedDesign() noexcept;

    const int numBands;
    std::vector<float> edges;
    std::atomic<int> designRate { 44100 };
    std::atomic<int> rebuildCount { 0 };
    juce::SpinLock stagedLock;
    Design staged; // guarded by stagedLock
    bool stagedFresh = false; // guarded by stagedLock
    juce::OwnedArray<Band> bands;
    juce::AudioBuffer<float> sumBlock, workBlock;
    FFTProcessor analyser;

    MidiParam mixAlias;
    MidiParam q { "Q", juce::NormalisableRange<float> (0.0f, 1.0f) };
    juce::OwnedArray<MidiParam> bandParams;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQProcessor)
};
