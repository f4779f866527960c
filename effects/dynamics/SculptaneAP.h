#pragma once

#include "core/processor/InternalPlugin.h"
#include "core/processor/LevelWindow.h"
#include "core/processor/SimpleLimiter.h"
#include "dsp/filters/CrossoverSVF.h"
#include "dsp/filters/FFTProcessor.h"
#include "dsp/filters/LockFreeQueue.h"
#include "parameters/Curve.h"

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <vector>

/** The transfer-curve dynamics effect ("Sculptane", id 19).

    The input is split at "Lo Crossover" and "Hi Crossover" into three bands by fourth-order
    crossovers (the low band passes the upper split's all-pass, so the three sum flat). The
    middle band's level (peak or RMS over 0.1 ms) is followed with attack and release (or an
    automatic release from the crest factor), looked up in two drawn transfer curves (bank A,
    bank B, or a "Morph" blend of their output levels in dB) and turned into a smoothed gain for
    that band. Make-up (manual or automatic) and a peak limiter finish the block.

    Threads: prepare and process on the audio thread. Each bank's gain table is rebuilt on the
    message thread into the table the audio thread is not reading, then published by flipping
    an atomic index; the entries themselves are relaxed atomics, so a reader that still holds
    the old table never races the writer. "bankB" lives in the state tree and is mirrored in an
    atomic flag (setBankB, and on every load). Meter and history values reach the editors
    through lock-free queues. A block longer than the prepared size is processed in pieces.
*/
class SculptaneAP : public InternalPlugin
{
public:
    static constexpr int typeId = 19;
    static constexpr int numBanks = 2;
    static constexpr int tableSize = 1000;
    static constexpr float floorDb = -60.0f;
    static constexpr int maxSavedPoints = 256;
    static constexpr float rampSeconds = 0.02f;

    enum ParamIndex
    {
        enabledIndex,
        mixIndex,
        preGainIndex,
        loCrossoverIndex,
        hiCrossoverIndex,
        morphIndex,
        driveIndex,
        attackIndex,
        releaseIndex,
        smoothIndex,
        postGainIndex,
        autoMakeupIndex,
        autoReleaseIndex,
        usePeakIndex,
        numParams
    };

    SculptaneAP();
    ~SculptaneAP() override;

    const juce::String getName() const override { return "Sculptane"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    /** Message thread: rebuilds bank b's table from its curve (under the curve's lock) and
        publishes it. A bank without points keeps its table. */
    void rebuildGainTable (int bank);
    /** The gain in dB for a linear level with morph m (0 bank A .. 1 bank B). */
    float getGainForLevel (float level, float morph) const noexcept;

    /** Writes "bankB" into the state tree and its mirror for the audio thread. */
    void setBankB (bool useBankB);
    bool isBankB() const noexcept { return bankBFlag.load (std::memory_order_relaxed); }

    /** The most recent release coefficient the detector used (its time, in ms). */
    float getLastReleaseMs() const noexcept { return lastReleaseMs.load (std::memory_order_relaxed); }

    std::array<Curve, numBanks> curves;
    FFTProcessor analyser;
    SimpleLimiter limiter { -6.0f, 100.0f, 10000.0f };
    LockFreeQueue::Ptr inputMeterQueue { new LockFreeQueue() }, outputMeterQueue { new LockFreeQueue() };
    LockFreeQueue::Ptr gainQueue { new LockFreeQueue() };
    LockFreeQueue::Ptr inputLevelQueue { new LockFreeQueue() }, outputLevelQueue { new LockFreeQueue() };
    std::atomic<float> historyLevel { 0.0f };
    std::atomic<float> historyRate { 600.0f };
    std::atomic<bool> bandOnly { false };

    // Kept in the saved state; the processing does not read them.
    bool useMidSideMode = false;
    int midCompBy = 0, sideCompBy = 2;

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using Table = std::unique_ptr<std::atomic<float>[]>;

    void processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool playing);
    void splitBands (int n, int channels) noexcept;
    void setDetectorLength (int window) noexcept;
    /** The window's RMS and peak at each of channel c's n band samples (only those asked for). */
    void readDetector (int c, int n, bool wantRms, bool wantPeak) noexcept;
    void computeGains (int n, int channels, bool playing) noexcept;
    void updateMeters (const juce::AudioBuffer<float>& block, int n, bool playing) noexcept;
    void applyGainStage (Smoother& smoother, float target, juce::AudioBuffer<float>& block, int n) noexcept;
    void tuneSections (float lo, float hi) noexcept;
    float tableValue (int bank, float position) const noexcept;
    void addDefaultPoints (Curve& curve);
    void refreshBankB();
    bool transportIsPlaying() const;

    // The two stages of each split (the second holds its states; both share the first's
    // tuning), then the upper split's all-pass for the low band.
    enum Section
    {
        lowSplit,
        lowSecond,
        highSplit,
        highSecond,
        lowAllPass,
        numSections
    };
    using Sections = std::array<CrossoverSVF, numSections>;
    using SplitStates = std::array<CrossoverSVF::State, numSections>;
    /** One channel's sample through the splits: the middle band and the other two summed. */
    static void splitSample (const Sections& tuning, float x, SplitStates& states, float& band, float& outside) noexcept;
    Sections crossoverSections;
    // The split points the sections were last tuned for; not a number until the first tuning.
    float tunedLo = std::numeric_limits<float>::quiet_NaN(), tunedHi = std::numeric_limits<float>::quiet_NaN();
    Smoother loSmoother, hiSmoother, preGainSmoother, driveSmoother, makeupSmoother;

    std::array<std::array<Table, 2>, numBanks> gainTables;
    std::array<std::atomic<int>, numBanks> liveTable { { 0, 0 } };
    std::atomic<bool> bankBFlag { false };

    // The detector's window is a few samples long: each channel keeps the samples before the
    // block that its first readings still reach, and the readings are worked out a block at a
    // time into the level buffers.
    static constexpr int longestDetectorWindow = 64;
    std::array<std::array<float, longestDetectorWindow - 1>, 2> detectorHistory {};
    int detectorLength = longestDetectorWindow;
    std::vector<float> detectorLine, rmsLevels, peakLevels;
    std::array<float, 2> envelopes { 0.0f, 0.0f };
    std::array<float, 2> smoothedGains { 0.0f, 0.0f };
    std::array<std::vector<float>, 2> gainBuffers;
    std::array<float, 2> inputRms { 0.0f, 0.0f };
    juce::AudioBuffer<float> bandBuffer, inputCopy, outsideBands;
    LevelWindow inputMeterWindow, outputMeterWindow;
    int historyCounter = 0, meterCounter = 0;
    int preparedBlockSize = 0;
    std::atomic<float> lastReleaseMs { 0.0f };

    MidiParam enabledAlias { "intPlugEnabled", &enabledParam };
    MidiParam mixAlias { "Mix", &mixParam };
    MidiParam preGain { "PreGain", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam loCrossover;
    MidiParam hiCrossover;
    MidiParam morph { "Morph", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam drive { "Drive", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam attack { "Attack", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam release { "Release", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam smooth { "Smooth", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam postGain { "PostGain", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam autoMakeup { "AutoMakeup", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam autoRelease { "AutoRelease", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam usePeak { "Use Peak", juce::NormalisableRange<float> (0.0f, 1.0f) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SculptaneAP)
};
