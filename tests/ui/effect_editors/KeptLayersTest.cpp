#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/SculptaneAP.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/CompHistGraph.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/effect_editors/HistoryGraph.h"
#include "ui/widgets/ImageBox.h"

#include <cmath>
#include <functional>

using namespace tamberlo::test;

namespace
{
// What the parent leaves under a graph whose edges fade.
const juce::Colour underGraph { 0xff203040 };

juce::Image paintOver (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (underGraph);
    c.paintEntireComponent (g, true);
    return image;
}

struct Difference
{
    int pixels = 0; // pixels with a channel more than `tolerance` apart
    int largest = 0;
};

Difference compare (const juce::Image& a, const juce::Image& b, int tolerance)
{
    Difference d;
    if (a.getBounds() != b.getBounds())
        return { a.getWidth() * a.getHeight() + 1, 255 };
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int most = juce::jmax (std::abs ((int) p.getRed() - (int) q.getRed()), std::abs ((int) p.getGreen() - (int) q.getGreen()),
                                         std::abs ((int) p.getBlue() - (int) q.getBlue()), std::abs ((int) p.getAlpha() - (int) q.getAlpha()));
            d.largest = juce::jmax (d.largest, most);
            if (most > tolerance)
                ++d.pixels;
        }
    return d;
}

// A composed frame blends the overlay and the light on the history in another order than the
// plain frame (history, overlay, light): the rounding of each step may differ by a unit or two.
constexpr int blendOrderTolerance = 2;

struct HistoryCase
{
    const char* name;
    std::function<std::unique_ptr<LevelHistoryGraph>()> make;
    std::function<void (LevelHistoryGraph&)> feed;
};

void feedQueues (LockFreeQueue& in, LockFreeQueue& out, LockFreeQueue& gain, int& phase)
{
    for (int i = 0; i < 300; ++i, ++phase)
    {
        const float level = -30.0f + 20.0f * std::sin (0.05f * (float) phase);
        in.writeValue (level);
        out.writeValue (level - 6.0f);
        gain.writeValue (-6.0f - 4.0f * std::sin (0.02f * (float) phase));
    }
}

// The processors are made before the graphs that take them, and outlive them.
struct CompressorOwner
{
    CompressorProcessor ownedCompressor;
};
struct CompressorGraph : CompressorOwner, CompHistGraph
{
    CompressorGraph()
        : CompHistGraph (&ownedCompressor)
    {
    }
};

struct EffectOwner
{
    SculptaneAP ownedEffect;
};
struct EffectGraph : EffectOwner, HistoryGraph
{
    EffectGraph()
        : HistoryGraph (&ownedEffect)
    {
    }
};
} // namespace

// Each 'kept' frame (its overlay and light drawn once into a layer) shows what the plain frame
// shows, and keeps doing so after each change the layer depends on: a stale layer would keep
// the old threshold line, the old labels' colour, the old size or the overlay turned off.
TEST_F (GraphWindowTest, KeptHistoryLayersShowWhatThePlainFrameShows)
{
    TestPlayHead playing (120.0, 4, true);
    shared->getTransport().copyFromHost (&playing);
    int phase = 0;
    const HistoryCase cases[] = {
        { "compressor history", []
          { return std::unique_ptr<LevelHistoryGraph> (new CompressorGraph()); },
          [&phase] (LevelHistoryGraph& graph)
          {
              auto& c = static_cast<CompressorGraph&> (graph).ownedCompressor;
              feedQueues (*c.inputHistoryQueue, *c.outputHistoryQueue, *c.gainHistoryQueue, phase);
          } },
        { "effect history", []
          { return std::unique_ptr<LevelHistoryGraph> (new EffectGraph()); },
          [&phase] (LevelHistoryGraph& graph)
          {
              auto& e = static_cast<EffectGraph&> (graph).ownedEffect;
              feedQueues (*e.inputMeterQueue, *e.outputMeterQueue, *e.gainQueue, phase);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto graph = c.make();
        graph->setSize (600, 400);
        const std::pair<const char*, std::function<void()>> steps[] = {
            { "as opened", [] {} },
            { "threshold moved", [&]
              {
                  if (auto* comp = dynamic_cast<CompressorGraph*> (graph.get()))
                      comp->ownedCompressor.getParam (CompressorProcessor::thresholdIndex)->setRealValue (-30.0f);
                  graph->separator = 0.4f;
              } },
            { "text colour", [&]
              { graph->setColour ((int) GraphColourIds::text, juce::Colours::orange); } },
            { "resized", [&]
              { graph->setSize (520, 330); } },
            { "overlay off", [&]
              { graph->infoButton.setToggleState (false, juce::dontSendNotification); } },
        };
        juce::Image previous;
        for (const auto& [stepName, step] : steps)
        {
            SCOPED_TRACE (stepName);
            step();
            c.feed (*graph);
            graph->history.fullRedraw = true;
            ASSERT_GT (graph->renderHistory (true), 0);
            graph->composeFrames = true;
            const int composed = graph->composedFrames;
            const auto kept = paintOver (*graph);
            ASSERT_EQ (graph->composedFrames, composed + 1) << "the frame was not composed";
            graph->composeFrames = false;
            const auto plain = paintOver (*graph);
            saveSnapshot (kept, juce::String ("kept-layers-") + c.name + "-" + stepName);
            const auto d = compare (kept, plain, blendOrderTolerance);
            EXPECT_EQ (d.pixels, 0) << "largest channel difference " << d.largest;
            // Each step changes the picture: the comparison is not between two empty frames.
            if (previous.isValid() && previous.getBounds() == kept.getBounds())
                EXPECT_GT (compare (kept, previous, 8).pixels, 100);
            previous = kept;
        }
    }
    stopSharedTransport (*shared);
}

// The image box's kept backdrop (background, picture, vignette) is the one drawn each frame,
// and follows a new size and a new background colour.
TEST_F (GraphWindowTest, ImageBoxKeptBackdropFollowsSizeAndColour)
{
    ImageBox box;
    box.vignette = true;
    box.setSize (320, 200);
    const std::pair<const char*, std::function<void()>> steps[] = {
        { "as opened", [] {} },
        { "background colour", [&]
          { box.setColour (10001, juce::Colours::darkgreen); } },
        { "resized", [&]
          { box.setSize (260, 240); } },
    };
    juce::Image previous;
    for (const auto& [stepName, step] : steps)
    {
        SCOPED_TRACE (stepName);
        step();
        box.keepBackdrop = true;
        const auto kept = paintOver (box);
        ASSERT_TRUE (box.backdrop.isValid()) << "the backdrop was not kept";
        box.keepBackdrop = false;
        const auto plain = paintOver (box);
        const auto d = compare (kept, plain, 0);
        EXPECT_EQ (d.pixels, 0) << "largest channel difference " << d.largest;
        if (previous.isValid() && previous.getBounds() == kept.getBounds())
            EXPECT_GT (compare (kept, previous, 8).pixels, 100);
        previous = kept;
    }
}
