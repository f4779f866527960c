#pragma once

#include "core/processor/LevelWindow.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

/** The measuring core of the control-signal analyser.

    It finds the rising crossings of the left channel through its running mean, times them
    to a fraction of a sample and turns each period into a signed speed (measured frequency
    over the reference frequency; the right channel, a quarter period ahead or behind, gives
    the direction). Between measurements the speed ramps over 5 ms and a low-pass smooths it
    into one value per sample. No signal lets the speed decay by 2.5 % every 0.1 s; a signal
    below the gate cuts it by 10 % per counted crossing.

    Threads: prepare runs with processing stopped; process on the audio thread; setType runs
    under the analyser's lock, which process also holds. The filter designs and the window
    length may change from the message thread between two blocks.
*/
class VinylSignalDetector
{
public:
    /** One speed measurement of a block: sample index, speed, RMS of the left window. */
    struct SpeedEvent
    {
        float sampleIndex = 0.0f, speed = 0.0f, level = 0.0f;
    };

    static constexpr int numTypes = 7;
    /** Crossings closer than this keep the last speed, which bounds what noise can measure. */
    static constexpr int minimumCrossingSamples = 5;
    static constexpr double rampSeconds = 0.005;
    static constexpr float snapTolerance = 0.001f;
    static constexpr float gateFactor = 0.9f;
    static constexpr float decayFactor = 0.975f;
    static constexpr double decaySeconds = 0.1;
    static constexpr float stopSpeed = 0.001f;
    static constexpr double preparedWindowMs = 1.7;
    static constexpr double longestWindowMs = 20.0;
    static constexpr double preparedOutputCutoffHz = 10.0;
    /** Larger inputs are clipped to this, so the filters can never overflow. */
    static constexpr float inputLimit = 1000.0f;

    VinylSignalDetector();

    /** The rate and the largest block process will see. */
    void prepare (double sampleRate, int maximumBlockSize);
    int getRate() const noexcept { return rate.load (std::memory_order_relaxed); }

    /** Types 1..7 choose a reference frequency; 0 or any other value switches it off. */
    void setType (int newType);
    int getType() const noexcept { return type.load (std::memory_order_relaxed); }
    float getReferenceFrequency() const noexcept { return referenceFrequency.load (std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    /** The signed reference frequency of a type; 0 for anything but 1..7. */
    static float referenceFrequencyOf (int vinylType) noexcept;

    /** The band filters' width from 0 (widest) to 1; takes effect at the next re-design. */
    void setSharpness (float proportion) noexcept;
    void updateBandFilters();
    /** The output low-pass at "Freq" Hz with a resonance from "BW" (0..100 %). */
    void setOutputFilter (float cutoffHz, float bandwidthPercent);
    float getOutputCutoff() const noexcept { return outputCutoff.load (std::memory_order_relaxed); }

    /** Samples of the level windows, clipped to what prepare sized them for. */
    void setLevelWindowLength (int samples) noexcept;
    int getLevelWindowLength() const noexcept { return levelWindowLength.load (std::memory_order_relaxed); }

    void setGate (float decibels) noexcept { gateDb = decibels; }
    void setInputGain (float decibels) noexcept { inputGainDb = decibels; }
    void setBandFiltering (bool shouldFilter) noexcept { bandFiltering = shouldFilter; }
    void setOutputFiltering (bool shouldFilter) noexcept { outputFiltering = shouldFilter; }

    /** Measures one block of the two channels, filtering them in place. Nothing happens
        (the last output stays) until prepared with a type chosen. */
    void process (float* left, float* right, int numSamples) noexcept;

    const float* getOutput() const noexcept { return output.data(); }
    int getOutputSize() const noexcept { return (int) output.size(); }
    /** The speed of the last measurement or decay step. */
    float getSpeed() const noexcept { return speed; }
    /** The measurements of the last block processed. */
    const std::vector<SpeedEvent>& getEvents() const noexcept { return events; }

private:
    struct SpeedRamp
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int countdown = 0, steps = 0;

        void setTarget (float newTarget) noexcept;
        float next() noexcept;
    };

    /** The mean of the last n samples as a running sum: each sample adds itself and takes
        out the one that leaves. The sum is added up afresh every resumPeriod samples, so
        rounding cannot build up, and reads exactly 0 while only silence is inside. */
    class RunningMean
    {
    public:
        static constexpr int resumPeriod = 128;

        /** Sizes the ring for the longest window (allocates). */
        void prepare (int longest);
        /** An empty window of length samples (clipped to the prepared longest). */
        void reset (int length) noexcept;
        void push (float x) noexcept;
        float getMean() const noexcept { return mean; }

    private:
        std::vector<float> ring;
        int windowLength = 1, position = 0, sinceResum = 0, nonZero = 0;
        double sum = 0.0;
        float mean = 0.0f;
    };

    /** A second-order low-pass in double precision: at a few hertz the framework's float
        filter loses its unity gain (by several percent), which would scale the platter. */
    class OutputLowPass
    {
    public:
        void setLowPass (double sampleRate, double cutoffHz, double q) noexcept;
        void reset() noexcept;
        void process (float* samples, int numSamples) noexcept;

    private:
        juce::SpinLock lock;
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;
    };

    void measure (const float* left, const float* right, int numSamples) noexcept;
    /** The left window takes the samples up to and including index, then publishes. */
    void catchUpLeftWindow (int index) noexcept;
    void renderOutput (int numSamples) noexcept;
    void addEvent (int sampleIndex, float eventSpeed) noexcept;
    static void sanitise (float* samples, int numSamples) noexcept;

    std::vector<float> output;
    std::vector<SpeedEvent> events;
    SpeedRamp ramp;
    float previousLeft = 0.0f, previousRight = 0.0f;
    bool leftAbove = false, rightAbove = false;
    // The means the crossings are tested against, per sample; the windows' RMS is read
    // only at measurements and block ends, so they take their samples in runs.
    RunningMean leftMean, rightMean;
    LevelWindow leftWindow, rightWindow;
    std::vector<float> scaledLeft, scaledRight;
    int leftPushed = 0;
    std::atomic<int> levelWindowLength { LevelWindow::defaultWindowLength };
    int longestWindow = LevelWindow::defaultWindowLength;
    std::atomic<int> rate { 0 };
    float speed = 1.0f;
    float samplesSinceCrossing = 0.0f;
    bool armed = false;
    float gateDb = -30.0f;
    float inputGainDb = 0.0f;
    std::atomic<int> type { 0 };
    std::atomic<float> referenceFrequency { 0.0f };
    bool bandFiltering = true;
    juce::IIRFilter lowPasses[2], highPasses[2];
    std::atomic<float> sharpness { 0.5f };
    bool outputFiltering = true;
    OutputLowPass outputFilter;
    std::atomic<float> outputCutoff { (float) preparedOutputCutoffHz };
    std::atomic<bool> enabled { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VinylSignalDetector)
};
