#pragma once

#include "core/shared/SharedDataTestSupport.h"

#include "parameters/HostParameter.h"
#include "parameters/ParamTestSupport.h"
#include "support/MessagePump.h"
#include "support/TestProcessor.h"
#include "support/XvfbDisplay.h"
#include "ui/widgets/BW_Slider.h"

#include <gtest/gtest.h>

namespace tamberlo::test
{
/** A real processor whose parameters the controls bind to, with what its host hears of the
    first one recorded. */
class ParamControlTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        shared = MySharedData::getInstance();
        processor = std::make_unique<TestProcessor> (3);
        host = param (0).getHostParameter();
        ASSERT_NE (host, nullptr);
        host->addListener (&heard);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpPostedCalls();
        if (window.isOnDesktop())
            window.removeFromDesktop();
        window.removeAllChildren();
        if (host != nullptr)
            host->removeListener (&heard);
        sliders.clear();
        processor.reset();
        shared->setLinkMode (false);
        shared.reset();
        SharedDataTest::TearDown();
    }

    MidiParam& param (int i) { return *processor->getParamIfExists (i); }

    BW_Slider& makeSlider (int w, int h, int index = 0)
    {
        auto* s = sliders.add (new BW_Slider (&param (index)));
        s->setSize (w, h);
        return *s;
    }

    /** A window of the slider's size with the slider in it, on the desktop. */
    void showOnWindow (juce::Component& c)
    {
        window.setSize (juce::jmax (c.getWidth(), 10), juce::jmax (c.getHeight(), 10));
        window.addAndMakeVisible (c);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    static juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::Point<float> down,
                                   juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, bool dragged = false)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure, 0.0f,
                                 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, dragged);
    }

    /** Press, drag by `by` and release, as one gesture of the pointer. */
    static void pressDragRelease (juce::Component& c, juce::Point<float> down, juce::Point<float> by,
                                  juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        c.mouseDown (mouse (c, down, down, mods));
        if (by != juce::Point<float>())
            c.mouseDrag (mouse (c, down + by, down, mods, true));
        c.mouseUp (mouse (c, down + by, down, mods, by != juce::Point<float>()));
    }

    /** The popup menu windows open now, the last opened last. */
    static juce::Array<juce::Component*> openMenus()
    {
        juce::Array<juce::Component*> menus;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
                menus.add (c);
        return menus;
    }

    /** Keys into the menu opened last, as a person at the keyboard would press them. */
    static bool pressInMenu (std::initializer_list<int> keys)
    {
        if (! pumpUntil ([]
                         { return ! openMenus().isEmpty(); }))
            return false;
        for (int key : keys)
        {
            const int before = openMenus().size();
            auto* menu = openMenus().getLast();
            menu->keyPressed (juce::KeyPress (key));
            if (key == juce::KeyPress::rightKey && ! pumpUntil ([before]
                                                                { return openMenus().size() > before; }))
                return false;
        }
        return true;
    }

    /** Presses the down key `steps` times in the menu opened last, then chooses the row: a
        menu opened by a click starts with no row highlighted, a submenu opened by the right
        key on its first. */
    static bool chooseRow (int steps, std::initializer_list<int> before = {})
    {
        if (! pressInMenu (before))
            return false;
        for (int i = 0; i < steps; ++i)
            if (! pressInMenu ({ juce::KeyPress::downKey }))
                return false;
        return pressInMenu ({ juce::KeyPress::returnKey }) && pumpUntil ([]
                                                                         { return openMenus().isEmpty(); });
    }

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<TestProcessor> processor;
    HostParameter* host = nullptr;
    RecordingParameterListener heard;
    juce::OwnedArray<BW_Slider> sliders;
    juce::Component window;
};
} // namespace tamberlo::test
