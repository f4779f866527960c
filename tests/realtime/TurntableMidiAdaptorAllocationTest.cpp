/*
 * Feeds dense controller MIDI to a deck and counts allocations while it is read. One test sends
 * generated jog traffic through the manager for each of three modes, then passes a prepared flood
 * directly to the deck's adaptor. The other drives a single adaptor in which a profile and a tick
 * learn are both active. Long SysEx messages are mixed in throughout, and each test also checks a
 * result that depends on the traffic having been followed.
 */
#include "support/AllocationCounter.h"
#include "support/LongSysEx.h"
#include "support/MessagePump.h"
#include "support/PlayerTransport.h"
#include "turntable/ControllerTestSupport.h"
#include "turntable/MidiProfileHandler.h"
#include "turntable/TurntableManager.h"
#include "turntable/TurntableMidiAdaptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
// Jog traffic of one mode for one block: ticks, touch, encoder steps, coarse and fine
// wheel, deck buttons, at spread positions, and a long SysEx.
void addJogTraffic (juce::MidiBuffer& midi, int mode, int block, int blockSize, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // Spreads the events evenly: 16 events in 32 samples fall on 0, 2, 4 up to 30. As i stays
        // below count, the position stays below blockSize.
        const int position = (i * blockSize) / juce::jmax (1, count);
        switch (mode)
        {
            case TurntableMidiAdaptor::tickMode:
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 1 + (i % 3)), position);
                break;
            case TurntableMidiAdaptor::encoderMode:
                // Counting on from block to block keeps the value moving without a jump at the
                // boundary. With 16 events per block, block 0 ends on 15 and block 1 starts on 16,
                // wrapping to 0 after 128 steps.
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 30, (block * count + i) % 128), position);
                break;
            default:
                // The coarse and fine parts share a position. The fine value advances by 700 and
                // wraps within the 14-bit range: step 23 gives 16100 and step 24 gives 417.
                midi.addEvent (juce::MidiMessage::controllerEvent (3, 9, (block * count + i) % 128), position);
                midi.addEvent (juce::MidiMessage::pitchWheel (3, ((block * count + i) * 700) % 16383), position);
                break;
        }
    }
    tamberlo::test::addLongSysEx (midi, blockSize / 3);
    // The note goes on at the first sample of blocks 0, 4 and 8 and off at the last sample of
    // blocks 3, 7 and 11. A run of twelve blocks therefore ends with the note released.
    if (block % 4 == 0)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    if (block % 4 == 3)
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), juce::jmax (0, blockSize - 1));
    if (block % 5 == 0)
        midi.addEvent (juce::MidiMessage::noteOn (2, 7, (juce::uint8) 127), juce::jmin (3, blockSize - 1));
}
} // namespace

// A deck's controller input in each jog mode, MIDI in every block through the deck's road,
// then 4096 messages in one block straight into the adaptor: nothing allocates at any rate
// and block size.
TEST (TurntableMidiAdaptorAllocation, JogTrafficInEveryModeAllocatesNothing)
{
    constexpr int blocksPerMode = 12;
    tamberlo::test::PlayingSharedTransport transport;
    auto shared = transport.shared;
    // An administrator with the controller attached: the deck buttons' lights are queued too.
    tamberlo::test::ControllerEnvironment environment (true);
    // Listed before any manager is made, since each combination expects its adaptor to have a
    // controller output.
    environment.ports->outputs.add ({ TurntableMidiAdaptor::defaultControllerName, "t7" });

    juce::MidiBuffer flood;
    // The fixed seed gives the same flood on every run, so a failure can be repeated.
    juce::Random random (5);
    for (int i = 0; i < 4096; ++i)
    {
        // Positions stay within 0 to 31, so this one flood fits the smallest block and can be
        // built once for all sizes.
        const int position = random.nextInt (32);
        switch (i % 4)
        {
            case 0:
                flood.addEvent (juce::MidiMessage::controllerEvent (1, 20, random.nextInt (128)), position);
                break;
            case 1:
                flood.addEvent (juce::MidiMessage::controllerEvent (1, 30, random.nextInt (128)), position);
                break;
            case 2:
                flood.addEvent (juce::MidiMessage::controllerEvent (3, 9, random.nextInt (128)), position);
                break;
            default:
                flood.addEvent (juce::MidiMessage::pitchWheel (3, random.nextInt (16384)), position);
                break;
        }
        // Adds 64 long messages among the 4096 short ones.
        if (i % 64 == 0)
            tamberlo::test::addLongSysEx (flood, position);
    }

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        shared->setHostSampleRate ((float) rate);
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            TurntableManager manager;
            manager.createTurntables (1);
            auto* deck = manager.getTurntable (0);
            // These two mappings have to match what addJogTraffic sends, note 60 and controller 20
            // on channel 1; otherwise those events would not reach the touch and tick parameters.
            deck->getDeckParam (Turntable::touchIndex).addMapping (MidiMapEntry (juce::MidiMessage::noteOn (1, 60, 1.0f), {}));
            deck->getDeckParam (Turntable::tickForwardIndex).addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 20, 1), {}));
            manager.setPlayHead (&transport.head);
            manager.prepareToPlay (rate, blockSize);
            auto& adaptor = deck->getMidiAdaptor();

            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (InternalPlugin::midiReserveBytes);
            // Up to what the deck's own copy of a block's MIDI holds without growing.
            const int perBlock = juce::jmin (blockSize / 2, 100);

            // The same number picks the adaptor's mode through the state tree and the kind of
            // traffic in addJogTraffic, which keeps the two in step.
            for (const int mode : { 2, 3, 4 })
            {
                SCOPED_TRACE (mode);
                juce::ValueTree map ("turntable0");
                map.getOrCreateChildWithName ("TT_MIDIAdaptor", nullptr).setProperty ("midiTouchMode", mode, nullptr);
                // The mode is loaded before the audio thread starts, so loading lies outside the
                // counted region.
                adaptor.loadState (map);

                std::size_t allocations = 1;
                bool finite = true, moved = false;
                std::thread audio ([&]
                                   {
                    tamberlo::test::ScopedAllocationCounter counter;
                    for (int b = 0; b < blocksPerMode; ++b)
                    {
                        // Clearing a MidiBuffer keeps its storage, so the reservation made above
                        // serves every block.
                        midi.clear();
                        addJogTraffic (midi, mode, b, blockSize, perBlock);
                        block.clear();
                        manager.processBlock (block, midi);
                    }
                    // Sampled before the flood, whose random values could leave the speed
                    // anywhere.
                    moved = adaptor.getTargetSpeed() != 0.0f;
                    adaptor.processMidi (flood, juce::jmin (blockSize, 32));
                    for (int i = 0; i < adaptor.getNumOutputSamples(); ++i)
                        finite = finite && std::isfinite (adaptor.getOutput()[i]);
                    // The buffer still holds the traffic of the last block, so this counts an
                    // ordinary block following directly on the flood.
                    manager.processBlock (block, midi);
                    allocations = counter.getCount(); });
                audio.join();
                EXPECT_EQ (allocations, 0u);
                EXPECT_TRUE (finite);
                EXPECT_TRUE (moved) << "the jog saw the traffic";
            }
            EXPECT_TRUE (adaptor.hasControllerOutput());
        }
    }
    // Each deck's sender sent what was left before it went.
    EXPECT_GT (environment.ports->sent->count.load(), 0) << "lights were queued";
    // Lets calls posted during the runs be handled before the test ends.
    tamberlo::test::pumpPostedCalls();
    shared->setHostSampleRate (0.0f);
}

// A controller profile and a tick learn each read every event of the block: long SysEx
// messages between the controllers they act on allocate nothing, and the profile still
// follows its controller.
TEST (TurntableMidiAdaptorAllocation, SysExThroughAProfileAndATickLearnAllocatesNothing)
{
    tamberlo::test::ControllerRig deck (48000.0, 256);
    deck.setMode (TurntableMidiAdaptor::offMode, false);
    auto profile = std::make_unique<MidiProfile>();
    MidiProfile::Input offset;
    // 0xb0 is a control change on channel 1, and the 7 below is the controller number. Together
    // they match the events sent further down.
    offset.status = 0xb0;
    offset.data = 7;
    offset.target = "Slice Offs";
    profile->inputs = { offset };
    // Ownership moves to the adaptor here, so the local pointer is empty afterwards and the
    // profile has to be complete by now.
    deck.adaptor().setProfile (std::move (profile));
    deck.adaptor().startTickLearn (true, juce::Time::currentTimeMillis());

    juce::MidiBuffer midi;
    midi.ensureSize (InternalPlugin::midiReserveBytes);
    for (int i = 0; i < 8; ++i)
    {
        // Each controller comes one sample after a SysEx message, so reaching it means getting
        // past the long one. The last pair lies at 112 and 113, inside the 256 samples processed.
        tamberlo::test::addLongSysEx (midi, i * 16);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), i * 16 + 1);
    }

    std::size_t allocations = 1;
    std::thread audio ([&]
                       {
        tamberlo::test::ScopedAllocationCounter counter;
        deck.adaptor().processMidi (midi, 256);
        allocations = counter.getCount(); });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    // The control holds the raw controller value, 127, not one scaled to 0..1.
    EXPECT_FLOAT_EQ (deck.adaptor().getProfileHandler().getControlValue ("Slice Offs"), 127.0f);
    tamberlo::test::pumpPostedCalls();
}
