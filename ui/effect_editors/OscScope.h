#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "ui/effect_editors/XY_Graph.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <vector>

class InternalPlugin;

/** Reads every waiting sample of a queue into a circular array from `position` on (the oldest
    surplus is discarded), non-numbers stored as 0; returns the count moved. */
int readQueueIntoRing (LockFreeQueue& queue, juce::Array<float>& ring, int position);

/** A free-running oscilloscope of a processor's output (its "out" node, channel 0) whose
    earlier frames fade by 10 % per paint. Message thread only. */
class OscScope : public SyncRepaintComponent
{
public:
    explicit OscScope (InternalPlugin* processor);
    ~OscScope() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** New samples waiting, or the last ones' trail still fading; the first frame. */
    bool hasNewFrame() override;

    /** Frames after the last new samples in which the trail still fades: 0.9 to that power
        is below one step of an 8-bit alpha. */
    static constexpr int fadingFrames = 55;

    /** The trace of the newest numPoints samples, scaled into an image of that size. */
    juce::Path buildTrace (float imageWidth, float imageHeight) const;

    InternalPlugin* processor;
    /** The traces so far, the older fainter, at the component's size. */
    juce::Image trail;
    juce::Array<float> ring;
    int numPoints = 512;
    int writePos = 0;
    /** Whether a paint composes its opaque frame itself (background, trail and light in one
        pass, the light kept in an image) and fades only its edges, where it can; otherwise it
        paints through the edge fade as the framework would (pictures to compare). */
    bool composeFrames = true;

private:
    /** Takes what waits; when there is a trace, fades the trail and strokes it in. */
    bool updateTrail();
    void composeFrame (bool withTrail, juce::Colour background);

    LockFreeQueue::Ptr queue;
    int framesSinceSamples = 0;
    juce::Image frame, lightLayer;
    juce::int64 lightKey = 0;
    std::vector<juce::uint32> row;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscScope)
};

/** A stereo X/Y scope of a left and a right queue with a rotating, zooming feedback trail. */
class Goniometer : public XY_Graph
{
public:
    Goniometer (LockFreeQueue::Ptr left, LockFreeQueue::Ptr right);
    ~Goniometer() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void renderGraph() override;
    /** Only when both queues hold enough for a frame: the picture stays still without. */
    bool hasNewGraphFrame() override;
    /** One render into the back image, without the painting gate (benchmarks). */
    void renderFrame();

    /** Where a sample pair lands in an image of w x h pixels. */
    static juce::Point<int> pixelFor (float l, float r, int w, int h) noexcept;

    LockFreeQueue::Ptr left, right;
    juce::Array<float> leftSamples, rightSamples;
    float level = 0.0f;
    float zoom = 1.05f;
    float rotation = 0.0f;
    float fade = 0.75f;

private:
    void setFromPointer (const juce::MouseEvent& e);
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Goniometer)
};
