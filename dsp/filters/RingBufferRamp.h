#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Block copies into and out of a juce::AudioBuffer used as a circular buffer, with a linear
    gain ramp across the block that stays continuous over the wrap point. Neither keeps a
    position: callers own their indexes (0..L-1) and advance them by the block length. */

/** ring[w + k] = source[k] x (g0 + k (g1 - g0) / d), wrapping at the ring's end; a write index
    of L or more wraps first. */
void copyToRingWithRamp (juce::AudioBuffer<float>& ring, int writeIndex, const juce::AudioBuffer<float>& source,
                         float startGain, float endGain);

/** destination[k] = ring[r + k] x the same ramp; a read index outside 0..L-1 leaves the
    destination as it was. */
void copyFromRingWithRamp (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring, int readIndex,
                           float startGain, float endGain);

/** ring[s + k] += source[k] x the ramp, wrapping once; a start index outside the ring does nothing. */
void addToRingWithRamp (juce::AudioBuffer<float>& ring, int startIndex, const juce::AudioBuffer<float>& source,
                        float startGain, float endGain);

/** destination[k] += ring[s + k] x the ramp, wrapping once; a start index outside the ring does nothing. */
void addFromRingWithRamp (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring, int startIndex,
                          float startGain, float endGain);
