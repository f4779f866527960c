#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "core/chain/BuiltInEffectList.h"
#include "core/processor/InternalPlugin.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "ui/effect_editors/CompressorUI.h"
#include "ui/effect_editors/FilterGraph.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <cmath>

using namespace tamberlo::test;

namespace
{
constexpr double panelRate = 44100.0;
constexpr int panelBlock = 512;
constexpr int highestTypeId = 128;
// A panel that sets no size of its own is shown as a rack row would give it.
constexpr int unsizedWidth = 600, unsizedHeight = 300;

class BuiltInPanels : public GraphWindowTest
{
protected:
    void TearDown() override
    {
        stopSharedTransport (*shared);
        GraphWindowTest::TearDown();
    }

    /** Every effect the factory builds, prepared and fed a chord with some noise. */
    static std::vector<std::unique_ptr<InternalPlugin>> makeEveryBuiltIn()
    {
        std::vector<std::unique_ptr<InternalPlugin>> effects;
        for (int id = 0; id <= highestTypeId; ++id)
            if (BuiltInEffectList::isMadeByFactory (id))
                if (auto* effect = InternalPlugin::createEffect (id))
                {
                    effect->setRateAndBufferSizeDetails (panelRate, panelBlock);
                    effect->prepareToPlay (panelRate, panelBlock);
                    effects.emplace_back (effect);
                }
        return effects;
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

juce::String snapshotName (InternalPlugin& effect)
{
    return "builtin-" + effect.getName().toLowerCase().replaceCharacter (' ', '-');
}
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
