#include "GraphTestSupport.h"

#include "effects/dynamics/AmbivoEQAP.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/SculptaneAP.h"
#include "effects/time/RingModProcessor.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/CompHistGraph.h"
#include "ui/effect_editors/CurveGraph.h"
#include "ui/effect_editors/HistoryGraph.h"
#include "ui/effect_editors/ParaFreqGraph.h"
#include "ui/effect_editors/RingModUI.h"
#include "ui/effect_editors/TransferCurve.h"

#include <cmath>

using namespace tamberlo::test;

namespace
{
constexpr double atRestRate = 44100.0;
constexpr int atRestBlock = 512;

/** One graph on a window with what feeds it: the display its vertical blanks drive, a new
    batch of audio data, and a parameter moved as a host would move it. */
struct Rig
{
    virtual ~Rig() = default;
    virtual juce::Component& component() = 0;
    virtual SyncRepaintComponent& display() = 0;
    virtual void feed() = 0;
    virtual MidiParam& movedParam() = 0;
    juce::Point<int> size { 500, 300 };
    int phase = 0;

    void feedLevels (LockFreeQueue& a, LockFreeQueue& b, LockFreeQueue* c, int count)
    {
        for (int i = 0; i < count; ++i, ++phase)
        {
            const float v = 0.3f + 0.2f * std::sin (0.1f * (float) phase);
            a.writeValue (v);
            b.writeValue (0.7f * v);
            if (c != nullptr)
                c->writeValue (-3.0f);
        }
    }

    void runTone (InternalPlugin& p, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, atRestBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < atRestBlock; ++i, ++phase)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.5f * std::sin (0.07f * (float) phase));
            p.process (buffer, midi);
        }
    }
};

struct CompressorHistoryRig : Rig
{
    CompressorProcessor compressor;
    CompHistGraph graph { &compressor };
    juce::Component& component() override { return graph; }
    SyncRepaintComponent& display() override { return graph; }
    void feed() override { feedLevels (*compressor.inputHistoryQueue, *compressor.outputHistoryQueue, compressor.gainHistoryQueue.get(), 20); }
    MidiParam& movedParam() override { return *compressor.getParam (CompressorProcessor::thresholdIndex); }
};

struct TransferCurveRig : Rig
{
    CompressorProcessor compressor;
    TransferCurve view { &compressor };
    juce::Component& component() override { return view; }
    SyncRepaintComponent& display() override { return view; }
    void feed() override { feedLevels (*compressor.inputLevelQueue, *compressor.outputLevelQueue, nullptr, 20); }
    MidiParam& movedParam() override { return *compressor.getParam (CompressorProcessor::ratioIndex); }
};

struct CurveGraphRig : Rig
{
    SculptaneAP effect;
    CurveGraph graph { &effect };
    juce::Component& component() override { return graph; }
    SyncRepaintComponent& display() override { return graph; }
    void feed() override { feedLevels (*effect.inputLevelQueue, *effect.outputLevelQueue, nullptr, 20); }
    MidiParam& movedParam() override { return *effect.getParam (SculptaneAP::morphIndex); }
};

struct EffectHistoryRig : Rig
{
    SculptaneAP effect;
    HistoryGraph graph { &effect };
    juce::Component& component() override { return graph; }
    SyncRepaintComponent& display() override { return graph; }
    void feed() override { feedLevels (*effect.inputMeterQueue, *effect.outputMeterQueue, effect.gainQueue.get(), 20); }
    MidiParam& movedParam() override { return *effect.getParam (SculptaneAP::morphIndex); }
};

struct EqualiserRig : Rig
{
    EqualiserRig()
    {
        eq.prepare (atRestRate, atRestBlock);
        size = { 800, 400 };
    }
    AmbivoEQAP eq;
    ParaFreqGraph graph { eq };
    juce::Component& component() override { return graph; }
    SyncRepaintComponent& display() override { return graph.canvas; }
    void feed() override
    {
        // As the spectrum's own thread does with audio arriving.
        runTone (eq, 8);
        for (auto* view : { &graph.inputView, &graph.outputView, &graph.diffView })
            view->renderCycle();
    }
    MidiParam& movedParam() override { return eq.getBandParam (0, 0); }
};

struct RingModPadRig : Rig
{
    RingModProcessor ringMod;
    ModGraph pad { &ringMod, 2, 1 };
    juce::Component& component() override { return pad; }
    SyncRepaintComponent& display() override { return pad.canvas; }
    void feed() override { }
    MidiParam& movedParam() override { return *ringMod.getParam (2); }
};

class DynamicsGraphsAtRest : public GraphWindowTest
{
protected:
    void TearDown() override
    {
        stopSharedTransport (*shared);
        GraphWindowTest::TearDown();
    }

    /** Blanks at 30 Hz, each one due; a blank that repaints is followed by the paint it asks for. */
    int repaintsOver (Rig& rig, int blanks)
    {
        int repainted = 0;
        for (int k = 0; k < blanks; ++k)
        {
            now += 1.0 / 30.0;
            if (! rig.display().onVerticalBlank (now))
                continue;
            ++repainted;
            juce::Image image (juce::Image::ARGB, rig.size.x, rig.size.y, true);
            juce::Graphics g (image);
            rig.display().paintEntireComponent (g, false);
        }
        return repainted;
    }

    double now = 1000.0;
};

struct AtRestCase
{
    const char* name;
    std::function<std::unique_ptr<Rig>()> make;
    bool showsAudio;
};

const AtRestCase atRestCases[] = {
    { "compressor history", []
      { return std::unique_ptr<Rig> (new CompressorHistoryRig()); },
      true },
    { "transfer curve", []
      { return std::unique_ptr<Rig> (new TransferCurveRig()); },
      true },
    { "curve graph", []
      { return std::unique_ptr<Rig> (new CurveGraphRig()); },
      true },
    { "effect history", []
      { return std::unique_ptr<Rig> (new EffectHistoryRig()); },
      true },
    { "parametric equaliser", []
      { return std::unique_ptr<Rig> (new EqualiserRig()); },
      true },
    { "ring modulator pad", []
      { return std::unique_ptr<Rig> (new RingModPadRig()); },
      false },
};
} // namespace

// Once settled, a graph is not repainted at all while nothing new arrives; new audio data or
// a moved parameter repaints it, and afterwards it comes to rest again.
TEST_F (DynamicsGraphsAtRest, GraphsRepaintOnlyForNewDataOrAMovedParameterGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    TestPlayHead playing (120.0, 4, true);
    shared->getTransport().copyFromHost (&playing);

    for (const auto& c : atRestCases)
    {
        SCOPED_TRACE (c.name);
        auto rig = c.make();
        ASSERT_TRUE (showOnWindow (dynamic_cast<ColorShiftingComponent&> (rig->component()), rig->size.x, rig->size.y));
        // The first frames, and the trails that fade after them.
        repaintsOver (*rig, 200);
        EXPECT_EQ (repaintsOver (*rig, 100), 0) << "nothing new";

        if (c.showsAudio)
        {
            rig->feed();
            EXPECT_GT (repaintsOver (*rig, 1), 0) << "new data";
            repaintsOver (*rig, 200);
            EXPECT_EQ (repaintsOver (*rig, 100), 0) << "the data taken and shown";
        }

        auto& param = rig->movedParam();
        param.setValueNormalised (param.getNormalisedValue() < 0.5f ? 0.8f : 0.2f, false);
        EXPECT_GT (repaintsOver (*rig, 1), 0) << "a parameter moved";
        repaintsOver (*rig, 200);
        EXPECT_EQ (repaintsOver (*rig, 100), 0) << "at rest again";

        window.removeAllChildren();
        window.removeFromDesktop();
    }
}
