/*
 * Checks that a graph stops asking for repaints once nothing new arrives, and asks again for new
 * audio data or a moved parameter. A rig joins a processor to its graph and hides how that graph
 * is fed, blanked and painted, so one test can run through a table of them. The fixture plays the
 * part of the display: it advances a simulated clock, sends vertical blanks and paints when a
 * graph asks for it. Rigs with spectrum threads stop them after being shown, which lets the test
 * run their cycles at known moments.
 */
#include "GraphTestSupport.h"

#include "dsp/filters/FlowFilterProcessor.h"
#include "effects/dynamics/AmbivoEQAP.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/SculptaneAP.h"
#include "effects/time/RingModProcessor.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/CompHistGraph.h"
#include "ui/effect_editors/CurveGraph.h"
#include "ui/effect_editors/FilterGraph.h"
#include "ui/effect_editors/GraphicEQUI.h"
#include "ui/effect_editors/HistoryGraph.h"
#include "ui/effect_editors/LimiterControl.h"
#include "ui/effect_editors/ParaFreqGraph.h"
#include "ui/effect_editors/RingModUI.h"
#include "ui/effect_editors/SculptaneUI.h"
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
    // Rigs are deleted through a unique_ptr to this base, so the destructor has to be virtual.
    virtual ~Rig() = default;
    virtual juce::Component& component() = 0;
    // Fits a component that is itself the repainting display. A rig whose display is a canvas
    // inside the component has to override this, because a failed cast to a reference throws.
    virtual SyncRepaintComponent& display() { return dynamic_cast<SyncRepaintComponent&> (component()); }
    /** One vertical blank of the display; true when it asked for a repaint. */
    virtual bool blank (double now) { return display().onVerticalBlank (now); }
    /** What the repaint paints. */
    virtual juce::Component& painted() { return display(); }
    virtual void feed() = 0;
    /** Once on the window: the spectra's own threads are stopped, their cycles run by the test. */
    virtual void afterShown() { }
    /** A parameter the display shows, or null for a display without one. */
    virtual MidiParam* movedParam() = 0;
    // The size for the window and for the image painted into; rigs that need another shape set it
    // in their constructor.
    juce::Point<int> size { 500, 300 };
    // Shared by the level and tone generators and not reset between feeds, so a second batch
    // continues the wave instead of repeating the first.
    int phase = 0;

    // Writes straight to the queues in the processor's place, with no audio run. The first gets
    // levels swinging between 0.1 and 0.5, the second 70 percent of that, so 0.3 goes with 0.21.
    // The third is optional and may be null.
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

    // Fills the rig's one buffer and hands out a reference to it. Processing in place alters the
    // contents, and the next call overwrites them, so the result has to be used at once.
    juce::AudioBuffer<float>& tone (float amplitude)
    {
        for (int i = 0; i < atRestBlock; ++i, ++phase)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, amplitude * std::sin (0.07f * (float) phase));
        return buffer;
    }

    // Processes on the calling thread, so the audio has gone through completely when this returns.
    // Eight blocks, as the rigs use, come to 4096 samples.
    void runTone (InternalPlugin& p, int blocks)
    {
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
            p.process (tone (0.5f), midi);
    }

    juce::AudioBuffer<float> buffer { 2, atRestBlock };
};

// The processor is declared before the graph that points to it, here and in the other rigs, so it
// is built first and destroyed last.
struct CompressorHistoryRig : Rig
{
    CompressorProcessor compressor;
    CompHistGraph graph { &compressor };
    juce::Component& component() override { return graph; }
    void feed() override { feedLevels (*compressor.inputHistoryQueue, *compressor.outputHistoryQueue, compressor.gainHistoryQueue.get(), 20); }
    MidiParam* movedParam() override { return compressor.getParam (CompressorProcessor::thresholdIndex); }
};

struct TransferCurveRig : Rig
{
    CompressorProcessor compressor;
    TransferCurve view { &compressor };
    juce::Component& component() override { return view; }
    // This view takes two level queues and no gain queue, hence the null.
    void feed() override { feedLevels (*compressor.inputLevelQueue, *compressor.outputLevelQueue, nullptr, 20); }
    MidiParam* movedParam() override { return compressor.getParam (CompressorProcessor::ratioIndex); }
};

struct CurveGraphRig : Rig
{
    SculptaneAP effect;
    CurveGraph graph { &effect };
    juce::Component& component() override { return graph; }
    void feed() override { feedLevels (*effect.inputLevelQueue, *effect.outputLevelQueue, nullptr, 20); }
    MidiParam* movedParam() override { return effect.getParam (SculptaneAP::morphIndex); }
};

struct EffectHistoryRig : Rig
{
    SculptaneAP effect;
    HistoryGraph graph { &effect };
    juce::Component& component() override { return graph; }
    void feed() override { feedLevels (*effect.inputMeterQueue, *effect.outputMeterQueue, effect.gainQueue.get(), 20); }
    MidiParam* movedParam() override { return effect.getParam (SculptaneAP::morphIndex); }
};

struct EqualiserRig : Rig
{
    // The body runs after the members are built, so the graph already exists when the equaliser is
    // prepared.
    EqualiserRig()
    {
        eq.prepare (atRestRate, atRestBlock);
        size = { 800, 400 };
    }
    AmbivoEQAP eq;
    ParaFreqGraph graph { eq };
    juce::Component& component() override { return graph; }
    // The blanks and the paints go to the canvas, while the whole graph is what sits on the
    // window.
    SyncRepaintComponent& display() override { return graph.canvas; }
    void afterShown() override
    {
        // A negative timeout waits as long as the thread needs to finish. After that the test is
        // the one caller of renderCycle(), and a late cycle cannot cause a repaint that the test
        // would count.
        for (auto* view : { &graph.inputView, &graph.outputView, &graph.diffView })
            view->stopThread (-1);
    }
    void feed() override
    {
        // As the spectrum's own thread does with audio arriving.
        runTone (eq, 8);
        // The cycles come after the audio, since they turn what has arrived into the picture;
        // running them first would show the previous feed.
        for (auto* view : { &graph.inputView, &graph.outputView, &graph.diffView })
            view->renderCycle();
    }
    MidiParam* movedParam() override { return &eq.getBandParam (0, 0); }
};

struct FilterGraphRig : Rig
{
    FilterGraphRig()
    {
        effect.prepare (atRestRate, atRestBlock);
        size = { 720, 400 };
    }
    FlowFilterProcessor effect;
    FilterGraph graph { effect };
    juce::Component& component() override { return graph; }
    SyncRepaintComponent& display() override { return graph.canvas; }
    void afterShown() override { graph.fftView.stopThread (-1); }
    void feed() override
    {
        runTone (effect, 8);
        // Same order as for the equaliser: audio first, then one cycle of the single spectrum
        // view.
        graph.fftView.renderCycle();
    }
    MidiParam* movedParam() override { return effect.getParam (2); }
};

struct CrossoverBandRig : Rig
{
    CrossoverBandRig()
    {
        effect.prepare (atRestRate, atRestBlock);
        size = { 600, 60 };
    }
    SculptaneAP effect;
    SculptaneUI::FFTBand band { &effect };
    juce::Component& component() override { return band; }
    void feed() override { runTone (effect, 8); }
    MidiParam* movedParam() override { return effect.getParam (SculptaneAP::loCrossoverIndex); }
};

struct LimiterStripRig : Rig
{
    LimiterStripRig() { size = { 60, 300 }; }
    SimpleLimiter limiter { -6.0f, 100.0f, 10000.0f };
    LimiterControl strip { limiter };
    juce::Component& component() override { return strip; }
    void feed() override
    {
        for (int b = 0; b < 8; ++b)
            limiter.process (tone (1.0f));
    }
    MidiParam* movedParam() override { return nullptr; }
};

struct GraphicEqualiserRig : Rig
{
    GraphicEqualiserRig()
    {
        eq.prepare (atRestRate, atRestBlock);
        size = { GraphicEQUI::fullWidth, GraphicEQUI::fullHeight };
    }
    GraphicEQProcessor eq { 31 };
    GraphicEQUI panel { eq };
    juce::Component& component() override { return panel; }
    bool blank (double now) override { return panel.spectrumRepaints->onVerticalBlank (now); }
    juce::Component& painted() override { return panel; }
    void afterShown() override { panel.spectrum.stopThread (-1); }
    void feed() override
    {
        runTone (eq, 8);
        panel.spectrum.renderCycle();
    }
    MidiParam* movedParam() override { return nullptr; }
};

struct RingModPadRig : Rig
{
    RingModProcessor ringMod;
    ModGraph pad { &ringMod, 2, 1 };
    juce::Component& component() override { return pad; }
    SyncRepaintComponent& display() override { return pad.canvas; }
    // The pad shows no audio. Its table entry says so too, and the test then skips the step with
    // new data.
    void feed() override { }
    MidiParam* movedParam() override { return ringMod.getParam (2); }
};

class DynamicsGraphsAtRest : public GraphWindowTest
{
protected:
    // The test leaves the shared transport playing, so it is stopped before the base takes the
    // fixture down.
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
            // The clock is advanced by hand and kept in the fixture, so time keeps moving forward
            // from one call and one rig to the next. A run of 200 blanks is about 6.7 simulated
            // seconds and takes no real waiting.
            now += 1.0 / 30.0;
            if (! rig.blank (now))
                continue;
            // Counts blanks that asked for a repaint. The paint follows within the same blank, so
            // a graph that clears its pending state while painting does not count twice for one
            // change.
            ++repainted;
            juce::Image image (juce::Image::ARGB, rig.size.x, rig.size.y, true);
            juce::Graphics g (image);
            rig.painted().paintEntireComponent (g, false);
        }
        return repainted;
    }

    double now = 1000.0;
};

// The rig is made by a function so that it is built when its turn comes, after the transport has
// been set up, and lives for one pass of the loop.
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
    { "filter graph", []
      { return std::unique_ptr<Rig> (new FilterGraphRig()); },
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
    // The transport plays during the test, so coming to rest is checked with playback running and
    // not just with everything stopped.
    shared->getTransport().copyFromHost (&playing);

    for (const auto& c : atRestCases)
    {
        SCOPED_TRACE (c.name);
        auto rig = c.make();
        // The cast throws for a component of another type, so a rig of the wrong kind fails loudly
        // here.
        ASSERT_TRUE (showOnWindow (dynamic_cast<ColorShiftingComponent&> (rig->component()), rig->size.x, rig->size.y));
        rig->afterShown();
        // The first frames, and the trails that fade after them.
        repaintsOver (*rig, 200);
        // Another 100 blanks, about 3.3 simulated seconds, must pass without a single request,
        // which would catch a graph that still repaints now and then.
        EXPECT_EQ (repaintsOver (*rig, 100), 0) << "nothing new";

        if (c.showsAudio)
        {
            rig->feed();
            // Just one blank is given: the data has to show at the next blank and not some frames
            // later.
            EXPECT_GT (repaintsOver (*rig, 1), 0) << "new data";
            repaintsOver (*rig, 200);
            EXPECT_EQ (repaintsOver (*rig, 100), 0) << "the data taken and shown";
        }

        if (auto* param = rig->movedParam())
        {
            // Picks the far side of the range, so the value moves by at least 0.3 wherever it
            // stood: 0.5 goes to 0.2, and 0.4 goes to 0.8. A fixed target could equal the present
            // value and change nothing.
            param->setValueNormalised (param->getNormalisedValue() < 0.5f ? 0.8f : 0.2f, false);
            EXPECT_GT (repaintsOver (*rig, 1), 0) << "a parameter moved";
            repaintsOver (*rig, 200);
            EXPECT_EQ (repaintsOver (*rig, 100), 0) << "at rest again";
        }

        // The rig is destroyed at the end of this pass, so its component leaves the window first.
        // Taking the window off the desktop lets the next case show it afresh.
        window.removeAllChildren();
        window.removeFromDesktop();
    }
}
