/*
 * Checks that views driven by a timer or a vertical blank ask for repaints when what they show has
 * moved, and stay quiet otherwise. A fixture derived from TickedView builds one view with the
 * model behind it, fires its callback by hand through tick() and moves the model through change().
 * Modulated, OnDeck and OnPlayingHost hold the set-up that several fixtures share: a modulator
 * with its state, a deck rig, or a host transport. The rows table turns the fixtures into named
 * factories, and the test at the end takes them one after another. For each row it lets the view
 * settle, expects silence, changes the model, expects a repaint request on the next tick, then
 * expects silence again.
 */
#include "RepaintCounter.h"
#include "effect_editors/GraphTestSupport.h"
#include "effects/dynamics/DynamicsTestSupport.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/time/ConvolutionProcessor.h"
#include "effects/time/EnvFollowerProcessor.h"
#include "effects/time/GaterProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "parameters/ADSRMod.h"
#include "parameters/CurveMod.h"
#include "support/PlayerTransport.h"
#include "support/WebService.h"
#include "turntable/TurntableDeckSupport.h"
#include "ui/effect_editors/ChanceSequenceUI.h"
#include "ui/effect_editors/EnvFollowerUI.h"
#include "ui/effect_editors/FIRImpulseFilterUI.h"
#include "ui/effect_editors/GlitchMachineUI.h"
#include "ui/effect_editors/MBandCompressorUI.h"
#include "ui/effect_editors/MultiBandEQ_UI.h"
#include "ui/modulation/ADSRModUI.h"
#include "ui/modulation/ADSR_GenGraph.h"
#include "ui/modulation/AudioModUI.h"
#include "ui/modulation/CurveModUI.h"
#include "ui/modulation/EnvFollModUI.h"
#include "ui/modulation/ModRow.h"
#include "ui/modulation/ModSlider.h"
#include "ui/modulation/SeqModUI.h"
#include "ui/sampler/CueMarkers.h"
#include "ui/sampler/SamplePlayerUI.h"
#include "ui/shell/FreqBarDisplay.h"
#include "ui/shell/TT_FreqGraph.h"
#include "ui/store/UpdatePanel.h"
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
    // The test owns a fixture through a TickedView pointer, so deletion has to reach the derived
    // destructor, which also undoes registrations and host settings.
    virtual ~TickedView() = default;
    // The component belongs to the fixture. The holder takes it as a child without owning it, so
    // it must live as long as the fixture does.
    virtual juce::Component& view() = 0;
    /** One firing of the view's timer, or one due vertical blank. */
    virtual void tick (double now) = 0;
    /** What the view shows moves, as the audio thread or a host moves it; false for a view
        that shows nothing that can move. */
    virtual bool change() = 0;
    // Where the view sits in the holder, in the holder's coordinates. Fixtures set it in their
    // constructors, because the test reads it right after building them. It also sizes the painted
    // image and is the area that repaint requests must stay within.
    juce::Rectangle<int> bounds { 0, 0, 200, 90 };
};

// Keeps one modulator and one state registered with it. As a base class it is complete before the
// derived fixture's members are built, so their initialisers can already use mod.
template <typename Modulator>
struct Modulated : TickedView
{
    // The state gets its block length and an output of 256 samples here, before a block can be run
    // on it.
    Modulated()
    {
        mod->addState (state.get());
        state->numSamples = 256;
        state->ensureOutputLength (256);
    }
    // The derived fixture's editor is already gone when this body runs, while mod and state still
    // exist, so the state can be unregistered before both are released.
    ~Modulated() override { mod->removeState (state.get()); }

    /** A block as the audio thread runs it: the modulator publishes what its editor shows. */
    void runBlock (float inputLevel)
    {
        state->inputLevel = inputLevel;
        // The clock moves on by one block before processing, so two calls in a row differ by 256
        // samples and the modulator sees time pass.
        state->sampleClock += state->numSamples;
        mod->process (state.get());
    }

    // Reference counted: some editors are given the raw pointer or a reference, others this
    // pointer object itself. It is declared before state, so it is released after it.
    juce::ReferenceCountedObjectPtr<Modulator> mod { new Modulator() };
    AutoMod::ModState::Ptr state { new AutoMod::ModState() };
};

// No audio block is run here. The edited step alone has to be noticed by the graph on its next
// vertical blank.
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

// Two callbacks drive this editor: its own timer and the vertical blank of the curve editor inside
// it. One tick fires both, so a needless repaint from either one is counted.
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
        // The input level is 0, so the movement has to come from the block being processed at a
        // later clock, not from a signal.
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
        // The trigger comes before the block, so that the block processes an envelope that has
        // been started.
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
        // Stores the level directly in the modulator's field, without running a block. The meter
        // has to find it by polling in its timer callback.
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
    // The synchronous notification runs the button's listeners before the constructor returns, so
    // the slot is already closed when the test sizes it and sends the first tick.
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
        // Four blocks of 256 samples carry the triggered envelope 1024 samples on before the slot
        // is ticked again.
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
    // The vertical blank goes to the slider's repaint proxy, not to the slider itself.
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
    // The rig is a member of the base class, so it exists before a derived fixture's view asks for
    // this pointer and outlives that view.
    Turntable* deck() { return rig.deck(); }
    /** The host's transport jumps, as a new block from the host brings. */
    void moveHost (double ppq)
    {
        // Setting the position changes the play head alone. The copy on the next line carries it
        // into the shared transport; both steps are needed for the jump to arrive there.
        rig.transport.head.info.setPpqPosition (ppq);
        rig.transport.shared->getTransport().copyFromHost (&rig.transport.head);
    }
};

// As change() returns false, the test ends this row after the first check at rest and expects no
// repaint from it.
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

// The bar holds a pointer to param, so param is declared first and destroyed last.
struct DeckFrequencyBar : TickedView
{
    MidiParam param { "Freq", juce::NormalisableRange<float> (-10.0f, 10.0f) };
    FreqBarDisplay bar { &param };
    juce::Component& view() override { return bar; }
    void tick (double now) override { bar.onVerticalBlank (now); }
    bool change() override
    {
        // On the linear range from -10 to 10, a real value of 2.5 is (2.5 + 10) / 20 = 0.625
        // normalised.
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
        // The range is moved on the navigator itself; neither the deck nor the transport changes.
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
        // The message goes into the shared MIDI history and not to the monitor, which has to pick
        // it up from there when its timer fires.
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
    // The callback is called through the PacedTimer base. The cast is checked at compile time, so
    // this stops building if the bars no longer derive from it.
    void tick (double) override { static_cast<PacedTimer&> (bars).timerCallback(); }
    bool change() override
    {
        gater.setProbability (3, 0.9f);
        return true;
    }
};

struct BandThresholds : TickedView
{
    MBandCompressorProcessor compressor;
    BandedAudioLevelIndicators strip { &compressor };
    BandThresholds() { bounds = { 0, 0, 260, 120 }; }
    juce::Component& view() override { return strip; }
    void tick (double) override { strip.timerCallback(); }
    bool change() override
    {
        // The threshold parameter is reached through the strip's own row lookup, so the value
        // changed is the one the strip ties to row 1.
        strip.thresholdOfRow (1)->setRealValue (-30.0f);
        return true;
    }
};

struct ImpulseDisplay : TickedView
{
    ConvolutionProcessor convolution;
    IR_Histogram display { convolution };
    ImpulseDisplay() { bounds = { 0, 0, 280, 70 }; }
    juce::Component& view() override { return display; }
    void tick (double) override { display.timerCallback(); }
    // Its frame is lit from where it stands: its window moved it under the light.
    bool change() override
    {
        display.setTopLeftPosition (60, 0);
        // Reads the new place back, so that bounds still says where the view is: it now spans 60
        // to 340 across. The repaint requests are compared with this rectangle.
        bounds = display.getBounds();
        return true;
    }
};

/** A playing 120 bpm host at 44.1 kHz whose blocks the test runs. */
struct OnPlayingHost : TickedView
{
    // At 120 bpm two beats pass each second, so a position in beats is sample / rate * 2: sample
    // 22050 is beat 1.0 and sample 44100 is beat 2.0.
    static constexpr double rate = 44100.0;
    static constexpr int blockSize = 512;
    OnPlayingHost() { transport.shared->setHostSampleRate ((float) rate); }
    // Takes the rate back off the shared transport when the row ends. The derived fixture's
    // processor and view have been destroyed by then.
    ~OnPlayingHost() override { transport.shared->setHostSampleRate (0.0f); }
    /** The host's transport at the start of the block from this sample. */
    void moveTo (juce::int64 sample) { moveToBeat ((double) sample / rate * 2.0); }
    // Takes a position in quarter notes. As on the deck, the play head is set first and then
    // copied into the shared transport.
    void moveToBeat (double ppq)
    {
        transport.head.info.setPpqPosition (ppq);
        transport.shared->getTransport().copyFromHost (&transport.head);
    }
    PlayingSharedTransport transport;
};

struct GlitchInput : OnPlayingHost
{
    GlitchProcessor glitch;
    StutterViewer viewer { glitch };
    GlitchInput()
    {
        bounds = { 0, 0, 400, 80 };
        // JUCE's prepareToPlay does not store the rate and block size in the processor by itself,
        // so they are set first, as a host would do.
        glitch.setRateAndBufferSizeDetails (rate, blockSize);
        glitch.prepareToPlay (rate, blockSize);
    }
    juce::Component& view() override { return viewer; }
    void tick (double) override { viewer.timerCallback(); }
    /** Blocks of a sine on the playing transport: the capture fills and the replay moves. */
    bool change() override
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // Forty blocks of 512 are 20480 samples, about 0.46 seconds or 0.93 beats. The counter
        // sample lives in the fixture, so the sine and the transport run on without a jump from
        // block to block.
        for (int b = 0; b < 40; ++b, sample += blockSize)
        {
            moveTo (sample);
            // The buffer is filled afresh for each block, because processBlock works in place and
            // leaves its output there.
            for (int i = 0; i < blockSize; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.5f * (float) std::sin (0.05 * (double) (sample + i)));
            glitch.processBlock (buffer, midi);
        }
        return true;
    }
    juce::int64 sample = 0;
};

struct FollowerGraph : TickedView
{
    EnvFollowerProcessor follower;
    EnvGraph graph { &follower };
    FollowerGraph() { prepareEffect (follower); }
    juce::Component& view() override { return graph; }
    void tick (double) override { graph.timerCallback(); }
    bool change() override
    {
        int position = 0;
        // Feeds 20 blocks of a quiet 1 kHz sine in one go, before the graph's next timer callback.
        runSignal (follower, sine (1000.0, 0.1f), 20 * dynamicsBlock, position);
        return true;
    }
};

struct CrossoverPanel : TickedView
{
    MultiBandEQProcessor eq;
    MultiBandEQ_UI panel { eq };
    CrossoverPanel() { bounds = { 0, 0, MultiBandEQ_UI::fullWidth, MultiBandEQ_UI::fullHeight }; }
    juce::Component& view() override { return panel; }
    // What keeps the panel up to date: its levels' display ticks and its scope's blanks.
    void tick (double now) override
    {
        // The four level sliders are updated by hand here, before the scope's blank, so one tick
        // covers both sources of repaints.
        for (auto* slider : { &panel.lowSlider, &panel.midSlider, &panel.midHiSlider, &panel.hiSlider })
            slider->updateDisplayState();
        panel.scope.onVerticalBlank (now);
    }
    bool change() override
    {
        eq.getParamIfExists (MultiBandEQProcessor::midIndex)->setValueNormalised (0.2f, true);
        return true;
    }
};

/** A loop-mode player whose take was ended while it runs: it waits for the bar. */
struct WaitingLaunch : OnPlayingHost
{
    SamplePlayer player;
    LaunchButton launch { &player, &player.getPlayerParam (SamplePlayer::launchIndex) };

    // Brings the player to the waiting state step by step: play head and preparation first, then
    // arming and the launch events, then the blocks that record, and last the request to end the
    // take.
    WaitingLaunch()
    {
        bounds = { 0, 0, 60, 60 };
        player.setPlayHead (&transport.head);
        player.prepareToPlay (rate, blockSize);
        player.getPlayerParam (SamplePlayer::syncLockIndex).setRealValue (0.0f);
        player.armToRec = true;
        auto launchValue = player.getPlayerParam (SamplePlayer::launchIndex).getValueObject();
        launchValue->addTimedEvent (1.0f, 0.0f);
        launchValue->addTimedEvent (0.0f, 1.0f);
        // Half a bar of take, then the end asked for as a MIDI control asks: the take waits.
        while (elapsed < 44100)
            runBlock();
        player.requestRecordingPassEnd();
        runBlock();
        // The row means something only in this state. A failed EXPECT_EQ is recorded and the
        // constructor carries on, so the report shows that the set-up went wrong before any
        // repaint count does.
        EXPECT_EQ (player.getTransportState(), SamplePlayer::waitingForBarState);
    }
    // Resources are released while the player is whole and the play head it was given, a member of
    // the base class, still exists.
    ~WaitingLaunch() override { player.releaseResources(); }

    void runBlock()
    {
        // Pumps until the recording has stopped or its finisher is done extending, so that blocks
        // run in this tight loop do not get ahead of that work.
        pumpUntil ([this]
                   { return ! player.isRecording() || ! player.getRecordFinisher().isExtending(); });
        // The transport is placed at the block's first sample before processing, and elapsed moves
        // on afterwards, so it holds the start of the next block.
        moveTo (elapsed);
        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();
        juce::MidiBuffer midi;
        player.process (block, midi);
        elapsed += blockSize;
    }
    juce::Component& view() override { return launch; }
    void tick (double) override { launch.timerCallback(); }
    // The next beat: the blink turns.
    bool change() override
    {
        // With elapsed at 45056 the position is beat 2.04, which rounds down to 2, so the
        // transport moves to beat 3.0. No block is processed, so the player is not run past its
        // wait.
        moveToBeat (std::floor ((double) elapsed / rate * 2.0) + 1.0);
        return true;
    }
    juce::int64 elapsed = 0;
};

/** The updates page once the tests' own service gave it its versions. */
struct UpdatesPage : TickedView
{
    ServiceScope web;
    juce::ValueTree user { "user" };
    // A pointer, because the page must be built after the service's reply has been scripted in the
    // constructor body. It is declared after user and web, so it is destroyed before them.
    std::unique_ptr<UpdatePanel> page;
    UpdatesPage()
    {
        bounds = { 0, 0, UpdatePanel::defaultWidth, UpdatePanel::defaultHeight };
        web.service.scriptJson ("updates/get_all_current_versions/", R"([{"product": "Tamberlo", "version": "9.5"}, {"product": "Other", "version": "1.0"}])");
        page = std::make_unique<UpdatePanel> (user);
        // The reply lists two products, so two buttons show that it has arrived and been laid out.
        // Without this wait the reply could land during the ticks and count as a repaint at rest.
        EXPECT_TRUE (pumpUntil ([this]
                                { return page->buttons.size() == 2; },
                                slowWorkLimitMs));
    }
    juce::Component& view() override { return *page; }
    void tick (double) override { page->timerCallback(); }
    // A product that runs writes its version.
    bool change() override
    {
        // Changes the same tree the page was built with. The 0.9 recorded for this product is
        // below the 1.0 that the scripted reply gives for it.
        UpdatePanel::recordInstalledVersion (user, "Other", 0.9);
        return true;
    }
};

struct Row
{
    const char* name;
    // Building is put off until the test calls this. The table is made during static
    // initialisation, when the fixture of the running test and its window support do not exist
    // yet.
    std::function<std::unique_ptr<TickedView>()> make;
};

// View must derive from TickedView and have a default constructor. The lambda captures nothing;
// the type is fixed by the template argument.
template <typename View>
Row row (const char* name)
{
    return { name, []
             { return std::unique_ptr<TickedView> (new View()); } };
}

// A new view joins the test with a fixture above and an entry here. The name is what a failure
// message shows.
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
    row<BandThresholds> ("multiband threshold strip"),
    row<ImpulseDisplay> ("impulse response display"),
    row<GlitchInput> ("glitch input view"),
    row<FollowerGraph> ("envelope follower graph"),
    row<CrossoverPanel> ("crossover equaliser panel"),
    row<WaitingLaunch> ("launch button waiting for its bar"),
    row<UpdatesPage> ("updates page"),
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
            // Clearing before the tick drops requests made since the last one, among them those
            // that change() caused directly. What is counted comes from the view's own callback.
            counter->requests.clearQuick();
            now += 1.0 / 30.0;
            v.tick (now);
            if (counter->requests.isEmpty())
                continue;
            // Counts requests, not ticks: a tick that invalidates two areas adds 2.
            requests += counter->requests.size();
            for (const auto& area : counter->requests)
                EXPECT_TRUE (v.bounds.contains (area)) << "outside the view: " << area.toString();
            // The image is thrown away. Painting matters because a view may note in its paint code
            // what it has drawn, and compare with that on the next tick.
            juce::Image image (juce::Image::ARGB, v.bounds.getWidth(), v.bounds.getHeight(), true);
            juce::Graphics g (image);
            holder.paintEntireComponent (g, false);
        }
        return requests;
    }

    juce::Component holder;
    // The holder owns the image once it is installed, so this pointer is valid from there until
    // the holder's cached image is cleared at the end of the row.
    CountingImage* counter = nullptr;
    // Time in seconds, carried on from row to row. A row that changes takes 200 + 100 + 1 + 200 +
    // 100 = 601 ticks, about 20 seconds of this clock, with no real waiting.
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
        // Installed on the holder, not on the view, so requests from the view and its children
        // arrive in the holder's coordinates, the same ones that bounds uses.
        counter = new CountingImage (holder);
        holder.setCachedComponentImage (counter);
        counter->counting = true;

        // The first frames, and what still settles after them (a history scrolling out).
        requestsOver (*v, 200);
        EXPECT_EQ (requestsOver (*v, 100), 0) << "nothing moved";
        if (v->change())
        {
            // A single tick is allowed, so the view has to notice the change at its very next
            // callback.
            EXPECT_GT (requestsOver (*v, 1), 0) << "moved";
            requestsOver (*v, 200);
            EXPECT_EQ (requestsOver (*v, 100), 0) << "at rest again";
        }

        // Clearing the image deletes the counter, so removing the child afterwards cannot report
        // to it. The child goes before v is destroyed at the end of this pass, which leaves the
        // holder empty for the next row.
        holder.setCachedComponentImage (nullptr);
        holder.removeAllChildren();
    }
}
} // namespace view_timers_at_rest
