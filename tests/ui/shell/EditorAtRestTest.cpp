#include "core/instrument/MasterProcessor.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedDataTestSupport.h"
#include "support/MessagePump.h"
#include "support/XvfbDisplay.h"
#include "ui/shell/AP_Editor.h"
#include "ui/shell/PluginWindow.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace tamberlo::test;

namespace editor_at_rest
{
/** Stands in for the window's own painting: it counts every repaint request that reaches the
    window and every paint of it, and paints the editor as the window would. */
struct CountingImage : juce::CachedComponentImage
{
    explicit CountingImage (juce::Component& ownerToPaint)
        : owner (ownerToPaint)
    {
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        for (auto* child : owner.getChildren())
        {
            if (! child->isVisible())
                continue;
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (child->getPosition());
            g.reduceClipRegion (child->getLocalBounds());
            child->paintEntireComponent (g, false);
        }
    }

    bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        if (counting)
            requests.add (area);
        return true;
    }

    void releaseResources() override { }

    juce::Component& owner;
    juce::Array<juce::Rectangle<int>> requests;
    int paints = 0;
    bool counting = false;
};

/** The instrument's editor in its frame, in a window of its own on the display. */
class EditorAtRest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        shared = MySharedData::getInstance();
        processor.reset (createMasterProcessor());
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 512);
    }

    void TearDown() override
    {
        PluginWindow::closeAllWindows();
        frame.reset();
        holder.setCachedComponentImage (nullptr);
        window.reset();
        if (processor != nullptr)
            processor->releaseResources();
        processor.reset();
        shared.reset();
        SharedDataTest::TearDown();
    }

    bool open()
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
        window->addToDesktop (0);
        window->setVisible (true);
        // No pointer over the window: hovering is a change of its own.
        juce::Desktop::setMousePosition ({ 1590, 990 });
        return pumpUntil ([this]
                          { return window->isShowing() && counter->paints > 0; });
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

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<AP_Editor> frame;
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
}
} // namespace editor_at_rest
