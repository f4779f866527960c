#include "RepaintCounter.h"
#include "effect_editors/GraphTestSupport.h"
#include "effects/time/GaterProcessor.h"
#include "parameters/ADSRMod.h"
#include "parameters/CurveMod.h"
#include "support/PlayerTransport.h"
#include "turntable/TurntableDeckSupport.h"
#include "ui/effect_editors/ChanceSequenceUI.h"
#include "ui/modulation/ADSRModUI.h"
#include "ui/modulation/ADSR_GenGraph.h"
#include "ui/modulation/AudioModUI.h"
#include "ui/modulation/CurveModUI.h"
#include "ui/modulation/EnvFollModUI.h"
#include "ui/modulation/ModRow.h"
#include "ui/modulation/ModSlider.h"
#include "ui/modulation/SeqModUI.h"
#include "ui/sampler/CueMarkers.h"
#include "ui/shell/FreqBarDisplay.h"
#include "ui/shell/TT_FreqGraph.h"
#include "ui/turntable/DeckControl.h"
#include "ui/turntable/LoopRoller.h"
#include "ui/turntable/ScratchPages.h"
#include "ui/widgets/ParameterEditor.h"

#include <functional>

using namespace tamberlo::test;

namespace view_timers_at_rest
{
/** A view whose timer or vertical blank looks for something to show, with what moves it. */
struct TickedView
{
    virtual ~TickedView() = default;
    virtual juce::Component& view() = 0;
    /** One firing of the view's timer, or one due vertical blank. */
    virtual void tick (double now) = 0;
    /** What the view shows moves, as the audio thread or a host moves it; false for a view
        that shows nothing that can move. */
    virtual bool change() = 0;
    juce::Rectangle<int> bounds { 0, 0, 200, 90 };
};

template <typename Modulator>
struct Modulated : TickedView
{
    Modulated()
    {
        mod->addState (state.get());
        state->numSamples = 256;
        state->ensureOutputLength (256);
    }
    ~Modulated() override { mod->removeState (state.get()); }

    /** A block as the audio thread runs it: the modulator publishes what its editor shows. */
    void runBlock (float inputLevel)
    {
        state->inputLevel = inputLevel;
        state->sampleClock += state->numSamples;
        mod->process (state.get());
    }

    juce::ReferenceCountedObjectPtr<Modulator> mod { new Modulator() };
    AutoMod::ModState::Ptr state { new AutoMod::ModState() };
};

struct SequencerGraph : Modulated<SeqMod>
{
    SeqModUI::ModGraph graph { *mod };
    juce::Component& view() override { return graph; }
    void tick (double now) override { graph.onVerticalBlank (now); }
    bool change() override
    {
        mod->setStepValue (0.3, 0.8f);
        return true;
    }
};

struct CurvePlayMarker : Modulated<CurveMod>
{
    CurveModUI editor { mod.get() };
    CurvePlayMarker() { bounds = { 0, 0, 250, 180 }; }
    juce::Component& view() override { return editor; }
    void tick (double now) override
    {
        editor.timerCallback();
        editor.curveEditor.onVerticalBlank (now);
    }
    bool change() override
    {
        runBlock (0.0f);
        return true;
    }
};

struct EnvelopeGraph : Modulated<ADSRMod>
{
    ADSR_GenGraph graph { mod.get() };
    juce::Component& view() override { return graph; }
    void tick (double now) override { graph.onVerticalBlank (now); }
    bool change() override
    {
        mod->trigger (state.get(), true);
        runBlock (0.5f);
        return true;
    }
};

struct EnvelopeTrigger : Modulated<ADSRMod>
{
    ADSRModUI::TriggerLevel meter { *mod };
    EnvelopeTrigger() { bounds = { 0, 0, 20, 90 }; }
    juce::Component& view() override { return meter; }
    void tick (double) override { meter.timerCallback(); }
    bool change() override
    {
        mod->lastInputLevel.store (0.5f);
        return true;
    }
};

struct FollowerWindow : Modulated<EnvFollMod>
{
    EnvFollModUI::RangeTrigger slider { *mod };
    FollowerWindow() { bounds = { 0, 0, 20, 90 }; }
    juce::Component& view() override { return slider; }
    void tick (double) override { slider.timerCallback(); }
    bool change() override
    {
        runBlock (0.5f);
        return true;
    }
};

struct FollowerHistory : Modulated<EnvFollMod>
{
    EnvFollModUI::HistGraph graph { *mod };
    juce::Component& view() override { return graph; }
    void tick (double now) override { graph.onVerticalBlank (now); }
    bool change() override
    {
        runBlock (0.5f);
        return true;
    }
};

struct AudioInputMeter : Modulated<AudioMod>
{
    AudioModUI::InputLevelMeter meter { *mod };
    AudioInputMeter() { bounds = { 0, 0, 12, 90 }; }
    juce::Component& view() override { return meter; }
    void tick (double) override { meter.timerCallback(); }
    bool change() override
    {
        mod->inputPeak.store (0.5f);
        return true;
    }
};

struct AudioOutputRange : Modulated<AudioMod>
{
    AudioModUI::OutputRangeIndicator meter { *mod };
    AudioOutputRange() { bounds = { 0, 0, 12, 90 }; }
    juce::Component& view() override { return meter; }
    void tick (double) override { meter.timerCallback(); }
    bool change() override
    {
        mod->outputMax.store (0.7f);
        return true;
    }
};

struct ModulatorSlot : Modulated<ADSRMod>
{
    ModRow::ModContainer slot { mod };
    ModulatorSlot()
    {
        bounds = { 0, 0, 120, 180 };
        // Closed, the slot draws the modulator's trace.
        slot.pinButton.setToggleState (false, juce::sendNotificationSync);
    }
    juce::Component& view() override { return slot; }
    void tick (double now) override { slot.onVerticalBlank (now); }
    bool change() override
    {
        mod->trigger (state.get(), true);
        for (int b = 0; b < 4; ++b)
            runBlock (0.5f);
        return true;
    }
};

struct LinkDepth : Modulated<ADSRMod>
{
    ModSlider slider { mod };
    LinkDepth() { bounds = { 0, 0, 20, 90 }; }
    juce::Component& view() override { return slider; }
    void tick (double now) override { slider.repaintProxy.onVerticalBlank (now); }
    bool change() override
    {
        mod->trigger (state.get(), true);
        runBlock (0.5f);
        return true;
    }
};

/** A playing deck at 48 kHz whose blocks the test runs. */
struct OnDeck : TickedView
{
    DeckRig rig { 48000.0, 240, 1, 1 };
    Turntable* deck() { return rig.deck(); }
    /** The host's transport jumps, as a new block from the host brings. */
    void moveHost (double ppq)
    {
        rig.transport.head.info.setPpqPosition (ppq);
        rig.transport.shared->getTransport().copyFromHost (&rig.transport.head);
    }
};

struct DeckInformation : OnDeck
{
    TT_Info info { deck() };
    juce::Component& view() override { return info; }
    void tick (double) override { info.timerCallback(); }
    // Its rows hold placeholders.
    bool change() override { return false; }
};

struct DeckSpeedHistory : OnDeck
{
    TT_FreqGraph graph { deck() };
    DeckSpeedHistory() { bounds = { 0, 0, 250, 27 }; }
    juce::Component& view() override { return graph; }
    void tick (double now) override { graph.onVerticalBlank (now); }
    bool change() override
    {
        rig.runBlocks (4);
        return true;
    }
};

struct DeckFrequencyBar : TickedView
{
    MidiParam param { "Freq", juce::NormalisableRange<float> (-10.0f, 10.0f) };
    FreqBarDisplay bar { &param };
    juce::Component& view() override { return bar; }
    void tick (double now) override { bar.onVerticalBlank (now); }
    bool change() override
    {
        param.setRealValue (2.5f);
        return true;
    }
};

struct SlicerMeasure : OnDeck
{
    LoopWaveform waveform { deck() };
    juce::Component& view() override { return waveform; }
    void tick (double) override { waveform.timerCallback(); }
    bool change() override
    {
        moveHost (9.0);
        return true;
    }
};

struct DeckPhase : OnDeck
{
    PhaseMonitor monitor { deck() };
    DeckPhase() { bounds = { 0, 0, 200, 20 }; }
    juce::Component& view() override { return monitor; }
    void tick (double) override { monitor.timerCallback(); }
    bool change() override
    {
        moveHost (1.0);
        return true;
    }
};

struct ClipOverview : OnDeck
{
    WaveNavigator navigator { &rig.player (0) };
    ClipOverview() { bounds = { 0, 0, 300, 30 }; }
    juce::Component& view() override { return navigator; }
    void tick (double) override { navigator.timerCallback(); }
    bool change() override
    {
        navigator.rangeStart = 0.3;
        return true;
    }
};

struct MidiMessages : TickedView
{
    MidiMonitor monitor;
    MidiMessages() { bounds = { 0, 0, 300, 200 }; }
    juce::Component& view() override { return monitor; }
    void tick (double) override { monitor.timerCallback(); }
    bool change() override
    {
        MySharedData::getInstance()->addToMidiHistory (juce::MidiMessage::noteOn (1, 60, 0.5f));
        return true;
    }
};

struct ChanceBars : TickedView
{
    GaterProcessor gater;
    ChanceSequenceUI bars { &gater };
    ChanceBars() { bounds = { 0, 0, 300, 80 }; }
    juce::Component& view() override { return bars; }
    void tick (double) override { static_cast<PacedTimer&> (bars).timerCallback(); }
    bool change() override
    {
        gater.setProbability (3, 0.9f);
        return true;
    }
};

struct Row
{
    const char* name;
    std::function<std::unique_ptr<TickedView>()> make;
};

template <typename View>
Row row (const char* name)
{
    return { name, []
             { return std::unique_ptr<TickedView> (new View()); } };
}

const Row rows[] = {
    row<SequencerGraph> ("sequencer graph"),
    row<CurvePlayMarker> ("curve play marker"),
    row<EnvelopeGraph> ("envelope graph"),
    row<EnvelopeTrigger> ("envelope trigger level"),
    row<FollowerWindow> ("follower level window"),
    row<FollowerHistory> ("follower history"),
    row<AudioInputMeter> ("audio-rate input meter"),
    row<AudioOutputRange> ("audio-rate output range"),
    row<ModulatorSlot> ("modulator slot"),
    row<LinkDepth> ("link depth slider"),
    row<DeckInformation> ("deck information"),
    row<DeckSpeedHistory> ("deck speed history"),
    row<DeckFrequencyBar> ("deck frequency bar"),
    row<SlicerMeasure> ("slicer measure"),
    row<DeckPhase> ("deck phase monitor"),
    row<ClipOverview> ("clip overview"),
    row<MidiMessages> ("MIDI monitor"),
    row<ChanceBars> ("chance step bars"),
};

class ViewTimersAtRest : public GraphWindowTest
{
protected:
    /** Ticks 30 times a second; each tick that asks for a repaint is followed by the paint. */
    int requestsOver (TickedView& v, int ticks)
    {
        int requests = 0;
        for (int k = 0; k < ticks; ++k)
        {
            counter->requests.clearQuick();
            now += 1.0 / 30.0;
            v.tick (now);
            if (counter->requests.isEmpty())
                continue;
            requests += counter->requests.size();
            for (const auto& area : counter->requests)
                EXPECT_TRUE (v.bounds.contains (area)) << "outside the view: " << area.toString();
            juce::Image image (juce::Image::ARGB, v.bounds.getWidth(), v.bounds.getHeight(), true);
            juce::Graphics g (image);
            holder.paintEntireComponent (g, false);
        }
        return requests;
    }

    juce::Component holder;
    CountingImage* counter = nullptr;
    double now = 1000.0;
};

// A view's timer, or its vertical blank, repaints nothing while what it shows stays the same,
// and repaints (within the view) once it moves.
TEST_F (ViewTimersAtRest, TicksRepaintOnlyWhatChanged)
{
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        auto v = r.make();
        holder.setSize (v->bounds.getWidth(), v->bounds.getHeight());
        holder.setVisible (true);
        holder.addAndMakeVisible (v->view());
        v->view().setBounds (v->bounds);
        counter = new CountingImage (holder);
        holder.setCachedComponentImage (counter);
        counter->counting = true;

        // The first frames, and what still settles after them (a history scrolling out).
        requestsOver (*v, 200);
        EXPECT_EQ (requestsOver (*v, 100), 0) << "nothing moved";
        if (v->change())
        {
            EXPECT_GT (requestsOver (*v, 1), 0) << "moved";
            requestsOver (*v, 200);
            EXPECT_EQ (requestsOver (*v, 100), 0) << "at rest again";
        }

        holder.setCachedComponentImage (nullptr);
        holder.removeAllChildren();
    }
}
} // namespace view_timers_at_rest
