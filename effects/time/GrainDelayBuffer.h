#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

/** A two-channel overlap-add ring of short, linearly fading copies of audio (grains) that
    play on top of a live signal, which passes through a gain in dB.

    A grain is written into the ring from its read position on, so it sounds from the next
    processed sample; processing adds the ring into the block and clears what it read. The
    live gain can jump down and rise back to 0 dB over one maximum grain length. Sized only
    by setMaxLength (the owner's prepare); audio thread only.
*/
class GrainDelayBuffer
{
public:
    GrainDelayBuffer();
    ~GrainDelayBuffer();

    /** The longest grain (at least 1); the ring holds ten of them and starts empty. */
    void setMaxLength (int numSamples);
    int getMaxLength() const noexcept { return maxLength; }

    /** The live gain jumps to the level and ramps back to 0 dB over maxLength samples. */
    void setGainDb (float db);

    /** Adds one grain read from the source at a fractional start and a signed rate. */
    void addGrain (double start, const juce::AudioBuffer<float>& source, float gain, float rate);

    /** Mixes the ring into the block; a one-channel block gets the ring's first channel. */
    void processBlock (juce::dsp::AudioBlock<float> block);
    void process (juce::AudioBuffer<float>& buffer);

    static constexpr int ringLengths = 10;
    static constexpr int shortestGrain = 50;
    static constexpr float silenceDb = -100.0f;

private:
    static constexpr int gainRunLength = 256;

    /** The gains of the next run samples of the live level's ramp, one step of it each. */
    void rampGains (int run) noexcept;

    juce::AudioBuffer<float> ring;
    int readPos = 0;
    int maxLength = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainDb;
    std::array<float, gainRunLength> runGains {};
};
