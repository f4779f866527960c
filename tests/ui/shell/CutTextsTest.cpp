#include "TextCuts.h"
#include "UiSnapshot.h"
#include "WindowDriving.h"
#include "core/instrument/TamberloProcessor.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedDataTestSupport.h"
#include "support/XvfbDisplay.h"
#include "ui/modulation/BlankModUI.h"
#include "ui/modulation/ModRow.h"
#include "ui/shell/AP_Editor.h"
#include "ui/shell/ControlsContainer.h"
#include "ui/shell/RackList.h"
#include "ui/shell/TamberloEditor.h"
#include "ui/turntable/TT_LinearWaveDisplay.h"

#include <gtest/gtest.h>

#include <map>

using namespace tamberlo::test;

namespace cut_texts
{
template <typename Wanted>
Wanted* findChild (juce::Component& c)
{
    if (auto* w = dynamic_cast<Wanted*> (&c))
        return w;
    for (auto* child : c.getChildren())
        if (auto* w = findChild<Wanted> (*child))
            return w;
    return nullptr;
}

class CutTexts : public SharedDataTest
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

    bool open()
    {
        editor = new TamberloEditor (processor.get());
        frame = std::make_unique<AP_Editor> (editor, processor.get());
        frame->setTopLeftPosition (30, 30);
        frame->addToDesktop (0);
        frame->setVisible (true);
        return pumpUntil ([this]
                          { return editor->isReadyToPaint(); },
                          slowWorkLimitMs);
    }

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<TamberloProcessor> processor;
    std::unique_ptr<AP_Editor> frame;
    TamberloEditor* editor = nullptr;
};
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
} // namespace cut_texts

using namespace cut_texts;

// No text of the main editor, its bar, the deck strip's pages and the rack's pages is drawn cut
// to "..." at the default size.
TEST_F (CutTexts, NoTextOfTheMainEditorItsPagesAndTheBarIsCutGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    pumpPostedCalls();
    pumpMessages (20);

    std::map<juce::String, juce::String> found;
    findCutTexts (*frame, found);
    paintAndSnapshot (*frame, "Main editor texts");

    // The deck strip's pages, one at a time.
    auto* strip = findChild<TT_LinearWaveDisplay> (*frame);
    ASSERT_NE (strip, nullptr);
    for (int page = 0; page < strip->pages.buttons.size(); ++page)
    {
        if (strip->pages.getOpenPage() != page)
            strip->pages.clicked (page);
        pumpMessages (10);
        findCutTexts (*strip, found, "strip page " + juce::String (page));
        paintAndSnapshot (*strip, "Deck strip page " + juce::String (page));
    }

    // The bar's modulator row and its quick-launch row.
    auto& bar = frame->getLayout();
    for (auto* toggle : { &bar.automationToolsButton, &bar.favoritesButton })
    {
        const auto height = frame->getHeight();
        toggle->triggerClick();
        pumpUntil ([&]
                   { return frame->getHeight() != height; });
        pumpMessages (20);
    }
    findCutTexts (*frame, found, "rows");
    paintAndSnapshot (*frame, "Main editor with the bar's rows");

    // Each kind of modulator editor, chosen from a blank one and a new blank added after it.
    for (const auto& choice : BlankModUI::choices)
    {
        auto* row = findChild<ModRow> (*frame);
        ASSERT_NE (row, nullptr);
        auto* blank = findChild<BlankModUI> (*row);
        if (blank == nullptr)
        {
            row->getAddButton().triggerClick();
            pumpUntil ([&]
                       { return (blank = findChild<BlankModUI> (*row)) != nullptr; });
        }
        ASSERT_NE (blank, nullptr) << choice.text;
        blank->getButton ((int) (&choice - BlankModUI::choices.data()))->triggerClick();
        pumpUntil ([&]
                   { return findChild<BlankModUI> (*row) == nullptr; });
        pumpMessages (20);
        findCutTexts (*row, found, choice.text);
        paintAndSnapshot (*row, juce::String ("Modulator row ") + choice.text);
    }

    // The rack, and each page of its page containers.
    if (! bar.effectsRackButton.getToggleState())
        bar.effectsRackButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return bar.rackList != nullptr && bar.rackList->isShowing() && ! bar.rackList->getRows().isEmpty(); }));
    findCutTexts (*frame, found, "rack");
    int pages = 0;
    for (auto* row : bar.rackList->getRows())
        if (auto* container = dynamic_cast<ControlsContainer*> (row))
            for (int i = 0; i < container->pageButtons.size(); ++i)
            {
                container->pageButtons[i]->triggerClick();
                if (! pumpUntil ([&]
                                 { return container->getPage() != nullptr; }))
                    continue;
                pumpMessages (10);
                const auto name = container->pageButtons[i]->getButtonText();
                findCutTexts (*container, found, name);
                paintAndSnapshot (*container, "Rack page " + juce::String (++pages) + " " + name.removeCharacters (" &/"));
                container->loadButton.triggerClick();
                pumpUntil ([&]
                           { return container->getPage() == nullptr; });
            }
    EXPECT_GT (pages, 5) << "the rack's pages were reached";
    EXPECT_TRUE (found.empty()) << describeCuts (found);
}

// The main editor at the smallest and the largest size its frame allows: each is painted on a
// real window to the snapshots, and no control is pushed out of the frame.
TEST_F (CutTexts, TheMainEditorAtItsSmallestAndLargestSizeKeepsEveryControlInsideGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    frame->setTopLeftPosition (0, 0);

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
