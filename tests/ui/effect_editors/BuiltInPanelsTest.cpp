#include "GraphTestSupport.h"

#include "TextCuts.h"
#include "UiSnapshot.h"
#include "core/chain/BuiltInEffectList.h"
#include "core/chain/GainProcessor.h"
#include "core/processor/InternalPlugin.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/time/AudioVisualAP.h"
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/EnvFollowerProcessor.h"
#include "effects/time/ReverbProcessor.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/AudioVisualUI.h"
#include "ui/effect_editors/CompressorUI.h"
#include "ui/effect_editors/FilterGraph.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/NameAndValueLabel.h"

#include <cmath>

using namespace tamberlo::test;

namespace
{
constexpr double panelRate = 44100.0;
constexpr int panelBlock = 512;
constexpr int highestTypeId = 128;
// A panel that sets no size of its own is shown as a rack row would give it.
constexpr int unsizedWidth = 600, unsizedHeight = 300;

juce::String snapshotName (InternalPlugin& effect)
{
    return "builtin-" + effect.getName().toLowerCase().replaceCharacter (' ', '-');
}

class BuiltInPanels : public GraphWindowTest
{
protected:
    void TearDown() override
    {
        stopSharedTransport (*shared);
        GraphWindowTest::TearDown();
    }

    /** The factory's effect of that id, prepared; null when the factory makes none. */
    static std::unique_ptr<InternalPlugin> makePrepared (int typeId)
    {
        std::unique_ptr<InternalPlugin> effect (InternalPlugin::createEffect (typeId));
        if (effect != nullptr)
        {
            effect->setRateAndBufferSizeDetails (panelRate, panelBlock);
            effect->prepareToPlay (panelRate, panelBlock);
        }
        return effect;
    }

    /** Every effect the factory builds, prepared. */
    static std::vector<std::unique_ptr<InternalPlugin>> makeEveryBuiltIn()
    {
        std::vector<std::unique_ptr<InternalPlugin>> effects;
        for (int id = 0; id <= highestTypeId; ++id)
            if (BuiltInEffectList::isMadeByFactory (id))
                if (auto effect = makePrepared (id))
                    effects.push_back (std::move (effect));
        return effects;
    }

    /** A prepared effect's panel, shown on the window and snapshot; both null when either is missing. */
    std::pair<std::unique_ptr<InternalPlugin>, std::unique_ptr<juce::Component>> showPanelOf (int typeId, const juce::String& suffix)
    {
        auto effect = makePrepared (typeId);
        std::unique_ptr<juce::Component> panel (effect != nullptr ? effect->createPanel() : nullptr);
        if (panel == nullptr)
            return {};
        showAndSnapshot (*effect, *panel, snapshotName (*effect) + suffix);
        window.addAndMakeVisible (*panel);
        pumpMessages (20);
        return { std::move (effect), std::move (panel) };
    }

    static void feed (InternalPlugin& effect, int blocks)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, effect.getTotalNumInputChannels()), panelBlock);
        juce::MidiBuffer midi;
        juce::Random noise (7);
        for (int b = 0; b < blocks; ++b, ++blockCount)
        {
            for (int i = 0; i < panelBlock; ++i)
            {
                const double t = (double) (blockCount * panelBlock + i) / panelRate;
                const auto s = 0.3 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)
                               + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 1760.0 * t)
                               + 0.05 * (noise.nextDouble() - 0.5);
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.setSample (c, i, (float) s);
            }
            effect.processBlock (buffer, midi);
        }
    }

    /** Shows the panel on the window, lets its graphs run on fed audio, and snapshots it. */
    juce::Image showAndSnapshot (InternalPlugin& effect, juce::Component& panel, const juce::String& name)
    {
        if (panel.getWidth() <= 0 || panel.getHeight() <= 0)
            panel.setSize (unsizedWidth, unsizedHeight);
        const int w = panel.getWidth(), h = panel.getHeight();
        window.setSize (w, h);
        window.addAndMakeVisible (panel);
        panel.setTopLeftPosition (0, 0);
        if (! window.isOnDesktop())
            window.addToDesktop (0);
        window.setVisible (true);
        shared->graphPaintingAllowed.store (true);
        if (auto* shifting = dynamic_cast<ColorShiftingComponent*> (&panel))
            EXPECT_TRUE (pumpUntil ([shifting]
                                    { return shifting->isReadyToPaint(); },
                                    slowWorkLimitMs))
                << name;
        for (int round = 0; round < 10; ++round)
        {
            feed (effect, 4);
            pumpMessages (20);
        }
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        saveSnapshot (image, name);
        window.removeChildComponent (&panel);
        return image;
    }

    static inline int blockCount = 0;
};

} // namespace

// Every panel of every built-in, each of the compressor's views among them, on a real window
// with audio running through the effect, written to the snapshot folder for people to look at.
TEST_F (BuiltInPanels, EveryPanelOfEveryBuiltInIsWrittenToTheSnapshotsGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    TestPlayHead playing (120.0, 4, true);
    shared->getTransport().copyFromHost (&playing);
    shared->setHostSampleRate ((float) panelRate);

    auto effects = makeEveryBuiltIn();
    ASSERT_GE (effects.size(), (size_t) BuiltInEffectList::numRegisteredEffects);
    for (auto& effect : effects)
    {
        SCOPED_TRACE (effect->getName().toStdString());
        std::unique_ptr<juce::Component> panel (effect->createPanel());
        if (panel == nullptr)
        {
            // Only an effect the rack does not offer may go without a panel (the analyser).
            EXPECT_EQ (BuiltInEffectList::findEntry (effect->effectTypeId), nullptr);
            continue;
        }
        const auto image = showAndSnapshot (*effect, *panel, snapshotName (*effect));
        EXPECT_EQ (image.getWidth(), panel->getWidth());

        if (auto* compressor = dynamic_cast<CompressorUI*> (panel.get()))
        {
            window.addAndMakeVisible (*compressor);
            for (auto* toggle : { &compressor->responseButton, &compressor->inputButton })
            {
                toggle->triggerClick();
                pumpMessages (20);
                showAndSnapshot (*effect, *compressor, snapshotName (*effect) + "-" + toggle->getName());
                window.addAndMakeVisible (*compressor);
            }
            window.removeChildComponent (compressor);
        }
    }
}

namespace
{
void collectModeBoxes (juce::Component& c, juce::Array<BW_IconComboBox*>& found)
{
    for (auto* child : c.getChildren())
    {
        if (auto* box = dynamic_cast<BW_IconComboBox*> (child); box != nullptr && box->getName() == "mode" && box->isShowing())
            found.add (box);
        collectModeBoxes (*child, found);
    }
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < juce::jmin (a.getHeight(), b.getHeight()); ++y)
        for (int x = 0; x < juce::jmin (a.getWidth(), b.getWidth()); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return differing;
}

/** The pixels of a painted box, inside its edge, that stand out from its background. */
int inkedPixels (const juce::Image& image)
{
    const auto background = image.getPixelAt (2, image.getHeight() / 2);
    int inked = 0;
    for (int y = 3; y < image.getHeight() - 3; ++y)
        for (int x = 3; x < image.getWidth() - 3; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - background.getRed()) + std::abs (p.getGreen() - background.getGreen())
                    + std::abs (p.getBlue() - background.getBlue())
                > 60)
                ++inked;
        }
    return inked;
}
} // namespace

// The filter stages' mode boxes (the filter effect, both delay taps, the glitch, the bit crusher
// and the parametric equaliser's band panel) draw the mode they hold, and another mode otherwise.
TEST_F (BuiltInPanels, ModeBoxesShowTheirModeGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    struct Case
    {
        int typeId, boxes;
    };
    const Case cases[] = { { 2, 1 }, { 4, 2 }, { 11, 1 }, { 17, 1 }, { 6, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typeId);
        auto [effect, panel] = showPanelOf (c.typeId, "-modes");
        ASSERT_NE (panel, nullptr);

        juce::Array<BW_IconComboBox*> boxes;
        collectModeBoxes (*panel, boxes);
        ASSERT_EQ (boxes.size(), c.boxes);
        for (auto* box : boxes)
        {
            ASSERT_GE (box->getNumItems(), 2);
            const int shown = box->selectedIndex;
            ASSERT_TRUE (juce::isPositiveAndBelow (shown, box->getNumItems()));
            const auto first = box->createComponentSnapshot (box->getLocalBounds(), true, 1.0f);
            EXPECT_GT (inkedPixels (first), 15) << "the icon of " << box->names[shown];

            box->setSelectedId ((shown + 1) % box->getNumItems());
            pumpMessages (20);
            const auto second = box->createComponentSnapshot (box->getLocalBounds(), true, 1.0f);
            EXPECT_GT (inkedPixels (second), 15);
            EXPECT_GT (differingPixels (first, second), 15) << "another mode draws another icon";
        }
        window.removeChildComponent (panel.get());
    }
}

namespace
{
struct PaintProbe : juce::Component
{
    PaintProbe() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};
} // namespace

// Each of the visualiser's three views draws a picture of the audio running through it, and on
// a window the spectrum view keeps being redrawn in step with the display as the audio runs.
TEST_F (BuiltInPanels, VisualiserViewsDrawTheAudioGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto effect = makePrepared (AudioVisualAP::typeId);
    ASSERT_NE (effect, nullptr);
    std::unique_ptr<juce::Component> made (effect->createPanel());
    auto* panel = dynamic_cast<AudioVisualUI*> (made.get());
    ASSERT_NE (panel, nullptr);
    for (int view : { AudioVisualUI::inputView, AudioVisualUI::spectrumView, AudioVisualUI::historyView })
    {
        SCOPED_TRACE (view);
        window.addAndMakeVisible (*panel);
        panel->viewBox.setSelectedId (view, juce::sendNotificationSync);
        const auto image = showAndSnapshot (*effect, *panel, "builtin-visualiser-view-" + juce::String (view));
        // The middle of the picture, clear of the box and the edges.
        const auto middle = image.getClippedImage (image.getBounds().reduced (60, 40));
        EXPECT_GT (inkedPixels (middle), 200);
    }

    PaintProbe probe;
    panel->addAndMakeVisible (probe);
    probe.setBounds (panel->getLocalBounds());
    window.addAndMakeVisible (*panel);
    panel->viewBox.setSelectedId (AudioVisualUI::spectrumView, juce::sendNotificationSync);
    pumpMessages (100);
    const int before = probe.paints;
    for (int round = 0; round < 20; ++round)
    {
        feed (*effect, 2);
        pumpMessages (25);
    }
    EXPECT_GT (probe.paints - before, 5);
    panel->removeChildComponent (&probe);
    window.removeChildComponent (panel);
}

namespace
{
BW_Slider* sliderOf (juce::Component& panel, MidiParam* param)
{
    for (auto* child : panel.getChildren())
        if (auto* slider = dynamic_cast<BW_Slider*> (child); slider != nullptr && slider->getParameter() == param)
            return slider;
    return nullptr;
}
} // namespace

// The Gain panel's knob is bound to "Gain" and names it; the switches of the envelope follower
// ("Mode") and the chorus ("Stereo") draw their state; the follower's names lie under its knobs.
TEST_F (BuiltInPanels, SmallPanelsNameTheirKnobsAndShowTheirSwitchesGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    struct Case
    {
        int typeId;
        int switchIndex; // -1: none
    };
    const Case cases[] = { { GainProcessor::typeId, -1 }, { EnvFollowerProcessor::typeId, 0 }, { ChorusProcessor::typeId, 4 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typeId);
        auto [effect, panel] = showPanelOf (c.typeId, "-controls");
        ASSERT_NE (panel, nullptr);

        if (c.typeId == GainProcessor::typeId)
        {
            auto* knob = sliderOf (*panel, effect->getParamIfExists (0));
            EXPECT_NE (knob, nullptr) << "a knob bound to Gain";
            if (knob != nullptr)
            {
                EXPECT_TRUE (knob->isVisible());
                EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (45, 45, 60, 60));
                EXPECT_EQ (knob->label.getText(), "Gain");
            }
            EXPECT_TRUE (formatParameterValue (*effect->getParamIfExists (0)).endsWith ("dB"));
        }
        if (c.switchIndex >= 0)
        {
            auto* param = effect->getParamIfExists (c.switchIndex);
            auto* toggle = sliderOf (*panel, param);
            ASSERT_NE (toggle, nullptr);
            ASSERT_TRUE (toggle->isToggle());
            param->setValueNormalised (0.0f, true);
            const auto off = toggle->createComponentSnapshot (toggle->getLocalBounds(), true, 1.0f);
            param->setValueNormalised (1.0f, true);
            const auto on = toggle->createComponentSnapshot (toggle->getLocalBounds(), true, 1.0f);
            EXPECT_GT (differingPixels (off, on), 30) << "on and off look alike";
        }
        if (c.typeId == EnvFollowerProcessor::typeId)
            for (int i = 1; i < effect->getNumParams(); ++i)
                if (auto* knob = sliderOf (*panel, effect->getParamIfExists (i)))
                {
                    EXPECT_GE (knob->label.getY(), knob->getWidth()) << knob->getName() << ": its name lies under its knob";
                    // A name cut short under its knob comes whole as the tooltip.
                    const auto name = knob->label.getText();
                    if (knob->label.getFont().getStringWidthFloat (name) > (float) knob->label.getWidth())
                        EXPECT_EQ (knob->getTooltip(), name);
                }
        window.removeChildComponent (panel.get());
    }
}

// No name or number of any built-in's panel, at the panel's own size, is cut: to "...", to a
// name's first letters, or by the bounds of the control that draws it or of its parents.
TEST_F (BuiltInPanels, NoTextOfAnyBuiltInPanelIsCutGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    TestPlayHead playing (120.0, 4, true);
    shared->getTransport().copyFromHost (&playing);
    shared->setHostSampleRate ((float) panelRate);

    std::map<juce::String, juce::String> found;
    int panels = 0;
    for (auto& effect : makeEveryBuiltIn())
    {
        std::unique_ptr<juce::Component> panel (effect->createPanel());
        if (panel == nullptr)
            continue;
        ++panels;
        showAndSnapshot (*effect, *panel, snapshotName (*effect));
        window.addAndMakeVisible (*panel);
        pumpMessages (20);
        findCutTexts (*panel, found, effect->getName(), CutKinds::ellipsesAndClipping);
        // The compressor's other views too.
        if (auto* compressor = dynamic_cast<CompressorUI*> (panel.get()))
            for (auto* toggle : { &compressor->responseButton, &compressor->inputButton })
            {
                toggle->triggerClick();
                pumpMessages (20);
                findCutTexts (*panel, found, effect->getName() + " " + toggle->getName(), CutKinds::ellipsesAndClipping);
            }
        window.removeChildComponent (panel.get());
    }
    EXPECT_GE (panels, BuiltInEffectList::numRegisteredEffects);
    EXPECT_TRUE (found.empty()) << describeCuts (found);
}

namespace
{
void collectSliders (juce::Component& c, juce::Array<BW_Slider*>& found)
{
    for (auto* child : c.getChildren())
    {
        if (auto* slider = dynamic_cast<BW_Slider*> (child))
            found.add (slider);
        collectSliders (*child, found);
    }
}

/** True when the shown name is a longer name broken off inside a word. */
bool cutInsideAWord (const juce::String& shown, const juce::String& whole)
{
    return shown.isNotEmpty() && whole.length() > shown.length() && whole.startsWith (shown)
           && juce::CharacterFunctions::isLetter (whole[shown.length()])
           && juce::CharacterFunctions::isLetter (whole[shown.length() - 1]);
}
} // namespace

// The knobs of the delay, the reverb and the bit crusher (its noise filter's knobs among them)
// show their parameters' names whole, a long name too, not broken off after a few letters.
TEST_F (BuiltInPanels, KnobsShowTheirParametersWholeNamesGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    const juce::String longName ("Slope Threshold");
    struct Case
    {
        int typeId, renamed; // the parameter given the long name (of the noise filter, for the bit crusher)
    };
    for (const auto& c : { Case { DelayProcessor::typeId, 1 }, Case { ReverbProcessor::typeId, 1 }, Case { BitCrusherProcessor::typeId, 5 } })
    {
        SCOPED_TRACE (c.typeId);
        auto effect = makePrepared (c.typeId);
        ASSERT_NE (effect, nullptr);
        auto* crusher = dynamic_cast<BitCrusherProcessor*> (effect.get());
        auto* renamed = crusher != nullptr ? crusher->getNoiseFilter().getParamIfExists (c.renamed) : effect->getParamIfExists (c.renamed);
        ASSERT_NE (renamed, nullptr);
        renamed->setName (longName, true);

        std::unique_ptr<juce::Component> panel (effect->createPanel());
        ASSERT_NE (panel, nullptr);
        showAndSnapshot (*effect, *panel, snapshotName (*effect) + "-names");
        window.addAndMakeVisible (*panel);
        pumpMessages (20);

        juce::Array<BW_Slider*> sliders;
        collectSliders (*panel, sliders);
        ASSERT_FALSE (sliders.isEmpty());
        bool shown = false;
        for (auto* slider : sliders)
        {
            EXPECT_FALSE (cutInsideAWord (slider->getName(), longName)) << slider->getName();
            shown = shown || slider->getName() == longName;
        }
        EXPECT_TRUE (shown) << "a knob shows the long name";
        window.removeChildComponent (panel.get());
    }
}
