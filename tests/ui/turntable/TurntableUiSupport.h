#pragma once

#include "effect_editors/GraphTestSupport.h"
#include "turntable/TurntableDeckSupport.h"

#include <memory>

namespace tamberlo::test
{
/** A left-button mouse event on a component, pressed at down. */
inline juce::MouseEvent deckViewMouse (juce::Component& c, juce::Point<float> at, juce::Point<float> down, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, dragged);
}

/** A deck rig at 48 kHz with 240-sample blocks, the scratcher's 5 ms tick, and one player on
    its sine clip, for the deck's views. */
class DeckViewTest : public GraphWindowTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 240;

    void SetUp() override
    {
        GraphWindowTest::SetUp();
        rig = std::make_unique<DeckRig> (rate, blockSize, 1, 1);
    }

    void TearDown() override
    {
        window.removeAllChildren();
        rig.reset();
        GraphWindowTest::TearDown();
    }

    Turntable& deck() { return *rig->deck(); }
    SamplePlayer& player() { return rig->player (0); }

    /** The mean platter speed of the block just run. */
    float blockSpeed() const
    {
        const auto* s = rig->deck()->getSpeeds (blockSize);
        double sum = 0.0;
        for (int i = 0; i < blockSize; ++i)
            sum += s[i];
        return (float) (sum / blockSize);
    }

    static juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::Point<float> down, bool dragged)
    {
        return deckViewMouse (c, at, down, dragged);
    }

    std::unique_ptr<DeckRig> rig;
};
} // namespace tamberlo::test
