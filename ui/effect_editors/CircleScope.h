#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <array>
#include <vector>

class InternalPlugin;

/** The ring modulator's backdrop: the processor's output ("out" node, channel 0) drawn as a
    rotating polar trace over last frame's picture, which fades, turns and zooms about a
    drifting pivot. The drift settles on the first beat of a bar (or while stopped).
    Message thread only; it is the queue's single reader. */
class CircleScope : public SyncRepaintComponent
{
public:
    static constexpr int maxSamples = 512;
    static constexpr int maxImageWidth = 1280;
    static constexpr int maxImageHeight = 720;

    explicit CircleScope (InternalPlugin* processor);
    ~CircleScope() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** New samples waiting, or the last ones' trail still fading; the first frame. */
    bool hasNewFrame() override;

    /** One step of the trail: the back image's alphas times the fade, then the front image
        drawn over it through the transform, bilinear with clamped edges, at the pixels whose
        centre the moved front covers (what multiplyAllAlphas and a high-quality
        drawImageTransformed give, in one pass). Works only `area`: outside it both images must
        be clear. Returns the box of what the back image holds afterwards. */
    static juce::Rectangle<int> stepTrail (juce::Image& back, const juce::Image& front, const juce::AffineTransform& transform, float fade,
                                           juce::Rectangle<int> area);
    /** The drift's random numbers start again from a seed (pictures to compare). */
    void seedDrift (juce::int64 seed) { random.setSeed (seed); }

    /** Frames after the last new samples in which the trail still fades and turns: the
        strongest fade to that power is below one step of an 8-bit alpha. */
    static constexpr int fadingFrames = 55;

    InternalPlugin* processor;
    float angle = 0.0f;
    juce::Point<float> lastPoint;
    juce::Colour traceColour { 0xff00008b };
    std::array<float, maxSamples> samples {};
    juce::AffineTransform feedback;
    float hueDrift = 0.0f;
    float saturation = 0.3f;
    float turnDrift = 0.03f;
    float fade = 0.75f;
    float zoom = 0.03f;
    float rotationSpeed = 0.2f;
    float pivotX = 0.5f, pivotY = 0.5f;
    juce::Image images[2];
    bool front = false;
    juce::Image vignette;
    juce::Colour vignetteColour;
    /** The trail images hold the picture at 1 / trailScale of its size. At 2 a frame costs
        half as much, but the echoes of the last traces blur: the trail keeps its full size. */
    static constexpr int trailScale = 1;
    /** The last frame as blitted: the trail enlarged with the vignette over it, on black (what
        a window shows under a component that draws nothing), opaque. */
    juce::Image frame;
    /** Boxes holding all that is not clear in each trail image. */
    juce::Rectangle<int> contentBoxes[2];

    /** What the last paint read from the queue, and whether it stroked a trace. */
    int lastReadCount = 0;
    bool strokedLastPaint = false;

private:
    /** Reads what waits (the newest maxSamples of it) into samples; returns the count. */
    int readWaiting();
    void driftOnBar();
    void updateVignette (juce::Colour edge);
    float uniform() { return random.nextFloat(); }

    LockFreeQueue::Ptr queue;
    juce::Random random;
    std::vector<juce::uint32> frameRow;
    int framesSinceSamples = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleScope)
};
