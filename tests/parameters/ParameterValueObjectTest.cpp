/*
 * Checks ParameterValueObject through its public calls: quantising to beat and pitch grids, change
 * notification, timed events, smoothed and audio-rate rendering, range records per mode, and the
 * flags mirrored as juce::Value objects. Two tables of hand-worked cases drive the quantisers, and
 * the tests build a fresh object so that no state leaks between them. Rendering tests follow the
 * order a block needs: prepare, write the input, render, then read the output. Notifications that
 * are not immediate need the message loop, so those tests pump it until the effect shows.
 */
#include "parameters/ParameterValueObject.h"
#include "ParamTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using tamberlo::test::CountingValueObjectListener;

namespace
{
// One row of the beat table. Value and expected result share a unit, the measure, so 0.25 is a
// quarter of a measure; for type 6 both are plain numbers.
struct BeatCase
{
    double value;
    int type;
    double expected;
};

// Expected values follow the beat grid rules by hand: p is the power of two nearest on a
// log scale, doubled for types 2 and 4 when the value lies more than 10 % above it.
const BeatCase beatCases[] = {
    { 0.01, 3, 0.0 }, // below 1/64 of a measure
    { -0.3, 3, -0.25 }, // sign kept, p = 1/4
    { 0.375, 2, 0.375 }, // p = 1/2, dotted 1/4
    { 0.45, 2, 0.375 }, // p = 1/2 (0.45 < 0.55)
    { 0.6, 4, 2.0 / 3.0 }, // p = 1/2 doubles (0.6 > 0.55), triplet of 1
    { 0.3, 5, 1.0 / 3.0 }, // p = 1/4 doubles (0.3 >= 0.275); 0.3 <= 0.34
    { 0.7, 5, 0.75 }, // p = 1 after doubling; 0.68 < 0.7 <= 0.8
    { 0.9, 5, 1.0 }, // p = 1, above 0.8
    { 1.2, 5, 4.0 / 3.0 }, // p = 1 doubles; 1.04 < 1.2 <= 1.36
    { 3.0, 3, 4.0 }, // log2 3 = 1.58 rounds to 2
    { 2.5, 6, 3.0 }, // whole numbers, halves away from zero
    { -2.5, 6, -3.0 },
    { 0.0, 5, 0.0 },
    { 0.3, 7, 0.3 }, // an unknown type leaves the value alone
};

// One row of the pitch table. Bit n of the mask admits the note n semitones above the base key,
// and the pattern repeats each octave. With mask 17 and key 0, value 5 finds no set bit from 5 to
// 11, so the answer is bit 0 of the next octave, 12.
struct PitchCase
{
    int mask, baseKey;
    float value, expected;
};

// 2741 = bits 0, 2, 4, 5, 7, 9, 11: the major scale. The result is the first scale note at
// or above the value truncated toward zero.
const PitchCase pitchCases[] = {
    { 2741, 0, 1.5f, 2.0f },
    { 2741, 0, 5.9f, 5.0f },
    { 2741, 0, 11.2f, 11.0f },
    { 2741, 0, -0.5f, 0.0f }, // truncates to 0, a degree
    { 2741, 0, -3.7f, -3.0f }, // -3 lies 9 above the base key lowered to -12
    { 2741, 2, 1.0f, 1.0f }, // base key lowered to -10: 1 lies 11 above it
    { 2741, 0, 12.5f, 12.0f },
    { 17, 0, 5.0f, 12.0f }, // bits 0 and 4: nothing at or above 5, wraps to the octave
};
} // namespace

TEST (ParameterValueObject, QuantiseBeatTable)
{
    for (const auto& c : beatCases)
    {
        SCOPED_TRACE (juce::String (c.value) + " type " + juce::String (c.type));
        // The thirds have no exact binary form, hence a tolerance; 1e-12 is still tight enough to
        // fail if the grid were computed in float.
        EXPECT_NEAR (ParameterValueObject::quantiseBeat (c.value, c.type), c.expected, 1.0e-12);
    }
}

TEST (ParameterValueObject, QuantiseUsesTheBeatTypeBeforeThePitchScale)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    // With no quantisation chosen the value must come back bit for bit, so the comparison is
    // exact.
    EXPECT_EQ (vo->quantise (0.3f), 0.3f);

    vo->setBeatQuantisation (3);
    // log2 of 0.3 is about -1.74, which rounds to -2, and 2 to the power -2 is 0.25.
    EXPECT_FLOAT_EQ (vo->quantise (0.3f), 0.25f);
}

TEST (ParameterValueObject, QuantisePitchTable)
{
    for (const auto& c : pitchCases)
    {
        SCOPED_TRACE (juce::String (c.value) + " mask " + juce::String (c.mask) + " key " + juce::String (c.baseKey));
        // A new object for each row keeps the mask and base key of one case out of the next.
        ParameterValueObject::Ptr vo (new ParameterValueObject());
        vo->setPitchQuantisation (c.mask);
        vo->setBaseKey (c.baseKey);
        EXPECT_EQ (vo->quantise (c.value), c.expected);
    }
}

TEST (ParameterValueObject, SettingTheSameValueTwiceNotifiesOnce)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    CountingValueObjectListener listener;
    vo->addListener (&listener);
    vo->addListener (&listener); // not added twice

    vo->setValue (0.5f, true);
    // The value is unchanged, so the count stays at 1. It would also be wrong if the repeated
    // addListener above had registered the listener twice, since the first change would then count
    // 2.
    vo->setValue (0.5f, true);
    EXPECT_EQ (listener.calls, 1);

    // A tiny value is stored as exactly 0. It still differs from the 0.5 held before, so it counts
    // as a second change.
    vo->setValue (0.000000005f, true);
    EXPECT_EQ (vo->getValue(), 0.0f);
    EXPECT_EQ (listener.calls, 2);

    // The listener is a local declared after the object and is destroyed before it, so it has to
    // be taken off the list first.
    vo->removeListener (&listener);
}

TEST (ParameterValueObject, SetValueRecordsTheGestureCounter)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->startGesture();
    vo->startGesture();
    vo->setValue (0.4f, false);
    EXPECT_EQ (vo->getGestureCounter(), 2);
    // The counter goes up with each startGesture, and setValue stores its current reading, here 2,
    // which ties a change to the gesture it was made in.
    EXPECT_EQ (vo->getGestureCounterAtLastChange(), 2);
    EXPECT_TRUE (vo->isGestureRunning());
}

TEST (ParameterValueObject, AsynchronousNotificationArrivesOnTheMessageThread)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    CountingValueObjectListener listener;
    vo->addListener (&listener);

    vo->notifyListeners (false);
    // Nothing has pumped the message loop yet, so the call can only be pending here; a count of 1
    // would mean it was made synchronously.
    EXPECT_EQ (listener.calls, 0);
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return listener.calls == 1; }));

    vo->removeListener (&listener);
}

TEST (ParameterValueObject, DuplicateTimedEventTimesAreIgnored)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    // The arguments are the value, then the time. The second event also has time 5, so it is
    // dropped and the first one's value, 1, stands.
    vo->addTimedEvent (1.0f, 5.0f);
    vo->addTimedEvent (2.0f, 5.0f);
    EXPECT_EQ (vo->getNumTimedEvents(), 1);
    EXPECT_EQ (vo->getValue(), 1.0f);

    // The stored value follows the latest event in time, not the latest added.
    vo->addTimedEvent (3.0f, 2.0f);
    // The event at time 2 precedes the one at 5, so the stored value stays 1 although 3 was added
    // last.
    EXPECT_EQ (vo->getValue(), 1.0f);
}

TEST (ParameterValueObject, TakingTimedEventsMovesThemOutInTimeOrder)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    // Added out of order on purpose. By time the queue reads 0.2 at -1, 0.9 at 4 and 0.7 at 30,
    // and a negative time is queued like the others.
    vo->addTimedEvent (0.7f, 30.0f);
    vo->addTimedEvent (0.2f, -1.0f);
    vo->addTimedEvent (0.9f, 4.0f);

    // A destination shorter than the queue takes the earliest; the rest wait.
    ParameterValueObject::TimedEvent taken[2];
    // An assertion that stops the test, because the lines below read both entries of the array.
    ASSERT_EQ (vo->takeTimedEvents (taken, 2), 2);
    EXPECT_DOUBLE_EQ (taken[0].time, -1.0);
    EXPECT_FLOAT_EQ (taken[1].value, 0.9f);
    EXPECT_EQ (vo->getNumTimedEvents(), 1);

    // Only taken[0] is written by this call; taken[1] still holds the entry from the call before,
    // so the returned count says how much may be read.
    ASSERT_EQ (vo->takeTimedEvents (taken, 2), 1);
    EXPECT_DOUBLE_EQ (taken[0].time, 30.0);
    EXPECT_EQ (vo->getNumTimedEvents(), 0);
    EXPECT_EQ (vo->takeTimedEvents (taken, 2), 0);
    EXPECT_EQ (vo->takeTimedEvents (nullptr, 2), 0);
}

TEST (ParameterValueObject, TimedEventRampsOverHalfAMillisecond)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    // The event time is a sample offset into the next rendered block. The smoothed output starts
    // from its own last level, 0, not from the stored value, which has already jumped to 1.
    vo->addTimedEvent (1.0f, 5.0f);

    const auto* out = vo->renderSmoothedBlock (64, 44100);
    constexpr int rampLength = 22; // floor (44100 * 0.0005)

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (out[i], 0.0f) << i;

    // The ramp takes its first step on the event's own sample: 1/22, about 0.045, at index 5. Step
    // 22 therefore falls on index 26, and index 25 is still below the target.
    EXPECT_NEAR (out[5], 1.0f / rampLength, 1.0e-6f);
    EXPECT_LT (out[5 + rampLength - 2], 1.0f);
    EXPECT_EQ (out[5 + rampLength - 1], 1.0f); // lands exactly on the target
    for (int i = 5 + rampLength; i < 64; ++i)
        EXPECT_EQ (out[i], 1.0f) << i;

    EXPECT_EQ (vo->getNumTimedEvents(), 0);

    // The next block holds the target.
    out = vo->renderSmoothedBlock (16, 44100);
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (out[15], 1.0f);
}

TEST (ParameterValueObject, TimedEventsOutsideTheBlockAreDropped)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->addTimedEvent (0.5f, -3.0f);
    vo->addTimedEvent (0.7f, 100.0f);

    const auto* out = vo->renderSmoothedBlock (32, 48000);
    // In a block of 32 samples, -3 lies before the start and 100 past the end. Neither is kept for
    // a later block, and neither moves the output.
    EXPECT_EQ (vo->getNumTimedEvents(), 0);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[31], 0.0f);
}

TEST (ParameterValueObject, SmoothedOutputServesLargeBlocks)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    // Announces the block size before the render that needs it.
    vo->prepareSmoothedBlock (4096);
    vo->addTimedEvent (0.5f, 4000.0f);
    const auto* out = vo->renderSmoothedBlock (4096, 44100);
    // Sample 3999 is the last one before the event. The 22-sample ramp ends at 4021, so the end of
    // the block holds the target.
    EXPECT_EQ (out[3999], 0.0f);
    EXPECT_EQ (out[4095], 0.5f);
}

TEST (ParameterValueObject, WholeNumberTypesLeaveTheBeatGridAlone)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setBeatQuantisation (6);
    // Type 6 rounds to whole numbers and has no grid of its own, so it shows up through isInteger
    // while the beat type reads 0 and the mode stays free.
    EXPECT_EQ (vo->getBeatQuantisation(), 0);
    EXPECT_EQ (vo->getActiveMode(), (int) ParameterValueObject::freeMode);
    EXPECT_TRUE (vo->isInteger());
}

TEST (ParameterValueObject, SwitchingPitchQuantisationOffRestoresOwnUnits)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setUnits ("Hz");

    // 4095 sets all twelve bits, so every semitone is admitted.
    vo->setPitchQuantisation (4095);
    EXPECT_EQ (vo->getUnits(), "semis");
    EXPECT_EQ (vo->getActiveMode(), (int) ParameterValueObject::pitchMode);
    EXPECT_EQ (vo->getRangeMode (ParameterValueObject::pitchMode).enabled, 1);

    // Mask 1, with only bit 0 set, is the value that means off. The units given by the caller must
    // have been kept aside to come back here.
    vo->setPitchQuantisation (1);
    EXPECT_EQ (vo->getUnits(), "Hz");
    EXPECT_EQ (vo->getActiveMode(), (int) ParameterValueObject::freeMode);
}

TEST (ParameterValueObject, BeatQuantisationSwitchesModeAndClampsTheValue)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setUnits ("%");
    vo->setValue (0.0f, false);
    vo->setPitchQuantisation (2741);

    vo->setBeatQuantisation (3);
    EXPECT_EQ (vo->getActiveMode(), (int) ParameterValueObject::beatMode);
    // Beat and pitch quantisation exclude each other: choosing a beat type puts the pitch mask
    // back to 1, its off value.
    EXPECT_EQ (vo->getPitchQuantisation(), 1);
    EXPECT_EQ (vo->getUnits(), "meas");
    // 0 lies below the beat range 1/64..4.
    EXPECT_EQ (vo->getValue(), 0.015625f);

    vo->setBeatQuantisation (0);
    // The units return to the caller's own, not to the pitch units that were active before beat
    // mode, and with the mask already reset nothing is quantised any more.
    EXPECT_EQ (vo->getUnits(), "%");
    EXPECT_FALSE (vo->isQuantised());
}

TEST (ParameterValueObject, DefaultIsALinearProportionInTheChosenRecord)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    // The skew of 0.3 is there to be ignored: a skewed conversion of 2.5 would give 0.25 to the
    // power 0.3, about 0.66, whereas the default is stored as the plain proportion 2.5 / 10.
    vo->setQuantisedRange (ParameterValueObject::freeMode, juce::NormalisableRange<float> (0.0f, 10.0f, 0.0f, 0.3f), 0, 1);
    vo->setDefault (2.5f, false);
    EXPECT_FLOAT_EQ (vo->getDefault(), 0.25f);

    vo->setQuantisedRange (ParameterValueObject::beatMode, juce::NormalisableRange<float> (0.25f, 4.0f), 0, 0);
    vo->setBeatQuantisation (3);
    // With true the number is already a proportion and is stored as it is; read as a value in 0.25
    // to 4 it would become 0.04. It goes to the active beat record, and the free one keeps its
    // 0.25.
    vo->setDefault (0.4f, true);
    EXPECT_FLOAT_EQ (vo->getDefault(), 0.4f);
    EXPECT_FLOAT_EQ (vo->getRangeMode (ParameterValueObject::freeMode).defaultValue, 0.25f);
}

TEST (ParameterValueObject, ColourFillsFollowTheColour)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    const auto red = juce::Colours::red;

    vo->setColour (red, false);
    EXPECT_EQ (vo->getColour(), red);
    EXPECT_EQ (vo->getColourFill().colour, red);
    // The alpha is held in eight bits, so 0.33 comes back as roughly 0.329.
    EXPECT_NEAR (vo->getSoftColourFill().colour.getFloatAlpha(), 0.33f, 0.01f);

    vo->setColour (red, true);
    EXPECT_EQ (vo->getSoftColourFill().colour, red);
}

// Eight entries a block: after 17 blocks the count reads 136, past the ring of 128, and the
// newest entries sit at count - 1 modulo 128, so a reader can tell old from new.
TEST (ParameterValueObject, ModulationHistoryCountKeepsRunningPastTheRing)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setQuantisedRange (ParameterValueObject::freeMode, juce::NormalisableRange<float> (0.0f, 1.0f), 0, 1);
    vo->setAudioRate (true);

    constexpr int n = 64, blocks = 17;
    for (int b = 0; b < blocks; ++b)
    {
        // Preparing opens a new block. Without it the object would still count as rendered and the
        // next render would do nothing.
        vo->prepareAudioRateBuffer (n);
        // Each block is filled with its own number in hundredths, so a history entry tells which
        // block wrote it.
        std::fill_n (vo->getAudioRateInput(), n, 0.01f * (float) (b + 1));
        vo->renderAudioRateValues (n);
    }
    EXPECT_EQ (vo->getModulationHistoryCount(), 8 * blocks);
    EXPECT_EQ (vo->getModulationHistoryIndex(), (8 * blocks) % ParameterValueObject::modulationHistorySize);
    EXPECT_FLOAT_EQ (vo->getModulationHistoryEntry (8 * blocks - 1), 0.17f) << "the newest block";
    // Entry 127 is the last of block 16, just before the eight entries of block 17, numbered 128
    // to 135.
    EXPECT_FLOAT_EQ (vo->getModulationHistoryEntry (8 * blocks - 9), 0.16f);
    // Entries 128 to 135 overwrote 0 to 7, so the oldest one left is number 8, the first of block
    // 2.
    EXPECT_FLOAT_EQ (vo->getModulationHistoryEntry (8 * blocks - 128), 0.01f * 2.0f) << "the oldest kept: block 2";

    vo->clearModulation();
    EXPECT_EQ (vo->getModulationHistoryCount(), 0);
}

TEST (ParameterValueObject, AudioRateValuesAddToTheStoredValue)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setQuantisedRange (ParameterValueObject::freeMode, juce::NormalisableRange<float> (0.0f, 10.0f), 0, 1);
    vo->setValue (5.0f, false);
    vo->setAudioRate (true);

    constexpr int n = 16;
    vo->prepareAudioRateBuffer (n);
    auto* in = vo->getAudioRateInput();
    for (int i = 0; i < n; ++i)
        in[i] = 0.1f;
    // A NaN counts as no modulation, so sample 3 gives the stored value 5 and the block's extremes
    // stay finite.
    in[3] = std::numeric_limits<float>::quiet_NaN();
    in[4] = 0.9f; // clamps at the top of the range
    in[5] = -0.2f;

    vo->renderAudioRateValues (n);
    const auto* out = vo->getAudioRateOutput();
    // Modulation is a proportion of the range: 5 + 0.1 x 10 = 6. Likewise -0.2 gives 3, and 0.9
    // would give 14 but is held at 10.
    EXPECT_FLOAT_EQ (out[0], 6.0f);
    EXPECT_FLOAT_EQ (out[3], 5.0f);
    EXPECT_FLOAT_EQ (out[4], 10.0f);
    EXPECT_FLOAT_EQ (out[5], 3.0f);
    // The extremes are those of the input, not of the clamped output, so the full 0.9 is reported.
    EXPECT_FLOAT_EQ (vo->getBlockModulationMax(), 0.9f);
    EXPECT_FLOAT_EQ (vo->getBlockModulationMin(), -0.2f);
    // Every second value (16 / 8) went into the history.
    EXPECT_EQ (vo->getModulationHistoryIndex(), 8);
    EXPECT_FLOAT_EQ (vo->getModulationHistoryEntry (2), 0.9f); // sample 4
    EXPECT_TRUE (vo->isAudioRateRendered());

    // Once per block: a second render changes nothing.
    in[0] = 0.5f;
    vo->renderAudioRateValues (n);
    // Had the second render run, the new input of 0.5 would have made this 10.
    EXPECT_FLOAT_EQ (out[0], 6.0f);

    vo->prepareAudioRateBuffer (n);
    // The pointer taken earlier is still used, so preparing again at the same size clears the
    // buffer in place.
    EXPECT_EQ (in[0], 0.0f);
    EXPECT_FALSE (vo->isAudioRateRendered());

    // Set only so that clearing has something to undo: clearModulation resets the fed flag along
    // with the history, the extremes and the output.
    vo->setAudioRateFed (true);
    vo->clearModulation();
    EXPECT_EQ (vo->getModulationHistoryIndex(), 0);
    EXPECT_EQ (vo->getBlockModulationMax(), 0.0f);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_FALSE (vo->isAudioRateFed());
}

TEST (ParameterValueObject, ModulationBufferAndDisplayModulation)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    auto* buffer = vo->getModulationBuffer();
    for (int i = 0; i < ParameterValueObject::modulationBufferSize; ++i)
        buffer[i] = 1.0f;

    vo->setModulationOffset (0.25f);
    vo->latchDisplayModulation();
    EXPECT_EQ (vo->getDisplayModulation(), 0.25f);

    vo->clearModulationBuffer (100);
    // Clearing the buffer also drops the latched display value, so a display does not go on
    // showing the last modulation.
    EXPECT_EQ (vo->getDisplayModulation(), 0.0f);
    EXPECT_EQ (buffer[99], 0.0f);
    EXPECT_EQ (buffer[100], 1.0f);

    // Longer blocks are served only up to the buffer's size.
    vo->clearModulationBuffer (100000);
    // The requested length is cut to the buffer's size, so the last element is cleared and nothing
    // is written after it.
    EXPECT_EQ (buffer[ParameterValueObject::modulationBufferSize - 1], 0.0f);
}

TEST (ParameterValueObject, GestureAndActiveValuesMirrorTheFlags)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    EXPECT_TRUE ((bool) vo->getActiveValue().getValue());

    vo->startGesture();
    EXPECT_TRUE ((bool) vo->getGestureValue().getValue());
    vo->setGestureRunning (false);
    EXPECT_FALSE ((bool) vo->getGestureValue().getValue());

    // From another thread the Values follow on the message thread.
    std::thread ([&]
                 { vo->setActiveFlag (false); })
        .join();
    // The thread has been joined, so the flag itself is already visible; only the mirrored Value
    // waits for the message loop.
    EXPECT_FALSE (vo->isActiveFlagSet());
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return ! (bool) vo->getActiveValue().getValue(); }));
}

// Icons given as a shape alone take the look-and-feel's text colour; given with colours, keep them.
TEST (ParameterValueObject, IconsCarryFillAndStrokeColours)
{
    juce::Path shape;
    shape.addRectangle (0.0f, 0.0f, 4.0f, 4.0f);
    const auto text = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::Label::textColourId);

    ParameterValueObject vo;
    vo.setOffIcon (shape);
    vo.setOnIcon (shape, juce::Colours::transparentBlack, juce::Colours::orange);
    EXPECT_EQ (vo.getOffIconRecord().fill, text);
    EXPECT_EQ (vo.getOffIconRecord().stroke, text);
    EXPECT_EQ (vo.getOffIcon().getBounds(), shape.getBounds());
    // A fully transparent fill is a colour like any other and must not be taken for a missing one
    // and replaced by the text colour.
    EXPECT_EQ (vo.getOnIconRecord().fill, juce::Colours::transparentBlack);
    EXPECT_EQ (vo.getOnIconRecord().stroke, juce::Colours::orange);
    EXPECT_EQ (vo.getOnIconRecord().path.getBounds(), shape.getBounds());
}
