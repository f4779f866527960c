#pragma once

#include "parameters/PacedTimer.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <array>

class EnvFollowerProcessor;

/** The follower's last 300 blocks: the input level in dB (lower box, 0 dB on top, -100 dB at
    the bottom) and the envelope (upper box), drained from the follower's queues 25 times a
    second while on screen and repainted when the lines moved. Message thread only. */
class EnvGraph : public ColorShiftingComponent,
                 private PacedTimer
{
public:
    static constexpr int ringLength = 300;
    static constexpr float silenceDb = -100.0f;

    explicit EnvGraph (EnvFollowerProcessor* processor);

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    /** Takes what waits in both queues into the rings. */
    void drainQueues();
    /** The level's and the envelope's lines as painted at the graph's size; empty when either
        is flat to within 0.01. */
    std::pair<juce::Path, juce::Path> buildPaths() const;
    /** A queued linear level in dB; silence (and anything not a level) is -100. */
    static float toDb (float linear) noexcept;

    EnvFollowerProcessor* processor;
    std::array<float, ringLength> levelRing {}, envelopeRing {};
    int levelWritePos = 0, envelopeWritePos = 0;

    void timerCallback() override;

private:
    /** What the last look saw: the lines, and the size, light and colours. */
    FrameInputs shownLines, shownLooks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvGraph)
};

/** The envelope follower's panel: the graph over a row of one knob per parameter. */
class EnvFollowerUI : public ColorShiftingComponent
{
public:
    explicit EnvFollowerUI (EnvFollowerProcessor* processor);
    void resized() override;

    juce::OwnedArray<BW_Slider> sliders;
    EnvFollowerProcessor* processor;
    EnvGraph graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerUI)
};
