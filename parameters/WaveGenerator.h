#pragma once

#include "parameters/WavetableManager.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cmath>
#include <memory>

/** The oscillator of the LFO modulator and the LFO processor.

    It holds the wave settings, fetches the band-limited grid of its wave type from the
    process-wide WavetableManager and turns a phase angle into one sample; its users advance
    the phase themselves. Without a grid (or before it is rendered) it renders the plain shape.

    Threads: the settings are atomics, written on the message thread (parameter changes,
    loading) and by the LFO modulator once per block on the audio thread. getWavetable and
    renderSample are the audio thread's: no lock, no allocation. refreshWavetable, getSample,
    loadState and saveState belong to the message thread (or a loader).
*/
class WaveGenerator : public juce::ChangeBroadcaster
{
public:
    enum WaveType
    {
        sine = 0,
        fallingRamp = 1,
        risingRamp = 2,
        triangle = 3,
        square = 4,
        random = 5
    };

    static constexpr float defaultOvertoneDepth = 50.0f;
    /** Loaded tone offsets are kept within this many semitones either way. */
    static constexpr float maxToneOffset = 48.0f;

    explicit WaveGenerator (std::shared_ptr<WavetableManager> wavetables = WavetableManager::getInstance());
    ~WaveGenerator() override;

    /** Stores the rate and lets the smoothers jump to their targets. The grid of the wave
        type is rendered here (not on the audio thread) when none is published yet. */
    void prepare (float newSampleRate);
    /** Radians per sample; the increment is that times the rate smoother's current value. */
    void setFrequency (float radiansPerSample) noexcept;

    /** Message thread: asks for the grid of the wave type and tells the editor. */
    void refreshWavetable();
    /** Audio thread: the grid of the wave type, fetched again when the type changed or when
        the manager has published the grid that the default sine stood in for. */
    const std::shared_ptr<WavetableGrid>& getWavetable() noexcept;

    /** One sample of the wave at an angle in radians (Catmull-Rom lookup into the grid). */
    float renderSample (const WavetableGrid* grid, float angle, float pitchRatio) const noexcept;

    /** The row, wave type and skew that renderSample picks, taken once: a block's samples
        then cost only the lookup. Valid while the grid is and until the settings change. */
    struct Lookup
    {
        /** The same sample as renderSample at this angle. */
        float operator() (float angle) const noexcept;
        /** True when the row is read straight, with no skew and no plain shape: inRange then
            gives what operator() does. */
        bool readsRowStraight() const noexcept { return row != nullptr && (warp == 0.0f || ! warpsLookup); }
        /** operator() for an angle known to be within 0..2 pi (2 pi rounded to float included,
            which reads as 0 does), on a lookup that reads its row straight: the steady block's
            sample, without the checks. */
        float inRange (float angle) const noexcept { return interpolate (angle); }
        /** inRange for each of n angles, written to out (which may be the angles themselves):
            the same samples, worked out in passes over short runs so the divisions and the
            curves of many angles overlap instead of each waiting on its own lookup. */
        void inRange (const float* angles, float* out, int n) const noexcept;

        const float* row = nullptr; // none: the plain shape of waveType
        int size = 0;
        float sizeAsFloat = 0.0f; // size, converted once
        unsigned straightReads = 0; // the indices 1..size - 3, whose four samples need no wrap
        int waveType = sine;
        float warp = 0.0f;
        bool warpsLookup = true;

    private:
        float interpolate (float phase) const noexcept;
        float position (float phase) const noexcept { return phase / juce::MathConstants<float>::twoPi * sizeAsFloat; }
        void fetch (int whole, float& s0, float& s1, float& s2, float& s3) const noexcept;
        static float curve (float t, float s0, float s1, float s2, float s3) noexcept;
    };
    Lookup makeLookup (const WavetableGrid* grid, float pitchRatio) const noexcept;
    /** Message thread: one sample from the manager's current grid of the wave type. */
    float getSample (float angle, float pitchRatio) const;

    void saveState (juce::ValueTree tree) const;
    void loadState (juce::ValueTree tree);

    //==============================================================================
    /** Message thread: a new wave type, with its grid requested. */
    void setWaveType (int newType);
    int getWaveType() const noexcept { return waveType.load (std::memory_order_relaxed); }
    void setSkew (float newSkew) noexcept { skew.store (newSkew, std::memory_order_relaxed); }
    float getSkew() const noexcept { return skew.load (std::memory_order_relaxed); }
    void setOvertoneDepth (float depth) noexcept { blepOvertoneDepth.store (depth, std::memory_order_relaxed); }
    float getOvertoneDepth() const noexcept { return blepOvertoneDepth.load (std::memory_order_relaxed); }
    void setToneOffset (float semitones) noexcept;
    float getToneOffset() const noexcept { return toneOffset.load (std::memory_order_relaxed); }
    float getToneRatio() const noexcept { return toneRatio.load (std::memory_order_relaxed); }
    void setVolume (float v) noexcept { volume.store (v, std::memory_order_relaxed); }
    float getVolume() const noexcept { return volume.load (std::memory_order_relaxed); }
    void setPan (float p) noexcept { pan.store (p, std::memory_order_relaxed); }
    float getPan() const noexcept { return pan.load (std::memory_order_relaxed); }
    void setStereo (bool s) noexcept { stereo.store (s, std::memory_order_relaxed); }
    bool isStereo() const noexcept { return stereo.load (std::memory_order_relaxed); }
    void setPhaseOffset (float radians) noexcept { phaseOffset.store (radians, std::memory_order_relaxed); }
    float getPhaseOffset() const noexcept { return phaseOffset.load (std::memory_order_relaxed); }
    void setDisplayPhase (float radians) noexcept { displayPhase.store (radians, std::memory_order_relaxed); }
    float getDisplayPhase() const noexcept { return displayPhase.load (std::memory_order_relaxed); }
    float getFrequency() const noexcept { return frequency.load (std::memory_order_relaxed); }
    float getPhaseIncrement() const noexcept { return phaseIncrement.load (std::memory_order_relaxed); }
    float getSampleRate() const noexcept { return sampleRate; }

    /** The smoothed phase target in radians; the smoother itself belongs to the processing thread. */
    void setPhaseTarget (float radians) noexcept { phaseTarget.store (radians, std::memory_order_relaxed); }
    float getPhaseTarget() const noexcept { return phaseTarget.load (std::memory_order_relaxed); }
    /** Processing thread: the next value of the phase smoother, heading for the target. */
    float getNextSmoothedPhase() noexcept;
    juce::SmoothedValue<float>& getRateSmoother() noexcept { return rateSmoother; }

    /** wrapPhase without the division for the angles a block's loop meets, within -2 pi..4 pi:
        one step of 2 pi is exact there, as the remainder is. */
    template <typename FloatType>
    static FloatType wrapNearPhase (FloatType radians) noexcept
    {
        constexpr auto twoPi = juce::MathConstants<FloatType>::twoPi;
        if (radians >= 0 && radians < twoPi)
            return radians;
        if (radians >= twoPi && radians < 2 * twoPi)
            return radians - twoPi;
        if (radians < 0 && radians >= -twoPi)
            return radians + twoPi;
        return wrapPhase (radians);
    }

    /** An angle brought into 0..2 pi; one that is not finite becomes 0. */
    template <typename FloatType>
    static FloatType wrapPhase (FloatType radians) noexcept
    {
        constexpr auto twoPi = juce::MathConstants<FloatType>::twoPi;
        // Most angles are in range already, where the remainder is the angle itself.
        if (radians >= 0 && radians < twoPi)
            return radians;
        if (! std::isfinite (radians))
            return 0;
        radians = std::fmod (radians, twoPi);
        return radians < 0 ? radians + twoPi : radians;
    }

private:
    static float fallbackShape (int type, float angle) noexcept;

    std::shared_ptr<WavetableManager> manager;
    std::shared_ptr<WavetableGrid> currentGrid;
    int currentGridType = -1;
    bool currentGridIsStandIn = false;

    std::atomic<float> blepOvertoneDepth { defaultOvertoneDepth };
    std::atomic<float> skew { 0.0f };
    std::atomic<float> toneOffset { 0.0f };
    std::atomic<float> phaseOffset { 0.0f };
    std::atomic<int> waveType { sine };
    std::atomic<float> frequency { 0.0f };
    std::atomic<float> toneRatio { 1.0f };
    std::atomic<float> displayPhase { 0.0f };
    juce::SmoothedValue<float> rateSmoother { 1.0f };
    std::atomic<float> phaseIncrement { 0.1f };
    float sampleRate = 44100.0f;
    std::atomic<float> volume { 1.0f };
    std::atomic<float> pan { 0.5f };
    std::atomic<float> phaseTarget { 0.0f };
    juce::SmoothedValue<float> phaseSmoother { 0.0f };
    std::atomic<bool> stereo { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenerator)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenerator)
};

inline float WaveGenerator::Lookup::operator() (float angle) const noexcept
{
    const auto rawAngle = std::isfinite (angle) ? angle : 0.0f;
    const auto warped = warp != 0.0f ? rawAngle + warp * std::cos (rawAngle) : rawAngle;
    if (row == nullptr)
        return fallbackShape (waveType, wrapPhase (warped));
    return interpolate (wrapPhase (warpsLookup ? warped : rawAngle));
}

inline void WaveGenerator::Lookup::fetch (int whole, float& s0, float& s1, float& s2, float& s3) const noexcept
{
    if ((unsigned) (whole - 1) < straightReads)
    {
        const auto* r = row + whole;
        s0 = r[-1];
        s1 = r[0];
        s2 = r[1];
        s3 = r[2];
        return;
    }

    // The row's wrap-around: a division only for the few indices past its end.
    const auto n = size;
    const auto wrap = [n] (int k)
    { return (unsigned) k < (unsigned) n ? k : k % n; };
    const auto i = wrap (whole);
    s0 = row[wrap (i + n - 1)];
    s1 = row[i];
    s2 = row[wrap (i + 1)];
    s3 = row[wrap (i + 2)];
}

inline float WaveGenerator::Lookup::curve (float t, float s0, float s1, float s2, float s3) noexcept
{
    // Term by term, as the recordings were made: the delay lines that the LFO sweeps turn
    // even a rounding of its samples into a change of their sound.
    return s1 + t * (s2 - s0) * 0.5f
           + t * t * (s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3)
           + t * t * t * (1.5f * s1 - 0.5f * s0 - 1.5f * s2 + 0.5f * s3);
}

inline float WaveGenerator::Lookup::interpolate (float p) const noexcept
{
    const auto x = position (p);
    // x is not negative: its truncation is its floor.
    const auto whole = (int) x;
    const auto t = x - (float) whole;
    float s0, s1, s2, s3;
    fetch (whole, s0, s1, s2, s3);
    return curve (t, s0, s1, s2, s3);
}

inline void WaveGenerator::Lookup::inRange (const float* angles, float* out, int n) const noexcept
{
    constexpr int run = 64;
    for (int start = 0; start < n; start += run)
    {
        const auto m = juce::jmin (run, n - start);
        int whole[run];
        float t[run], s0[run], s1[run], s2[run], s3[run];
        // Positions first (a loop of divisions without a lookup between them), then the
        // table reads, then the curves.
        for (int i = 0; i < m; ++i)
        {
            const auto x = position (angles[start + i]);
            whole[i] = (int) x;
            t[i] = x - (float) whole[i];
        }
        for (int i = 0; i < m; ++i)
            fetch (whole[i], s0[i], s1[i], s2[i], s3[i]);
        for (int i = 0; i < m; ++i)
            out[start + i] = curve (t[i], s0[i], s1[i], s2[i], s3[i]);
    }
}
