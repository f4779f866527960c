#pragma once

#include "dsp/filters/LockFreeQueue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** The measured (input, output) level pairs behind a dynamics effect's curve: two rings the
    detector queues are drained into and two 60-bin histograms that each pair lights and ages,
    drawn as bars on the view's left and right edges. Message thread only. */
class LevelScatter
{
public:
    static constexpr int ringSize = 512;
    static constexpr int numBins = 60;

    LevelScatter();

    /** Called for pair j of n with both levels in dB (-100 for silence). */
    using PairFunction = std::function<void (int j, int n, float inDb, float outDb)>;

    /** When at least `minimum` pairs wait, drains them; each pair ages both histograms by
        `decay` before `each` sees it. Returns the number of pairs taken. */
    int drain (LockFreeQueue& input, LockFreeQueue& output, int minimum, float decay, const PairFunction& each);

    /** Lights the bins of a pair's positions (0 at the floor .. 1 at 0 dB), held in 0..59. */
    void light (float inputPosition, float outputPosition) noexcept;

    /** The bar gradients for a view h high (61 stops, coloured at each paint). */
    void layOut (float h);
    /** Both bars into g (a view w x h), in colour with alpha = the bin and its hue turned by
        hueTurn x the bin. */
    void drawBars (juce::Graphics& g, float w, float h, juce::Colour colour, float hueTurn);

    /** The trail's step: `into` (of the same size, both ARGB) becomes `from` faded by 0.9
        and shrunk by 0.995 about (w / 2, 0.9 h), sampled bilinearly; `from` is left as it is. */
    static void fadeAndShrink (const juce::Image& from, juce::Image& into);
    /** `into` becomes `base` with `over` blended on it at opacity overAlpha / 256 and then `top`
        (when given) at full opacity, pixel by pixel as the framework blends images, so that a
        frame blits one image where it would blit three. All ARGB, of one size. */
    static void composeLayers (juce::Image& into, const juce::Image& base, const juce::Image& over, int overAlpha, const juce::Image* top);
    /** The fade of one step, out of 256. */
    static constexpr int trailFade256 = 230;

    /** The soft shade of the views' lower right half (below the diagonal), from `colour` at the
        diagonal to transparent. */
    static void shadeBelowDiagonal (juce::Graphics& g, float w, float h, juce::Colour colour);

    static float toDb (float linear) noexcept;
    /** The linear level of a level in dB; 0 at -100 dB and below. */
    static float toLinear (float db) noexcept;

    juce::Array<float> inputRing, outputRing;
    int position = 0;
    std::array<float, numBins> inputHistogram {}, outputHistogram {};
    juce::ColourGradient inputGradient, outputGradient;
};
