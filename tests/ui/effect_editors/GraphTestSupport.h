#pragma once

#include "core/shared/MySharedData.h"
#include "core/shared/SharedDataTestSupport.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"
#include "support/XvfbDisplay.h"
#include "ui/effect_editors/XY_Graph.h"

#include <gtest/gtest.h>

namespace tamberlo::test
{
/** The y of a path's line segments at x, interpolated along the first segment that spans it
    (vertical and empty segments are passed over); NaN where none does. */
inline float pathYAt (const juce::Path& path, float x)
{
    juce::Point<float> last;
    for (juce::Path::Iterator it (path); it.next();)
    {
        const juce::Point<float> p (it.x1, it.y1);
        if (it.elementType == juce::Path::Iterator::lineTo && p.x > last.x && last.x <= x && x <= p.x)
            return last.y + (p.y - last.y) * (x - last.x) / (p.x - last.x);
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            last = p;
    }
    return std::numeric_limits<float>::quiet_NaN();
}

/** Counts a host parameter's changes and gestures, and the changes seen at each edge. */
struct HostGestures : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override
    {
        if (starting)
            ++begun, changesAtBegin = changes;
        else
            ++ended, changesAtEnd = changes;
    }
    int begun = 0, ended = 0, changes = 0, changesAtBegin = -1, changesAtEnd = -1;
};

/** Graphs render only on a window once a frame has painted: this puts one on the desktop
    and opens the painting gate. */
/** Leaves the shared transport stopped and without a host rate, as a test found it. */
inline void stopSharedTransport (MySharedData& shared)
{
    TestPlayHead stopped (120.0, 4, false);
    shared.getTransport().copyFromHost (&stopped);
    shared.setHostSampleRate (0.0f);
}

class GraphWindowTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        shared = MySharedData::getInstance();
    }

    void TearDown() override
    {
        if (window.isOnDesktop())
            window.removeFromDesktop();
        window.removeAllChildren();
        shared->graphPaintingAllowed.store (false);
        shared.reset();
        SharedDataTest::TearDown();
    }

    /** Shows the component in a window of its size; false when it never became ready. */
    bool showOnWindow (ColorShiftingComponent& component, int width, int height)
    {
        window.setSize (width, height);
        window.addAndMakeVisible (component);
        component.setBounds (0, 0, width, height);
        window.addToDesktop (0);
        window.setVisible (true);
        shared->graphPaintingAllowed.store (true);
        return pumpUntil ([&]
                          { return component.isReadyToPaint(); },
                          slowWorkLimitMs);
    }

    /** One paint of the graph's canvas, as a vertical blank gives it. */
    static juce::Image paintCanvas (XY_Graph& graph)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, graph.getWidth()), juce::jmax (1, graph.getHeight()), true);
        juce::Graphics g (image);
        graph.canvas.paint (g);
        return image;
    }

    static juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::Point<float> down, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, dragged);
    }

    juce::Component window;
    std::shared_ptr<MySharedData> shared;
};

/** The same with one processor, made after the check that no shared data is left over. */
template <typename Processor>
class GraphWindowTestWith : public GraphWindowTest
{
protected:
    void SetUp() override
    {
        GraphWindowTest::SetUp();
        owner = std::make_unique<Processor>();
    }

    void TearDown() override
    {
        owner.reset();
        GraphWindowTest::TearDown();
    }

    std::unique_ptr<Processor> owner;
};
} // namespace tamberlo::test
