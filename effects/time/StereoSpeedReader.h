#pragma once

#include <juce_dsp/juce_dsp.h>

#include <limits>

/** Reads every channel (at most two) of a buffer at a variable, signed speed and adds the
    interpolated result into a destination, with a first-order low-pass per channel.

    The path follows the speed of the current design: above 1.0001 every source sample
    crossed is low-passed before interpolating, otherwise the interpolated output is. The
    design only follows the speed when it moves by 0.005 or more. The coefficients are
    computed into the filters' own set, so a speed change allocates nothing. Audio thread only.
*/
class StereoSpeedReader
{
public:
    StereoSpeedReader();

    /** Clears the fraction; at a rate other than 0 also designs for speed 1 and resets. */
    void prepare (double sampleRate, int blockSize);

    /** Redesigns the low-passes for a speed magnitude other than the current one. */
    void setSpeed (float speedMagnitude);

    /** Adds one sample per speed into each destination channel, starting at the start
        position; returns the final position (start plus the sum of the speeds). */
    float process (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                   const float* speeds, int numSpeeds, float start);

    void reset();

    void setAntiAliasing (bool shouldFilter) noexcept { antiAlias = shouldFilter; }
    bool isAntiAliasing() const noexcept { return antiAlias; }
    float getAntiAliasSpeed() const noexcept { return antiAliasSpeed; }

    static constexpr int maxChannels = 2;
    static constexpr float fastPathSpeed = 1.0001f;
    static constexpr float redesignStep = 0.005f;
    static constexpr float slowestDesignSpeed = 0.01f;

private:
    /** One channel's interpolation points and its first-order low-pass state; a block works
        on a copy, so the samples it writes cannot alias it. */
    struct Lane
    {
        float previous = 0.0f, next = 0.0f, state = 0.0f;
    };

    // The first-order section's coefficients, as the framework's IIR filter names them.
    struct Design
    {
        float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;
    };

    static float filter (Lane& lane, const Design& d, float x) noexcept
    {
        const auto y = d.b0 * x + lane.state;
        lane.state = d.b1 * x - d.a1 * y;
        juce::dsp::util::snapToZero (lane.state);
        return y;
    }

    void feed (Lane* lanes, const float* const* sources, int channels, int length, int from, int to, bool forward, bool inclusive) noexcept;

    float antiAliasSpeed = 1.0f;
    float sampleRate = 0.0f;
    bool antiAlias = true;
    static constexpr int noIndex = std::numeric_limits<int>::min();
    int fedIndex = 0;
    int lastFed = noIndex; // the source index the next points came from
    Lane lanes[maxChannels];
    Design design;
};
