/*
 * Drives the parameter editor and the mod link viewer against the parameters of a real processor.
 * MIDI enters through processBlock, shows up in the editor's monitor, is picked there by a mouse
 * press and becomes a mapping of the parameter, which the mapping list paints and switches between
 * modes. The range slider is dragged with made-up mouse events and read back from the parameter.
 * The tests ending in Gui open real windows and then destroy the parameter or slider behind them;
 * that closing, like a triggered button click, is awaited by pumping messages, so a check straight
 * after the call would come too early.
 */
#include "ParamControlTestSupport.h"

#include "UiSnapshot.h"
#include "ui/modulation/ModLinkViewer.h"
#include "ui/shell/AP_Layout.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/widgets/ParameterEditor.h"
#include "ui/widgets/ParameterMenu.h"

using namespace tamberlo::test;

namespace
{
// Adds the two inputs the editor needs to the shared fixture: blocks of MIDI for its monitor and
// plain presses for its lists.
class ParameterEditorTest : public ParamControlTest
{
protected:
    // A block through the master processor, as a host hands it MIDI.
    void playBlock (std::initializer_list<juce::MidiMessage> messages)
    {
        // The processor is made master and prepared on the first block only; later calls in the
        // same test go on with that state. The buffer below has the 256 samples announced here.
        if (! processor->isMasterProcessor())
        {
            processor->setAsMasterProcessor (true);
            processor->setRateAndBufferSizeDetails (44100.0, 256);
            processor->prepareToPlay (44100.0, 256);
        }
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        auto midi = midiBlock (messages);
        processor->processBlock (buffer, midi);
    }

    // Sends the press alone, without a release, so the monitor and the mapping list have to act on
    // mouseDown.
    static void click (juce::Component& c, int x, int y) { c.mouseDown (mouse (c, { (float) x, (float) y }, { (float) x, (float) y })); }
};

// Counts the pixels that differ from the background in rows top to top + height - 1. Four columns
// at either side are left out, so a border drawn there does not pass for text.
int textPixelsInRow (const juce::Image& image, int top, int height, juce::Colour background)
{
    int n = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = 4; x < image.getWidth() - 4; ++x)
            n += image.getPixelAt (x, y) != background ? 1 : 0;
    return n;
}
} // namespace

// Follows one controller the whole way: block, monitor row, Learn button, mapping, painted row.
// The channel is 2, not 1, so a mapping that fell back to the first channel would show.
TEST_F (ParameterEditorTest, ControllerFromABlockIsLearnedFromTheMonitor)
{
    auto& p = param (0);
    ParameterEditor editor (&p);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 420, 400));
    EXPECT_EQ (editor.monitor.getBounds(), juce::Rectangle<int> (4, 120, 202, 200));
    EXPECT_EQ (editor.mappingList.getBounds(), juce::Rectangle<int> (210, 120, 202, 200));

    playBlock ({ juce::MidiMessage::controllerEvent (2, 74, 100) });
    // The newest message stands in the top row, so y 5 picks the one just played.
    click (editor.monitor, 30, 5);
    EXPECT_TRUE (editor.monitor.selectedMessage.isController());
    EXPECT_EQ (editor.monitor.selectedMessage.getControllerNumber(), 74);
    paintAndSnapshot (editor, "parameter-editor-selected");

    // triggerClick posts the click instead of running it, hence the pumping before the mapping is
    // looked at.
    editor.learnButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.getMappings().size() == 1; }));
    EXPECT_TRUE (p.getMappings()[0]->message.isController());
    EXPECT_EQ (p.getMappings()[0]->message.getChannel(), 2);

    const auto list = paintAndSnapshot (editor.mappingList, "parameter-editor-mappings");
    const auto background = editor.mappingList.findColour (10034);
    // Rows of the list lie 22 pixels apart: the first is sampled at 2 to 21, the second at 24 to
    // 43. One mapping must leave text in the first and nothing at all in the second.
    EXPECT_GT (textPixelsInRow (list, 2, 20, background), 20) << "the mapping's row";
    EXPECT_EQ (textPixelsInRow (list, 24, 20, background), 0);
}

TEST_F (ParameterEditorTest, OnlyNotesAndControllersAreLearned)
{
    auto& p = param (0);
    ParameterEditor editor (&p);
    for (const auto& message : { juce::MidiMessage::pitchWheel (1, 9000), juce::MidiMessage::programChange (1, 5) })
    {
        SCOPED_TRACE (message.getDescription());
        playBlock ({ message });
        click (editor.monitor, 30, 5);
        // Makes sure the press picked the new message before its refusal is tested. A pitch wheel
        // message has 3 bytes and a program change 2, so a selection left over from the first pass
        // fails here.
        ASSERT_EQ (editor.monitor.selectedMessage.getRawDataSize(), message.getRawDataSize());
        // Called directly, not through the button, so learning has finished on return and an empty
        // list really means a refusal.
        editor.learnSelected();
        EXPECT_TRUE (p.getMappings().isEmpty());
    }
    // The counter-check: a note taken along the same path is learned, so the empty lists above are
    // not due to a path that never learns.
    playBlock ({ juce::MidiMessage::noteOn (1, 60, 0.5f) });
    click (editor.monitor, 30, 5);
    editor.learnSelected();
    EXPECT_EQ (p.getMappings().size(), 1);
}

// Rows are hit where they are drawn, 20 pixels apart; below the last one nothing is picked.
TEST_F (ParameterEditorTest, MonitorRowsAreHitAtTheirDrawnPitch)
{
    ParameterEditor editor (&param (0));
    for (int cc = 0; cc < 12; ++cc)
        playBlock ({ juce::MidiMessage::controllerEvent (1, cc, 1) });

    struct Case
    {
        int y, controller;
    };
    // The latest is controller 11 in row 0; row r shows controller 11 - r.
    for (const auto& c : { Case { 5, 11 }, Case { 150, 4 }, Case { 199, 2 } })
    {
        // With 20 pixels to a row, y 150 falls in row 7 and gives controller 11 - 7 = 4; y 199 is
        // the last pixel of row 9 and gives 11 - 9 = 2.
        click (editor.monitor, 30, c.y);
        EXPECT_EQ (editor.monitor.selectedMessage.getControllerNumber(), c.controller) << "y " << c.y;
    }
    const auto before = editor.monitor.selectedMessage;
    // Three pixels below the last row. The earlier selection has to stay, neither cleared nor
    // moved to another message.
    click (editor.monitor, 30, MidiMonitor::numRows * MidiMonitor::rowPitch + 3);
    EXPECT_EQ (editor.monitor.selectedMessage.getControllerNumber(), before.getControllerNumber());
    paintAndSnapshot (editor.monitor, "midi-monitor");
}

// A press on a mapping's row toggles its fine flag, and only that of the row hit.
TEST_F (ParameterEditorTest, MappingClickedTwiceIsBackInItsMode)
{
    auto& p = param (0);
    p.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 10), {}));
    p.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 9, 10), {}));
    ParameterEditor editor (&p);

    // At 22 pixels to a row, y 25 lies in row 1, the second mapping.
    click (editor.mappingList, 20, 25);
    EXPECT_FALSE (p.getMappings()[0]->fine);
    EXPECT_TRUE (p.getMappings()[1]->fine);
    const auto fine = paintAndSnapshot (editor.mappingList, "midi-map-fine");
    EXPECT_GT (fine.getPixelAt (0, 0).getAlpha(), 0);
    click (editor.mappingList, 20, 25);
    EXPECT_FALSE (p.getMappings()[1]->fine);
    // y 110 would be row 5, while only rows 0 and 1 exist. The press is still inside the list, so
    // it is the row lookup that has to turn it down.
    click (editor.mappingList, 20, 22 * 5);
    EXPECT_FALSE (p.getMappings()[0]->fine || p.getMappings()[1]->fine) << "below the rows";
}

// Dragging the lower thumb onto the upper one, or to either end, keeps the range in
// 0..0.99 / 0.1..1 of the slider with a gap of 0.01.
TEST_F (ParameterEditorTest, RangeKeepsItsGapAndBounds)
{
    auto& p = param (0);
    // With a full range of 0 to 100, the gap of 0.01 becomes 1 and the limits 0.99 and 0.1 become
    // 99 and 10.
    p.setRanges (0.0f, 100.0f);
    ParameterEditor editor (&p);
    auto& range = editor.rangeSlider;

    const auto thumbX = [&] (double value)
    { return (float) range.getPositionOfValue (value); };
    // Press, drag and release at a fixed height. The press has to land on a thumb's position, as
    // that decides which of the two moves.
    const auto drag = [&] (float fromX, float toX)
    {
        const juce::Point<float> from (fromX, 10.0f), to (toX, 10.0f);
        range.mouseDown (mouse (range, from, from));
        range.mouseDrag (mouse (range, to, from, juce::ModifierKeys::leftButtonModifier, true));
        range.mouseUp (mouse (range, to, from, juce::ModifierKeys::leftButtonModifier, true));
    };

    // Lower thumb onto the upper one.
    drag (thumbX (0.0), thumbX (100.0) + 20.0f);
    // The drag aimed 20 pixels past the upper thumb, so without the limit the two would meet or
    // cross. The lower one has to stop at 99, one short of 100.
    auto current = p.getCurrentRange();
    EXPECT_LE (current.start, 99.0f + 0.01f);
    EXPECT_NEAR (current.end - current.start, 1.0f, 0.02f) << current.start << " .. " << current.end;

    // Upper thumb down to the start.
    range.setMinAndMaxValues (50.0, 100.0, juce::dontSendNotification);
    // The lower thumb was set back to 50 first, since after the previous drag the two stood only 1
    // apart and a press could take the wrong one.
    drag (thumbX (100.0), thumbX (0.0) - 20.0f);
    current = p.getCurrentRange();
    EXPECT_GE (current.end, 10.0f - 0.01f);
    EXPECT_LT (current.start, current.end);

    // Set from code, the thumbs leave the range alone.
    const auto before = p.getCurrentRange();
    range.setMinAndMaxValues (20.0, 30.0);
    EXPECT_EQ (p.getCurrentRange().start, before.start);

    // Each tuple holds the two proportions asked for, then the two expected. Both at 1 give 0.99
    // and 1, both at 0 give 0 and 0.1, both at 0.5 open to 0.5 and 0.51, and 0.2 to 0.6 passes
    // unchanged.
    for (const auto& [lo, hi, p0, q0] : { std::tuple { 1.0, 1.0, 0.99, 1.0 }, { 0.0, 0.0, 0.0, 0.1 }, { 0.5, 0.5, 0.5, 0.51 }, { 0.2, 0.6, 0.2, 0.6 } })
    {
        const auto [pq, qq] = ParameterEditor::limitRangeProportions (lo, hi);
        EXPECT_NEAR (pq, p0, 1.0e-9);
        EXPECT_NEAR (qq, q0, 1.0e-9);
    }
}

// The editor holds its parameter weakly; the window closes when the parameter goes with its processor.
TEST_F (ParameterEditorTest, WindowClosesWhenTheParameterGoesGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& slider = makeSlider (60, 60);
    BW_Slider::handleMenuResult (ParameterMenu::midiMapId, &slider);

    // Searches all desktop windows depth first and returns the first editor, or null. It is run
    // afresh for each check, because a kept pointer would dangle once the window has closed.
    const auto findEditor = []() -> ParameterEditor*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            // A std::function, since the lambda has to call itself by name.
            std::function<ParameterEditor*(juce::Component&)> walk = [&] (juce::Component& c) -> ParameterEditor*
            {
                if (auto* e = dynamic_cast<ParameterEditor*> (&c))
                    return e;
                for (auto* child : c.getChildren())
                    if (auto* e = walk (*child))
                        return e;
                return nullptr;
            };
            if (auto* e = walk (*desktop.getComponent (i)))
                return e;
        }
        return nullptr;
    };
    ASSERT_TRUE (pumpUntil ([&]
                            { return findEditor() != nullptr && findEditor()->isShowing(); }));
    EXPECT_EQ (findEditor()->getParameter(), &param (0));
    auto* window = findEditor()->findParentComponentOfClass<SettingsWindow>();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTitle(), "Parameter");
    EXPECT_FLOAT_EQ (window->getScale(), 1.25f * juce::Desktop::getInstance().getGlobalScaleFactor());
    EXPECT_NE (dynamic_cast<Screen*> (window->getParentComponent()), nullptr);

    // The host parameter goes with the processor, so the listener comes off first, and the null
    // pointer tells TearDown not to remove it again. The sliders go before the parameters they are
    // bound to.
    host->removeListener (&heard);
    host = nullptr;
    sliders.clear();
    processor.reset();
    EXPECT_TRUE (pumpUntil ([&]
                            { return findEditor() == nullptr; }));
}

// The link viewer: Ctrl-click and "Mix Mods" open it under an AP_Layout; it lists the links
// and goes with its slider or its parameter.
TEST_F (ParameterEditorTest, LinkViewerListsLinksAndGoesWithItsSliderGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto lfo = processor->addModulator (AutoMod::lfo);
    ASSERT_NE (lfo, nullptr);
    lfo->colour = juce::Colours::limegreen;
    lfo->addLink (&param (0), 0.4f);

    // Handed to the layout, not made by makeSlider, whose array would delete it as well.
    auto* slider = new BW_Slider (&param (0));
    slider->setSize (60, 60);
    AP_Layout layout (slider, processor.get());
    layout.setSize (100, 100);
    showOnWindow (layout);

    slider->collectModColours();
    EXPECT_EQ (slider->modColours, juce::Array<juce::Colour> ({ juce::Colours::limegreen }));
    const auto dots = paintAndSnapshot (*slider, "slider-mod-dots");
    const int w = slider->getWidth(), h = slider->getHeight();
    // For a slider of 60 by 60 this is min (42, 52) / 2 + 30 - 3 + 1 = 49, so the pixel read is
    // (49, 4). A grey pixel has equal channels and fails the margin of 60.
    const auto dot = dots.getPixelAt (juce::jmin (h - 18, w - 8) / 2 + w / 2 - 3 + 1, 4);
    EXPECT_GT (dot.getGreen(), dot.getRed() + 60) << "a dot in the modulator's colour";

    slider->mouseDown (mouse (*slider, { 30, 30 }, { 30, 30 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)));
    slider->mouseUp (mouse (*slider, { 30, 30 }, { 30, 30 }));
    auto* viewer = slider->getModLinkViewer();
    ASSERT_NE (viewer, nullptr);
    EXPECT_TRUE (viewer->isOnDesktop());
    ASSERT_EQ (viewer->getRows().size(), 1);
    EXPECT_FLOAT_EQ (viewer->getRows()[0].depth, 0.4f);
    EXPECT_EQ (viewer->getBounds().getCentreX(), slider->getScreenBounds().getCentreX());
    EXPECT_EQ (viewer->getY(), slider->getScreenBounds().getBottom() + 2);
    paintAndSnapshot (*viewer, "mod-link-viewer");

    // "Mix Mods" opens a new one in its place; the slider's going takes it along.
    BW_Slider::handleMenuResult (ParameterMenu::modsId, slider);
    // Still one viewer, so the earlier one was replaced and `viewer` must not be used from here
    // on.
    ASSERT_EQ (ModLinkViewer::getOpenViewers().size(), 1);
    layout.getContent()->setVisible (false);
    EXPECT_EQ (ModLinkViewer::getOpenViewers().size(), 1);

    // Without an AP_Layout nothing opens.
    BW_Slider alone (&param (0));
    // This slider shows the same linked parameter, so it is the lack of a layout, not of links,
    // that keeps the viewer shut.
    BW_Slider::handleMenuResult (ParameterMenu::modsId, &alone);
    EXPECT_EQ (alone.getModLinkViewer(), nullptr);
    EXPECT_TRUE (alone.modColours.isEmpty());

    window.removeAllChildren();
    window.removeFromDesktop();
    lfo->clearLinks();
}

TEST_F (ParameterEditorTest, LinkViewerGoesWithItsParameterGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    // Belongs to no processor, so it can be destroyed by itself while the processor the viewer was
    // given lives on.
    auto own = std::make_unique<MidiParam> ("Loose", juce::NormalisableRange<float> (0.0f, 1.0f));
    ModLinkViewer::open (*processor, *own, nullptr, { 10, 10, 0, 0 }, false);
    ASSERT_EQ (ModLinkViewer::getOpenViewers().size(), 1);
    EXPECT_EQ (ModLinkViewer::getOpenViewers()[0]->getPosition(), juce::Point<int> (10, 10));
    own.reset();
    EXPECT_TRUE (pumpUntil ([]
                            { return ModLinkViewer::getOpenViewers().isEmpty(); }));

    // And with the slider it was opened from.
    auto slider = std::make_unique<BW_Slider> (&param (0));
    // Here the parameter belongs to the processor and stays alive, so only the slider's end can
    // close the viewer.
    ModLinkViewer::open (*processor, param (0), slider.get(), { 10, 10, 0, 0 }, false);
    slider.reset();
    EXPECT_TRUE (pumpUntil ([]
                            { return ModLinkViewer::getOpenViewers().isEmpty(); }));
}
