/*
 * Checks how a delay tap's time and offset parameters become sample counts, how a new filter model
 * rewrites parameter descriptions, and how values and units change under existing settings or
 * running audio. The expected sample counts are worked out by hand, while the filter checks take
 * theirs from the filter's own parameter info. Where a test needs a free unit, it sets the unit
 * and range before the value, then calls updateTapTimes or processes blocks so that the tap picks
 * it up. TimingRig supplies the tempo and host rate for these conversions and restores the rate
 * afterwards.
 */
#include "BlockLoopThread.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/TimeEffectTestSupport.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
constexpr int tapTimeIndex = 5;
constexpr int tapOffsetIndex = 6;
// Start of the filter parameters of each tap. The tests read four in a row from each start, so 8
// to 11 for the first tap and 17 to 20 for the second.
constexpr int firstFilterIndex[] = { 8, 17 };

struct TimingRig
{
    TimingRig (double rate, double bpm, int numerator)
        : transport (bpm, numerator)
    {
        transport.shared->setHostSampleRate ((float) rate);
        delay = makeTimeEffect<DelayProcessor>();
    }

    // The body of a destructor runs before the members are destroyed, so transport can still be
    // used to put the rate back for later tests.
    ~TimingRig() { transport.shared->setHostSampleRate ((float) effectRate); }

    MidiParam& time() { return *delay->getParam (tapTimeIndex); }
    MidiParam& offset() { return *delay->getParam (tapOffsetIndex); }

    // Declared before delay, so the transport exists before the processor is made and is destroyed
    // after it.
    FakeTransport transport;
    std::unique_ptr<DelayProcessor> delay;
};

// A time parameter taken out of the beat grid into a free range in another unit.
void setFreeUnit (MidiParam& p, const juce::String& unit, float maximum)
{
    p.setBeatQuantisation (0);
    p.setUnits (unit);
    // Both range calls are needed: setRanges alone leaves the current value where it was, and
    // setRange is the one that clamps it.
    p.setRanges (0.0f, maximum);
    p.setRange (0.0f, maximum);
}
} // namespace

TEST (DelayTapTiming, TimeAndOffsetBecomeSamplesByTheirUnit)
{
    // Worked rows: at 120 bpm in 4/4 a measure lasts 4 x 60 / 120 = 2 s, or 96000 samples at 48
    // kHz. In 3/4 at 90 bpm it also lasts 2 s, so half of it is 48000. A rate of 4 Hz gives 1000 /
    // 4 = 250 ms, or 12000 samples.
    struct Case
    {
        const char* name;
        double rate, bpm;
        int numerator;
        const char* unit; // "meas" keeps the beat grid
        float value;
        double expectedSamples;
    };
    // samples = rate x ms / 1000, with one measure = numerator x 60 / bpm seconds.
    const Case cases[] = {
        { "1 measure, 4/4, 120 bpm, 48 kHz", 48000.0, 120.0, 4, "meas", 1.0f, 96000.0 },
        { "half a measure, 3/4, 90 bpm", 48000.0, 90.0, 3, "meas", 0.5f, 48000.0 },
        { "a tempo of 0 counts as 120", 48000.0, 0.0, 4, "meas", 1.0f, 96000.0 },
        { "a numerator of 0 counts as 4", 48000.0, 120.0, 0, "meas", 1.0f, 96000.0 },
        { "4 Hz is a 250 ms period", 48000.0, 120.0, 4, "Hz", 4.0f, 12000.0 },
        { "0.5 sec", 44100.0, 120.0, 4, "sec", 0.5f, 22050.0 },
        { "other units are milliseconds", 48000.0, 120.0, 4, "ms", 100.0f, 4800.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TimingRig rig (c.rate, c.bpm, c.numerator);
        for (auto* p : { &rig.time(), &rig.offset() })
        {
            if (juce::String (c.unit) != "meas")
                setFreeUnit (*p, c.unit, 1000.0f);
            p->setRealValue (c.value);
            // Stops here if the value was snapped or clamped, so that a mismatch below can only
            // come from the conversion to samples.
            ASSERT_FLOAT_EQ (p->getRealValue(), c.value);
        }
        rig.delay->updateTapTimes();
        // The tolerance is relative, a millionth of the expected count: 0.096 samples for 96000.
        EXPECT_NEAR (rig.delay->getTap (0).delayTime, c.expectedSamples, 1.0e-6 * c.expectedSamples);
        EXPECT_NEAR (rig.delay->getTap (0).offset, c.expectedSamples, 1.0e-6 * c.expectedSamples);
    }
}

TEST (DelayTapTiming, ZeroHertzKeepsTheReadInsideTheLine)
{
    TimingRig rig (48000.0, 120.0, 4);
    setFreeUnit (rig.time(), "Hz", 20.0f);
    // A frequency of 0 has no finite period, so the delay time must come from a limit and not from
    // the division.
    rig.time().setRealValue (0.0f);
    constexpr int block = 256;
    prepareEffect (*rig.delay, block, 48000.0);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < 8; ++b)
    {
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        rig.delay->processBlock (buffer, midi);
        ASSERT_TRUE (isCleanBlock (buffer));
    }
    const auto& tap = rig.delay->getTap (0);
    const auto length = (double) tap.line.getNumSamples();
    EXPECT_GE (tap.delayTime, (double) block) << "at least one block behind the write head";
    // The offset adds to the delay time, so the sum has to stay a full block short of the line's
    // length.
    EXPECT_LE (tap.delayTime + tap.offset, length - block);
}

TEST (DelayTapTiming, ModelSwitchRenamesOnlyTheFilterParametersDescriptions)
{
    auto delay = makeTimeEffect<DelayProcessor>();
    // What a model switch must leave alone. The value is compared for the second tap only, since
    // the first tap's value may have to move into a new range.
    struct Before
    {
        juce::String id;
        int links;
        float value;
    };
    auto snapshot = [&] (int index)
    {
        auto& p = *delay->getParam (index);
        return Before { p.getParameterID(), p.getValueObject()->getLinkCount(), p.getRealValue() };
    };
    std::vector<Before> tap2Before, tap1Before;
    for (int k = 0; k < 4; ++k)
    {
        tap1Before.push_back (snapshot (firstFilterIndex[0] + k));
        tap2Before.push_back (snapshot (firstFilterIndex[1] + k));
    }
    auto& cutoff = *delay->getParam (firstFilterIndex[0]);
    cutoff.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 21, 0), {}));

    // Two different types in turn, so at least one call changes the model whichever one the delay
    // starts with.
    for (const int type : { 1, 0 })
    {
        SCOPED_TRACE ("model " + juce::String (type));
        delay->getTap (0).setTopology (type);
        // Runs the calls waiting on the message thread before the descriptions are read.
        ASSERT_TRUE (pumpPostedCalls());
        const auto& filter = delay->getTap (0).getFilter();
        for (int k = 0; k < 4; ++k)
        {
            SCOPED_TRACE ("parameter " + juce::String (k));
            const auto info = filter.getParameterInfo (k);
            auto& p = *delay->getParam (firstFilterIndex[0] + k);
            EXPECT_EQ (p.getName(), info.name + " 1");
            EXPECT_EQ (p.getUnits(), info.unit);
            EXPECT_EQ (p.getUnitCode(), ParameterValueObject::unitCodeFor (info.unit));
            EXPECT_FLOAT_EQ (p.getMaxRange().start, info.minimum);
            EXPECT_FLOAT_EQ (p.getMaxRange().end, info.maximum);
            EXPECT_FLOAT_EQ (p.getCurrentRange().start, info.minimum);
            EXPECT_FLOAT_EQ (p.getCurrentRange().end, info.maximum);
            EXPECT_GE (p.getRealValue(), info.minimum);
            EXPECT_LE (p.getRealValue(), info.maximum);
            // The centre's linear proportion c maps to one half: c ^ skew = 0.5.
            const auto span = info.maximum - info.minimum;
            const auto centre = (info.skewCentre - info.minimum) / span;
            // A centre of 0 or 1 is kept out because its logarithm is infinite or zero. For
            // example, a centre a quarter of the way up gives log 0.5 / log 0.25 = 0.5.
            if (centre > 0.0f && centre < 1.0f)
                EXPECT_NEAR (p.getMaxRange().skew, std::log (0.5f) / std::log (centre), 1.0e-4f) << "skewed to its centre";
            else if (info.skewCentre < 0.0f)
                EXPECT_FLOAT_EQ (p.getMaxRange().skew, 1.0f) << "linear";
            // Defaults are kept as a linear proportion of the range.
            EXPECT_NEAR (p.getValueObject()->getDefault(), (info.defaultValue - info.minimum) / span, 1.0e-5f);
            EXPECT_EQ (p.getParameterID(), tap1Before[(size_t) k].id);
            EXPECT_EQ (p.getValueObject()->getLinkCount(), tap1Before[(size_t) k].links);
            EXPECT_EQ (delay->getParam (firstFilterIndex[0] + k), &p);

            const auto own = delay->getTap (1).getFilter().getParameterInfo (k);
            auto& q = *delay->getParam (firstFilterIndex[1] + k);
            EXPECT_EQ (q.getName(), own.name + " 2") << "the other tap reads its own model";
            EXPECT_EQ (q.getUnits(), own.unit);
            EXPECT_FLOAT_EQ (q.getMaxRange().end, own.maximum);
            EXPECT_EQ (q.getParameterID(), tap2Before[(size_t) k].id);
            // Relative tolerance with a floor: a value of 2000 may differ by 0.2, a value below 1
            // by 0.0001.
            EXPECT_NEAR (q.getRealValue(), tap2Before[(size_t) k].value, 1.0e-4f * juce::jmax (1.0f, std::abs (q.getRealValue())));
        }
        EXPECT_EQ (cutoff.getMappings().size(), 1) << "MIDI learn still drives the same parameter";
    }
}

TEST (DelayTapTiming, RangeSetAgainClampsAValueOutside)
{
    auto delay = makeTimeEffect<DelayProcessor>();
    auto& res = *delay->getParam (firstFilterIndex[0] + 1);
    const auto range = res.getCurrentRange();
    // Starts at the very top, so halving the range is certain to leave the value outside it. With
    // a range of 0 to 1, the value 1 must end at 0.5.
    res.setRealValue (range.end);
    res.setRanges (range.start, 0.5f * (range.start + range.end));
    const auto middle = 0.5f * (range.start + range.end);
    ASSERT_GT (res.getRealValue(), middle) << "setRanges alone leaves the value where it was";
    res.setRange (range.start, middle);
    EXPECT_FLOAT_EQ (res.getRealValue(), middle);
}

TEST (DelayTapTiming, UnitsChangingOnTheMessageThreadWhileBlocksRunThreads)
{
    TimingRig rig (48000.0, 120.0, 4);
    constexpr int block = 128;
    prepareEffect (*rig.delay, block, 48000.0);
    auto& time = rig.time();

    // Declared after rig, so it is destroyed first and cannot outlive the processor it runs.
    BlockLoopThread audio (*rig.delay, block);

    // The range mode's switch replaces the unit text each time.
    int switches = 0;
    // A limit of 60 seconds keeps a stalled audio thread from hanging the test; the counts at the
    // end then fail.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while ((switches < 200 || audio.getBlocks() < 200) && juce::Time::getMillisecondCounter() < deadline)
    {
        // Grid and unit change in two separate calls, so a block may run between them and meet one
        // new setting with one old.
        time.setBeatQuantisation (switches % 2 == 0 ? 0 : 5);
        time.setUnits (switches % 2 == 0 ? "Hz" : "meas");
        ++switches;
        std::this_thread::yield();
    }
    audio.stop();
    EXPECT_GE (audio.getBlocks(), 200);
    EXPECT_GE (switches, 200);
}
