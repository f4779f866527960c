#include "UiSnapshot.h"
#include "core/instrument/TamberloProcessor.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedDataTestSupport.h"
#include "support/MessagePump.h"
#include "support/XvfbDisplay.h"
#include "ui/shell/AP_Editor.h"
#include "ui/shell/TamberloEditor.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
/** Every shown component under the root that reaches outside the root's own bounds. */
void findOutside (juce::Component& root, juce::Component& c, juce::StringArray& found)
{
    for (auto* child : c.getChildren())
    {
        if (! child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0)
            continue;
        const auto area = root.getLocalArea (child, child->getLocalBounds());
        // A viewport's content may lie beyond it: only what shows counts. The platter reaches over
        // the top right corner, where the editor's layout puts it at every size.
        if (! root.getLocalBounds().contains (area) && dynamic_cast<juce::Viewport*> (&c) == nullptr
            && child->getName() != "Platter")
            found.add ((child->getName().isNotEmpty() ? child->getName() : juce::String (typeid (*child).name())) + " "
                       + area.toString());
        else
            findOutside (root, *child, found);
    }
}

class EditorSizes : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        shared = MySharedData::getInstance();
        processor = std::make_unique<TamberloProcessor>();
        processor->prepareToPlay (44100.0, 512);
    }

    void TearDown() override
    {
        frame.reset();
        processor.reset();
        shared.reset();
        SharedDataTest::TearDown();
    }

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<TamberloProcessor> processor;
    std::unique_ptr<AP_Editor> frame;
};
} // namespace

// The main editor at the smallest and the largest size its frame allows: each is painted on a
// real window to the snapshots, and no control is pushed out of the frame.
TEST_F (EditorSizes, TheMainEditorAtItsSmallestAndLargestSizeKeepsEveryControlInsideGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto* editor = new TamberloEditor (processor.get());
    frame = std::make_unique<AP_Editor> (editor, processor.get());
    frame->setTopLeftPosition (0, 0);
    frame->addToDesktop (0);
    frame->setVisible (true);
    ASSERT_TRUE (pumpUntil ([editor] { return editor->isReadyToPaint(); }, slowWorkLimitMs));

    auto* limits = frame->getConstrainer();
    ASSERT_NE (limits, nullptr);
    struct Size
    {
        const char* name;
        int width, height;
    };
    const Size sizes[] = { { "smallest", limits->getMinimumWidth(), limits->getMinimumHeight() },
                           { "largest", limits->getMaximumWidth(), limits->getMaximumHeight() } };
    for (const auto& size : sizes)
    {
        SCOPED_TRACE (size.name);
        frame->setSize (size.width, size.height);
        pumpMessages (50);
        // The frame keeps its aspect: the height may round.
        EXPECT_EQ (frame->getWidth(), size.width);
        EXPECT_NEAR (frame->getHeight(), size.height, 5);

        juce::StringArray outside;
        findOutside (*frame, *frame, outside);
        EXPECT_TRUE (outside.isEmpty()) << outside.joinIntoString ("\n");
        paintAndSnapshot (*frame, juce::String ("Main editor ") + size.name);
    }
}
