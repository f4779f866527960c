#include "MasterEditorFixture.h"
#include "RepaintCounter.h"
#include "WindowDriving.h"
#include "core/instrument/MasterProcessor.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedDataTestSupport.h"
#include "parameters/PacedTimer.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"
#include "support/XvfbDisplay.h"
#include "ui/shell/AP_Editor.h"
#include "ui/shell/MetronomeWidget.h"
#include "ui/shell/PluginWindow.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/DisplayTicker.h"
#include "ui/widgets/SyncRepaintComponent.h"
#include "ui/widgets/WindowVisibility.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace tamberlo::test;

namespace editor_at_rest
{
/** The instrument's editor in its frame, in a window of its own on the display. */
class EditorAtRest : public MasterEditorTest
{
protected:
    void afterTheFrame() override
    {
        holder.setCachedComponentImage (nullptr);
        window.reset();
    }

    /** Opens the editor in its window, on the desktop or inside a host's window. */
    bool open (void* hostWindow = nullptr)
    {
        frame.reset (dynamic_cast<AP_Editor*> (processor->createEditor()));
        if (frame == nullptr)
            return false;
        // The framework asks a component's image to paint only below the window's own component.
        window = std::make_unique<juce::Component>();
        window->setOpaque (true);
        window->setSize (frame->getWidth(), frame->getHeight());
        window->addAndMakeVisible (holder);
        holder.setBounds (window->getLocalBounds());
        holder.addAndMakeVisible (*frame);
        counter = new CountingImage (holder);
        holder.setCachedComponentImage (counter);
        window->setTopLeftPosition (20, 20);
        window->addToDesktop (0, hostWindow);
        window->setVisible (true);
        // No pointer over the window: hovering is a change of its own.
        juce::Desktop::setMousePosition ({ 1590, 990 });
        return pumpUntil ([this]
                          { return window->isShowing() && counter->paints > 0; });
    }

    /** A host's window on the desktop, for the editor to sit in. */
    static std::unique_ptr<juce::Component> makeHostWindow()
    {
        auto host = std::make_unique<juce::Component>();
        host->setOpaque (true);
        host->setBounds (30, 30, 900, 700);
        host->addToDesktop (0);
        host->setVisible (true);
        return host;
    }

    void close()
    {
        frame.reset();
        holder.setCachedComponentImage (nullptr);
        window.reset();
    }

    /** Pumps the message loop through the given number of the window's vertical blanks. */
    void runBlanks (int count)
    {
        int seen = 0;
        juce::VBlankAttachment blanks (window.get(), [&seen]
                                       { ++seen; });
        ASSERT_TRUE (pumpUntil ([&seen, count]
                                { return seen >= count; }));
    }

    /** Names the components under each requested area, for a failure's message. */
    juce::String describe (const juce::Array<juce::Rectangle<int>>& areas)
    {
        std::map<juce::String, int> counts;
        for (const auto& area : areas)
        {
            auto* c = holder.getComponentAt (area.getCentre());
            auto name = c != nullptr ? juce::String (typeid (*c).name()) + " '" + c->getName() + "'" : juce::String ("nothing");
            ++counts[name + " " + area.toString()];
        }
        juce::String text;
        for (const auto& [name, n] : counts)
            text << n << " x " << name << "\n";
        return text;
    }

    /** A showing slider of the editor with a parameter, large enough to draw. */
    BW_Slider* findSlider() const
    {
        BW_Slider* found = nullptr;
        std::function<void (juce::Component&)> search = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (found != nullptr)
                    return;
                if (auto* s = dynamic_cast<BW_Slider*> (child); s != nullptr && s->isShowing() && s->getParameter() != nullptr
                                                                && s->getWidth() > 10 && s->getHeight() > 10)
                    found = s;
                else
                    search (*child);
            }
        };
        search (*frame);
        return found;
    }

    juce::Component holder;
    std::unique_ptr<juce::Component> window;
    CountingImage* counter = nullptr;
};

// Nothing moves, nothing plays, no pointer: after the editor has settled, a hundred blanks
// bring no repaint request and no paint.
TEST_F (EditorAtRest, NothingChangingPaintsNothingGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    runBlanks (100);

    counter->counting = true;
    const auto paintsBefore = counter->paints;
    runBlanks (100);
    counter->counting = false;

    EXPECT_EQ (counter->requests.size(), 0) << describe (counter->requests);
    EXPECT_EQ (counter->paints - paintsBefore, 0);

    // No control sees anything move: the controls' shared poll drops to its slow pace.
    juce::SharedResourcePointer<DisplayTicker> ticker;
    EXPECT_TRUE (pumpUntil ([&ticker]
                            { return ticker->isResting(); }));
}
// Playing (a running transport, a tone in): only the displays (of audio, of the deck, of the
// beat) repaint, each within its own bounds and at most 40 times a second.
TEST_F (EditorAtRest, PlayingRepaintsOnlyTheDisplaysAtTheirPaceGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    runBlanks (100);

    juce::Array<juce::Rectangle<int>> displays;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (! child->isShowing())
                continue;
            if (dynamic_cast<SyncRepaintComponent*> (child) != nullptr || dynamic_cast<MetronomeDisplay*> (child) != nullptr)
                displays.add (holder.getLocalArea (child, child->getLocalBounds()));
            collect (*child);
        }
    };
    collect (*frame);
    ASSERT_FALSE (displays.isEmpty());

    constexpr int block = 512;
    juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), block);
    juce::MidiBuffer midi;
    TestPlayHead head (120.0, 4, true);
    processor->setPlayHead (&head);
    double ppq = 0.0;
    juce::int64 written = 0;
    double firstBlank = 0.0, lastBlank = 0.0;
    int seen = 0;
    counter->counting = true;
    {
        // A block at each blank, about the pace of a device at 44.1 kHz.
        juce::VBlankAttachment blanks (window.get(), [&]
                                       {
                                           for (int c = 0; c < buffer.getNumChannels(); ++c)
                                               for (int i = 0; i < block; ++i)
                                                   buffer.setSample (c, i, 0.3f * (float) std::sin (0.06 * (double) (written + i)));
                                           head.info.setPpqPosition (ppq);
                                           processor->processBlock (buffer, midi);
                                           written += block;
                                           ppq += 2.0 * block / 44100.0;
                                           lastBlank = juce::Time::getMillisecondCounterHiRes() / 1000.0;
                                           if (seen++ == 0)
                                               firstBlank = lastBlank; });
        ASSERT_TRUE (pumpUntil ([&seen]
                                { return seen >= 100; }));
    }
    counter->counting = false;
    processor->setPlayHead (nullptr);

    ASSERT_FALSE (counter->requests.isEmpty()) << "something shows the playing";
    std::map<int, int> perDisplay;
    for (const auto& area : counter->requests)
    {
        // The smallest display that holds it: displays sit inside displays.
        int owner = -1;
        for (int i = 0; i < displays.size(); ++i)
            if (displays[i].contains (area) && (owner < 0 || displays[i].getWidth() * displays[i].getHeight() < displays[owner].getWidth() * displays[owner].getHeight()))
                owner = i;
        ASSERT_GE (owner, 0) << "a repaint outside every display: " << area.toString() << "\n"
                             << describe (counter->requests);
        ++perDisplay[owner];
    }
    const auto limit = 40.0 * (lastBlank - firstBlank) + 2.0;
    for (const auto& [index, count] : perDisplay)
        EXPECT_LE ((double) count, limit) << displays[index].toString() << "\n"
                                          << describe (counter->requests);
}

// While its window, or the host's window it sits in, is unmapped (minimised, or hidden by a
// host that keeps the editor), a moving parameter brings no repaint and no paint; once the
// window is back, it is painted again and the slider repainted.
TEST_F (EditorAtRest, AnUnmappedWindowPaintsNothingAndComesBackGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    for (const bool inHost : { false, true })
    {
        SCOPED_TRACE (inHost ? "the host's window unmapped" : "its own window unmapped");
        auto host = inHost ? makeHostWindow() : nullptr;
        ASSERT_TRUE (open (host != nullptr ? host->getWindowHandle() : nullptr));
        runBlanks (100);
        auto* slider = findSlider();
        ASSERT_NE (slider, nullptr);
        auto& hidden = host != nullptr ? *host : *window;

        ASSERT_TRUE (xdotool ("windowunmap", hidden));
        ASSERT_TRUE (pumpUntil ([this]
                                { return ! isWindowViewable (*frame); }));
        // What was asked before the window went lets its last paint through.
        runBlanks (5);
        counter->counting = true;
        const auto paintsBefore = counter->paints;
        auto* param = slider->getParameter();
        // As a host or the audio thread sets it: without a change message, for the slider's tick to find.
        param->setValueNormalised (param->getNormalisedValue() < 0.5f ? 0.9f : 0.1f, false);
        runBlanks (100);
        EXPECT_EQ (counter->requests.size(), 0) << describe (counter->requests);
        EXPECT_EQ (counter->paints - paintsBefore, 0);

        ASSERT_TRUE (xdotool ("windowmap", hidden));
        ASSERT_TRUE (pumpUntil ([this]
                                { return isWindowViewable (*frame); }));
        runBlanks (10);
        EXPECT_GT (counter->paints - paintsBefore, 0);
        const auto sliderArea = holder.getLocalArea (slider, slider->getLocalBounds());
        EXPECT_TRUE (std::any_of (counter->requests.begin(), counter->requests.end(), [&] (auto area)
                                  { return area.intersects (sliderArea); }))
            << sliderArea.toString() << "\n"
            << describe (counter->requests);
        counter->counting = false;

        close();
    }
}

// While its window, or the host's window it sits in, is unmapped, the editor's timers and the
// display ticks do not run (the engine's polls go on): a timer and a display of those kinds
// count nothing over a hundred blanks, and run again once the window is back.
TEST_F (EditorAtRest, AnUnmappedWindowRunsNoTimerOfTheEditorGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    struct CountingTimer : PacedTimer
    {
        int calls = 0;
        void timerCallback() override { ++calls; }
    };
    struct CountingDisplay : DisplayTicker::Client
    {
        int ticks = 0;
        bool displayTick() override
        {
            ++ticks;
            return true;
        }
    };
    for (const bool inHost : { false, true })
    {
        SCOPED_TRACE (inHost ? "the host's window unmapped" : "its own window unmapped");
        auto host = inHost ? makeHostWindow() : nullptr;
        ASSERT_TRUE (open (host != nullptr ? host->getWindowHandle() : nullptr));
        CountingTimer timer;
        timer.startTimer (MessageThreadPoll::intervalMs);
        CountingDisplay display;
        display.setTicking (true);
        runBlanks (20);
        EXPECT_GT (timer.calls, 0);
        EXPECT_GT (display.ticks, 0);

        auto& hidden = host != nullptr ? *host : *window;
        ASSERT_TRUE (xdotool ("windowunmap", hidden));
        ASSERT_TRUE (pumpUntil ([this]
                                { return ! isWindowViewable (*frame); }));
        const auto calls = timer.calls, ticks = display.ticks;
        runBlanks (100);
        EXPECT_EQ (timer.calls, calls);
        EXPECT_EQ (display.ticks, ticks);

        ASSERT_TRUE (xdotool ("windowmap", hidden));
        ASSERT_TRUE (pumpUntil ([this]
                                { return isWindowViewable (*frame); }));
        runBlanks (20);
        EXPECT_GT (timer.calls, calls);
        EXPECT_GT (display.ticks, ticks);

        display.setTicking (false);
        timer.stopTimer();
        close();
    }
}
} // namespace editor_at_rest
