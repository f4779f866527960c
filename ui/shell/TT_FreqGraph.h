#pragma once

#include "ui/widgets/SyncRepaintComponent.h"

#include <vector>

class Turntable;

/** The deck's speed history as a line with a soft fill from both edges towards the middle;
    the vertical extent is always at least -1.5..1.5. Message thread; the history is read
    value by value from the deck's atomics. */
class TT_FreqGraph : public SyncRepaintComponent
{
public:
    explicit TT_FreqGraph (Turntable* deck);

    void paint (juce::Graphics&) override;
    bool hasNewFrame() override;

    /** The line of the last paint, before it was scaled to the bounds. */
    const juce::Path& getLine() const noexcept { return line; }

private:
    Turntable* deck;
    juce::Path line;
    FrameInputs shown;
    std::vector<double> values;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TT_FreqGraph)
};
