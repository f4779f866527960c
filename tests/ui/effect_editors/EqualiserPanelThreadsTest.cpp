/*
 * Runs five filter, equaliser and crusher effects while their user interfaces are alive, once for
 * threading and once for heap use. In the first test an audio thread processes sine blocks while
 * the test's own thread creates, paints and destroys panels on the same effect. In the second,
 * allocations are counted over blocks that run with a painted editor open. Both tests build fresh
 * effects, and in both the panel or editor goes before the effect it belongs to.
 */
#include "GraphTestSupport.h"

#include "dsp/filters/FlowFilterProcessor.h"
#include "effects/dynamics/AmbivoEQAP.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/time/BitCrusherProcessor.h"
#include "support/MasterBlockRun.h"
#include "ui/effect_editors/AmbivoEditor.h"

#include <thread>

using namespace tamberlo::test;

namespace
{
constexpr double panelRate = 44100.0;
constexpr int panelBlock = 256;

std::vector<std::unique_ptr<InternalPlugin>> makeEffects()
{
    std::vector<std::unique_ptr<InternalPlugin>> effects;
    effects.push_back (std::make_unique<AmbivoEQAP>());
    effects.push_back (std::make_unique<BitCrusherProcessor>());
    effects.push_back (std::make_unique<GraphicEQProcessor> (31));
    effects.push_back (std::make_unique<MultiBandEQProcessor>());
    effects.push_back (std::make_unique<FlowFilterProcessor>());
    return effects;
}

void fillSine (int block, juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.3f * std::sin (0.03f * (float) (i + block * buffer.getNumSamples()) + (float) ch));
}

class EqualiserPanelThreads : public GraphWindowTest
{
};

class EqualiserEditorsOpen : public GraphWindowTest
{
};
} // namespace

// Each panel opens, paints, renders its graphs and closes 50 times while the audio thread runs
// blocks that feed its analysers, scopes and band curves.
TEST_F (EqualiserPanelThreads, PanelsOpenAndCloseWhileBlocksRun)
{
    auto effects = makeEffects();
    for (auto& effect : effects)
    {
        SCOPED_TRACE (effect->getName());
        effect->setRateAndBufferSizeDetails (panelRate, panelBlock);
        // Preparation has to finish before the audio thread below makes its first processBlock
        // call.
        effect->prepareToPlay (panelRate, panelBlock);

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        // The thread captures the flags and the effect by reference, so it must be joined before
        // this loop pass ends. Its audio and MIDI buffers belong to it alone.
        std::thread audio ([&]
                           {
                               juce::AudioBuffer<float> buffer (2, panelBlock);
                               juce::MidiBuffer midi;
                               while (! stop.load())
                               {
                                   fillSine (blocks.load(), buffer);
                                   effect->processBlock (buffer, midi);
                                   blocks.fetch_add (1);
                                   std::this_thread::yield();
                               } });

        for (int round = 0; round < 50; ++round)
        {
            std::unique_ptr<juce::Component> panel (effect->createPanel());
            ASSERT_NE (panel, nullptr);
            // Widths grow by 0, 1 or 2 px in turn, so the layout also runs at sizes other than the
            // panel's own.
            panel->setSize (panel->getWidth() + round % 3, panel->getHeight());
            if (auto* editor = dynamic_cast<AmbivoEditor*> (panel.get()))
            {
                editor->graph.renderFrame();
                // The modulo keeps the band index in range over the 50 rounds.
                editor->graph.selectBand (round % AmbivoEQAP::numBands);
            }
            juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
            juce::Graphics g (image);
            panel->paintEntireComponent (g, true);
            pumpMessages (1);
        }
        // The flag must be set before the join, or the loop would not end. A block count above
        // zero then shows that audio did run.
        stop.store (true);
        audio.join();
        EXPECT_GT (blocks.load(), 0);
        pumpPostedCalls();
    }
}

// With each effect's framed editor open and painted, its blocks touch no heap while the
// message thread runs the editor's timers.
TEST_F (EqualiserEditorsOpen, BlocksAllocateNothingWhileTheEditorIsOpen)
{
    auto effects = makeEffects();
    for (auto& effect : effects)
    {
        SCOPED_TRACE (effect->getName());
        std::unique_ptr<juce::AudioProcessorEditor> editor (effect->createEditor());
        ASSERT_NE (editor, nullptr);
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        {
            // The inner scope ends the Graphics before the allocation count starts.
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
        }
        const auto allocations = allocationsOverBlocks (*effect, panelRate, panelBlock,
                                                        [] (int block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
                                                        { fillSine (block, buffer); });
        EXPECT_EQ (allocations, 0u);
        // JUCE expects the processor to hear of the editor's end before the editor's destructor
        // runs, so this call precedes the reset.
        effect->editorBeingDeleted (editor.get());
        editor.reset();
        pumpPostedCalls();
    }
}
