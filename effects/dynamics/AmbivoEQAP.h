#pragma once

#include "core/processor/InternalPlugin.h"
#include "core/processor/SimpleLimiter.h"
#include "dsp/filters/CreativeFilter.h"
#include "dsp/filters/FFTProcessor.h"

/** The ten-band stereo parametric equaliser ("Ambivo EQ", id 6).

    Each band is a full filter holder running any model in any mode, on the left channel, the
    right one or both. Behind the bands come a ramped "Post Gain" and the effect's own limiter.
    Three analysers see the input, the output and the pair for the difference view, and the
    editor asks for per-band and combined response curves on the shared mel axis.

    The compressor embeds one as the equaliser of its detector signal; as a detector stage
    (setDetectorStage) it skips the output gain and the limiter, which would otherwise move the
    compressor's thresholds and fade its first block.

    Threads: prepare and process on the audio thread; the constructor, the relabelling, the
    state hooks and computeResponseCurves on the message thread or the loader. Model changes
    cross through each band's pending-type flag.
*/
class AmbivoEQAP : public InternalPlugin
{
public:
    static constexpr int typeId = 6;
    static constexpr int numBands = 10;
    static constexpr int paramsPerBand = 4;
    static constexpr int firstBandParam = 2;
    static constexpr int minResponsePoints = 250;
    static constexpr int maxResponsePoints = 1000;

    AmbivoEQAP();
    ~AmbivoEQAP() override;

    const juce::String getName() const override { return "Ambivo EQ"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;
    void loadParameterRanges (juce::ValueTree session) override;

    /** Relabels a band's four parameters from its current model and mode. */
    void refreshBandParameters (int band);
    /** Switches a band's model; with resetValues, parameters whose meaning changes take the
        model's defaults. */
    void setBandType (int band, int type, bool resetValues);
    void setBandFilterMode (int band, int mode);

    /** Message thread: brings the curves up to date for n points (clamped to 250..1000). */
    void computeResponseCurves (int numPoints);
    /** A band's response path, or the combined one for -1. */
    juce::Path getResponsePath (int band) const;

    /** Embedded in a detector path: no output gain, no limiter. Set before the first block. */
    void setDetectorStage (bool isDetector) noexcept { detectorStage = isDetector; }

    CreativeFilter& getBand (int band) { return *bands[band]; }
    MidiParam& getBandParam (int band, int k) { return *bandParams[band * paramsPerBand + k]; }
    MidiParam& getPostGainParam() noexcept { return postGain; }
    SimpleLimiter& getOwnLimiter() noexcept { return eqLimiter; }
    FFTProcessor& getInputAnalyser() noexcept { return inputAnalyser; }
    FFTProcessor& getOutputAnalyser() noexcept { return outputAnalyser; }
    FFTProcessor& getMatchAnalyser() noexcept { return matchAnalyser; }
    const juce::Array<double>& getResponseFrequencies() const noexcept { return responseFrequencies; }
    const juce::Array<double>& getCombinedMagnitudes() const noexcept { return combinedMagnitudes; }

    /** Message thread: makes a band the one under edit (-1 for none). A band not in use is
        turned on at 1000 Hz, through its frequency parameter so that sound, node and saved
        state agree. A change message follows. */
    void selectBand (int band);

    /** The band the editor works on, -1 for none; kept here so that it outlives the editor. */
    int selectedBand = 0;

    static constexpr float newBandFrequency = 1000.0f;

    static constexpr float postGainRange = 12.0f;

private:
    void relabel (MidiParam& param, const FilterParameterInfo& info);
    void passValuesToBand (int band, bool snap);
    void applyPostGain (juce::AudioBuffer<float>& buffer);

    juce::OwnedArray<CreativeFilter> bands;
    SimpleLimiter eqLimiter { -6.0f, 100.0f, 10000.0f };
    FFTProcessor inputAnalyser, outputAnalyser, matchAnalyser;
    juce::AudioBuffer<float> dryCopy;
    juce::Array<double> responseFrequencies;
    juce::Array<double> combinedMagnitudes;
    juce::Path combinedPath;
    juce::dsp::ProcessSpec processSpec { 44100.0, 512, 2 };
    float previousPostGain = 0.0f;
    juce::uint32 lastRouting = 0xffffffffu; // the bands in use and their channels, as summed last
    bool detectorStage = false;

    MidiParam mixAlias { "Mix", &mixParam };
    MidiParam postGain { "Post Gain", juce::NormalisableRange<float> (0.0f, 1.0f) };
    juce::OwnedArray<MidiParam> bandParams;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmbivoEQAP)
};
