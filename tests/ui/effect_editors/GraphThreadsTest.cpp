/*
 * Runs the DSP and the drawing against each other: a second thread pushes sine blocks through a
 * filter, a widener and an LFO while the test's own thread paints the graphs that read from them.
 * Processors are prepared and graphs built before the thread starts, so from then on the two sides
 * meet only in the data the processors share with their displays. The drawing loop also resizes,
 * recolours and changes the analysis length as it goes. Counters are checked after the thread has
 * been joined.
 */
#include "GraphTestSupport.h"

#include "dsp/filters/FlowFilterProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "effects/time/WaveGenProcessor.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/FilterGraph.h"
#include "ui/effect_editors/OscScope.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"

#include <thread>

using namespace tamberlo::test;

namespace
{
constexpr double threadsRate = 44100.0;
constexpr int threadsBlock = 256;

// Holds no processor of its own, unlike GraphWindowTestWith, because the test needs three. They
// are locals of the test body and so are gone before TearDown releases the shared data.
class GraphThreads : public GraphWindowTest
{
};
} // namespace

// The audio thread feeds the analyser, the scope feed, the widener's and the LFO's queues and
// an audio-rate modulation of the cutoff, while the message thread renders every graph,
// resizes them, changes gradients and switches the analysis length.
TEST_F (GraphThreads, GraphsRenderWhileTheAudioThreadFeedsThemGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    FlowFilterProcessor filter;
    StereoizerProcessor widener;
    WaveGenProcessor lfo;
    for (auto* p : std::initializer_list<InternalPlugin*> { &filter, &widener, &lfo })
        p->prepareToPlay (threadsRate, threadsBlock);

    // Audio rate is switched on before the thread exists, so the first block already takes that
    // path.
    auto modulated = filter.getParam (2)->getValueObject();
    ASSERT_NE (modulated, nullptr);
    modulated->setAudioRate (true);

    FilterGraph graph (filter);
    // The goniometer takes the widener's queues, so the widener is declared first and destroyed
    // last.
    Goniometer gonio (widener.getLeftDisplayQueue(), widener.getRightDisplayQueue());
    std::unique_ptr<WaveGeneratorGraph> wave (dynamic_cast<WaveGeneratorGraph*> (lfo.createGraph()));
    ASSERT_NE (wave, nullptr);
    OscScope scope (&filter);
    window.setSize (800, 600);
    window.addAndMakeVisible (gonio);
    window.addAndMakeVisible (*wave);
    window.addAndMakeVisible (scope);
    gonio.setBounds (400, 0, 200, 200);
    wave->setBounds (0, 300, 300, 100);
    scope.setBounds (400, 300, 300, 100);
    ASSERT_TRUE (showOnWindow (graph, 400, 300));
    // Both gestures stay open for the whole run and are closed after the join, so the graphs are
    // drawn with parameters 2 and 3 held.
    filter.getParam (2)->beginGesture();
    filter.getParam (3)->beginGesture();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    // The lambda captures locals by reference, so the join must come before they go. An ASSERT
    // between here and the join could return early and destroy a joinable thread, which terminates
    // the program.
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, threadsBlock);
                           juce::MidiBuffer midi;
                           int index = 0;
                           while (! stop.load())
                           {
                               // The index runs on across blocks, which keeps the sine unbroken;
                               // the second channel is 1 radian ahead of the first.
                               for (int i = 0; i < threadsBlock; ++i, ++index)
                                   for (int c = 0; c < 2; ++c)
                                       buffer.setSample (c, i, 0.5f * (float) std::sin (0.07 * index + c));
                               // The order matters: prepare the buffer for this block, fill its
                               // input, render the values, and then let the filter process with
                               // them.
                               modulated->prepareAudioRateBuffer (threadsBlock);
                               auto* in = modulated->getAudioRateInput();
                               for (int i = 0; i < threadsBlock; ++i)
                                   in[i] = 0.2f * (float) std::sin (0.001 * (index + i));
                               modulated->renderAudioRateValues (threadsBlock);
                               filter.processBlock (buffer, midi);
                               widener.processBlock (buffer, midi);
                               lfo.processBlock (buffer, midi);
                               blocks.fetch_add (1);
                               std::this_thread::yield();
                           } });

    const juce::Colour colours[] = { juce::Colours::red, juce::Colours::green };
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    int round = 0;
    // Runs for at least 1.5 s, and longer on a slow machine until 50 blocks have passed.
    while (juce::Time::getMillisecondCounter() < end || blocks.load() < 50)
    {
        ++round;
        if (round % 10 == 0)
        {
            // The width steps through 400, 500 and 300 at rounds 10, 20 and 30.
            graph.setSize (300 + (round % 3) * 100, 200 + (round % 2) * 100);
            wave->setSize (200 + round % 50, 100);
            scope.setSize (300 + round % 40, 100);
        }
        // Successive multiples of 7 differ in parity, so the two colours swap ends each time:
        // green first at round 7, red first at round 14.
        if (round % 7 == 0)
            graph.fftView.setFillGradient (juce::ColourGradient (colours[round % 2], 0.0f, 0.0f, colours[1 - round % 2], 100.0f, 0.0f, false));
        // Calls the button's handler directly; rounds 13, 26 and 39 pick lengths 1, 2 and 0.
        if (round % 13 == 0)
            graph.fftView.options.lengthButtons[round % 3]->onClick();
        paintCanvas (graph);
        paintCanvas (gonio);
        paintCanvas (*wave);
        juce::Image image (juce::Image::ARGB, 400, 100, true);
        juce::Graphics g (image);
        scope.paint (g);
        graph.fftView.draw (g);
        pumpMessages (2);
    }
    stop.store (true);
    audio.join();
    filter.getParam (2)->endGesture();
    filter.getParam (3)->endGesture();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (modulated->getModulationHistoryCount(), ParameterValueObject::modulationHistorySize) << "the count keeps running past the ring";
    // The window belongs to the fixture and outlives these local graphs, so they are detached
    // while still alive.
    window.removeAllChildren();
}
