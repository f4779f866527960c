#pragma once

#include "ui/widgets/SyncRepaintComponent.h"

class MidiParam;

/** A deck parameter as a bar from the middle: right for values above 1 (compressed by a
    square root), left below, beyond the left edge's sixth for negative values. Message thread. */
class FreqBarDisplay : public SyncRepaintComponent
{
public:
    explicit FreqBarDisplay (MidiParam* param);

    void paint (juce::Graphics&) override;
    bool hasNewFrame() override;

    /** The bar's signed deflection for a value, in sixths of the width. */
    static float deflection (float value) noexcept;

private:
    MidiParam* param;
    FrameInputs shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FreqBarDisplay)
};
