#pragma once

#include "core/processor/InternalPlugin.h"
#include "core/processor/LevelWindow.h"
#include "dsp/filters/LockFreeQueue.h"
#include "effects/dynamics/AmbivoEQAP.h"

#include <array>
#include <atomic>
#include <vector>

/** The compressor ("Compressor", id 40), and the dynamics stage other effects embed by value.

    Four gain laws (compression and expansion, each downward or upward) with a soft knee, peak
    or RMS detection over a millisecond, attack and release with an automatic release, a
    lookahead of up to 10 ms through a half-second ring, stereo link, mid/side with either
    detector on either signal, a sidechain on channels 2 and 3 of a four-channel block, an
    equaliser in the detector path, input gain, output or automatic make-up gain, an audition
    switch, and level queues for the editor.

    Threads: prepare and process on the audio thread. The editor's switches (mode, mid/side
    routing, audition, meter rate) are relaxed atomics written on the message thread; the
    queues have the audio thread as their one writer. getGainReductionForLevel runs on the
    message thread and only reads parameters and the mode.
*/
class CompressorProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 40;

    enum ParamIndex
    {
        enabledIndex,
        mixIndex,
        preGainIndex,
        thresholdIndex,
        ratioIndex,
        attackIndex,
        releaseIndex,
        kneeIndex,
        lookaheadIndex,
        postGainIndex,
        autoMakeupIndex,
        sidechainIndex,
        midSideModeIndex,
        stereoLinkIndex,
        autoReleaseIndex,
        usePeakIndex,
        softClipIndex,
        saturationIndex,
        tanhSaturationIndex,
        enableEqIndex,
        numParams
    };

    enum Mode
    {
        compressDown,
        compressUp,
        expandDown,
        expandUp
    };

    CompressorProcessor();
    ~CompressorProcessor() override;

    const juce::String getName() const override { return "Compressor"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    /** The UI's transfer curve view of this compressor (owned by the caller); none without
        the UI. */
    juce::Component* createTransferCurve();
    static constexpr const char* transferCurvePart = "transferCurve";
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    void setCompressorMode (int mode) noexcept { compressorMode.store (mode, std::memory_order_relaxed); }
    int getCompressorMode() const noexcept { return compressorMode.load (std::memory_order_relaxed); }

    /** The gain change in dB at level x (dB) for the current mode: positive lowers the level.
        w is the knee width in dB, a and b the knee's end values (see kneeEnds). */
    float computeGainReduction (float x, float t, float r, float w, float a, float b) const noexcept;
    /** The law's change at a linear level with the current threshold, ratio and knee. */
    float getGainReductionForLevel (float linearLevel) const noexcept;
    /** Fills the per-sample gains of the block from the detector signal (audio thread). */
    void computeDetectorGains (const juce::AudioBuffer<float>& detector);

    const std::vector<float>& getDetectorGains (int channel) const noexcept { return detectorGains[(size_t) channel]; }
    float getEnvelope (int channel) const noexcept { return envelope[(size_t) channel]; }
    float getGainMeter() const noexcept { return gainMeter; }
    AmbivoEQAP& getDetectorEQ() noexcept { return detectorEQ; }
    int getLookaheadRingLength() const noexcept { return lookaheadRing.getNumSamples(); }

    // Written by the editor on the message thread, read by the audio thread once per block.
    std::atomic<int> midCompBy { 0 }, sideCompBy { 2 };
    std::atomic<bool> useMidSideMode { false }, auditionDetector { false };
    std::atomic<float> meterRate { 100.0f };
    /** The output shaper's activity, 0..1, for the editor's LED. */
    std::atomic<float> shaperLevel { 0.0f };

    LockFreeQueue::Ptr inputHistoryQueue { new LockFreeQueue() }, outputHistoryQueue { new LockFreeQueue() };
    LockFreeQueue::Ptr inputLevelQueue { new LockFreeQueue() }, outputLevelQueue { new LockFreeQueue() };
    LockFreeQueue::Ptr gainHistoryQueue { new LockFreeQueue() };

    static constexpr double lookaheadRingSeconds = 0.5;
    static constexpr float makeupRampSeconds = 0.2f;

protected:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void handleAsyncUpdate() override;

private:
    struct Knee
    {
        float w = 0.0f, a = 0.0f, b = 0.0f;
    };
    Knee kneeFor (float t, float r, float kneeAmount) const noexcept;
    int lookaheadSamples (double sampleRate) const noexcept;
    void reportLatency (double sampleRate);
    void buildDetectorSignal (const juce::AudioBuffer<float>& buffer, int firstChannel, int numSamples);
    void applyDetectorGains (juce::AudioBuffer<float>& buffer, int numSamples);
    void updateMeters (const juce::AudioBuffer<float>& buffer, int numSamples, bool playing);
    void applyOutputGain (juce::AudioBuffer<float>& buffer, int firstChannel, int numSamples);
    struct MeterSteps
    {
        float z;
        int m;
    };
    MeterSteps gainMeterSteps (double sampleRate) const noexcept;
    void pushGainMeters (const float* gains, int count, MeterSteps steps, bool playing) noexcept;
    bool transportIsPlaying() const;

    std::atomic<int> compressorMode { compressDown };
    static constexpr int noPendingLatency = -1;
    std::atomic<int> pendingLatency { noPendingLatency };

    AmbivoEQAP detectorEQ;
    juce::AudioBuffer<float> lookaheadRing { 2, 441 };
    int lookaheadWritePos = 0;
    juce::AudioBuffer<float> detectorBuffer, delayedInput, midSideBuffer;
    float inputRms = 0.0f;

    // The detector reads the RMS and peak of the last millisecond at the end of each chunk of
    // the block: each channel keeps the samples before the block that its first window reaches.
    void setDetectorWindowLength (int length);
    std::array<std::vector<float>, 2> detectorHistory;
    std::vector<float> detectorLine;
    std::vector<float> detectorEnvelopes; // the block's envelope values, for the law
    int detectorWindowLength = 0;
    std::array<std::vector<float>, 2> detectorGains;
    std::array<float, 2> envelope { 0.0f, 0.0f };
    float gainMeter = 0.0f;
    int detectorMeterCounter = 0;

    std::array<LevelWindow, 2> meterWindows;
    int meterCounter = 0;
    static constexpr int meterScratchSize = 256;
    std::array<std::array<float, meterScratchSize>, 2> meterScratch {};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGainSmoother { 0.0f };

    MidiParam enabledAlias { "intPlugEnabled", &enabledParam };
    MidiParam mixAlias { "Mix", &mixParam };
    MidiParam preGain { "PreGain", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam threshold { "Threshold", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam ratio { "Ratio", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam attack { "Attack", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam release { "Release", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam knee { "Knee", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam lookahead { "Lookahead", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam postGain { "PostGain", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam autoMakeup { "AutoMakeup", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam sidechain { "Sidechain", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam midSideMode { "Mid Side Mode", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam stereoLink { "Stereo Link", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam autoRelease { "AutoRelease", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam usePeak { "Use Peak", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam softClip { "Soft Clip", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam saturation { "Saturation", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam tanhSaturation { "TanH Saturation", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam enableEq { "Enable EQ", &detectorEQ.getEnabledParam() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorProcessor)
};
