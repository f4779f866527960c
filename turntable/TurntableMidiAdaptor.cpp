/*
 * Turns each block's jog-wheel MIDI into timed target speeds and renders them as a per-sample
 * offset from the deck's motor speed. The mode handlers put targets into a ring through
 * queueEvent; render takes them out in order and feeds a linear ramp, followed by a low-pass when
 * the control switch is on. Event times are sample positions relative to the current block, so
 * render shifts those left over back by the block length. prepare has to run first, since
 * processMidi renders nothing at a sample rate of zero. Learn results cross to the message thread
 * through atomics and an async update.
 */
#include "turntable/TurntableMidiAdaptor.h"

#include "core/shared/MySharedData.h"
#include "core/shared/Notices.h"
#include "parameters/ShortMidi.h"
#include "turntable/ControllerMidiPorts.h"
#include "turntable/ControllerOutputSender.h"
#include "turntable/MidiProfileHandler.h"
#include "turntable/Turntable.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier adaptorStateId { "TT_MIDIAdaptor" };
const juce::Identifier preferredDeviceId { "preferredDevice" };
const juce::Identifier midiTouchModeId { "midiTouchMode" };
const juce::Identifier useControlId { "useControl" };
const juce::Identifier controllerNameId { "controllerOutputName" };

constexpr double smootherSeconds = 0.005;
constexpr double releaseSeconds = 0.05;
constexpr float jogQ = 0.70710677f;
constexpr float tickSpan = 250.0f, tickFloor = 10.0f;
constexpr float encoderScale = 500.0f;
// matchTick accepts offsets 0 to 9 from the learned value, so one message counts as 1 to 10 ticks.
constexpr int acceleratedSteps = 10;
constexpr float fineTicksPerCoarse = 2109.0f;
constexpr float fineToSpeed = 0.00047415838f; // 1 / 2109
constexpr int pitchWheelSpan = 16383;
// About 83 ms at 48 kHz without a coarse message before the controller jog starts to fade;
// idleDecay is then applied once per block.
constexpr int idleDecaySamples = 4000;
constexpr float idleDecay = 0.75f;
// Past half a day without a coarse message the count stops, before an int would overflow.
constexpr int maxSamplesSinceCoarse = 1 << 30;
constexpr int lightNoteA = 7, lightNoteB = 127;
constexpr int lightPositionA = 2, lightPositionB = 4;
constexpr juce::uint8 fullVelocity = 127;

const juce::String learnTimeoutNotice { "No Messages Recieved - Try Again" };
const juce::String learnSuccessNotice { "Success, mapped " };

bool isNoteOrController (const juce::MidiMessage& m) noexcept
{
    return m.isController() || m.isNoteOnOrOff();
}

// Compares status byte (type and channel) and first data byte, leaving the value out, so a
// template message matches at any velocity or controller value. The size check keeps one-byte
// messages from being read past their end.
bool firstTwoBytesEqual (const juce::MidiMessage& a, const juce::MidiMessage& b) noexcept
{
    return a.getRawDataSize() >= 2 && b.getRawDataSize() >= 2 && a.getRawData()[0] == b.getRawData()[0]
           && a.getRawData()[1] == b.getRawData()[1];
}

// The learned tick value a jog's message stands for; -1 for a value that is no tick.
int canonicalTickValue (bool forward, int v) noexcept
{
    // Learning may catch a fast turn, so the value is brought back to the slowest one of its
    // group: a 4 seen while learning forward is stored as 1, and matchTick later reads a 4 as four
    // ticks. Backward counts down instead, so 125 becomes 127.
    if (forward)
        return v <= 10 ? 1 : (v >= 65 && v <= 75 ? 65 : -1);
    return v >= 53 && v <= 63 ? 63 : (v >= 117 ? 127 : -1);
}
} // namespace

TurntableMidiAdaptor::TurntableMidiAdaptor (Turntable& owningDeck)
    : deckButtonA (juce::MidiMessage::noteOn (2, lightNoteA, fullVelocity))
    , deckButtonB (juce::MidiMessage::noteOn (3, lightNoteA, fullVelocity))
    , jogCoarse (juce::MidiMessage::controllerEvent (3, 9, 1))
    , ports (ControllerMidiPorts::getInstance())
    , shared (MySharedData::getInstance())
    , deck (owningDeck)
    , freq ("Freq", juce::NormalisableRange<float> (0.0f, 1.0f))
    , bandwidth ("BW", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    freq.setRange (10.0f, 50.0f);
    freq.setUnits ("Hz");
    freq.setSkewForCentre (25.0f);
    freq.setDefault (25.0f, false);
    freq.setRealValue (25.0f);

    bandwidth.setRange (0.0f, 100.0f);
    bandwidth.setUnits ("%");
    // Starts wider than its reset value.
    bandwidth.setDefault (25.0f, false);
    bandwidth.setRealValue (75.0f);

    // Without this account flag, or when no output opens, sender stays null; sendLights then
    // returns at once and the profile handler gets a null output.
    if (shared->isDeveloperAccount())
    {
        const auto name = getControllerName (shared->getSettings (shared->getCurrentSettingsName()));
        std::unique_ptr<ControllerOutput> opened;
        // The last device of that name wins; when it does not open there is no output.
        for (const auto& info : ports->getAvailableOutputs())
            if (info.name.equalsIgnoreCase (name))
                opened = ports->openOutput (info.identifier);
        if (opened != nullptr)
            sender = std::make_unique<ControllerOutputSender> (std::move (opened));
    }

    // Filled in index order, so a position in this array is also the parameter index that
    // setDeckValue expects.
    juce::Array<MidiParam*> deckParameters;
    for (int i = 0; i < Turntable::numParameters; ++i)
        deckParameters.add (&deck.getDeckParam (i));
    profileHandler = std::make_unique<MidiProfileHandler> (
        deckParameters, [this] (int index, float value)
        { setDeckValue (index, value); },
        sender.get());

    // Change listeners are added under the message manager lock, and last: the starting values set
    // above raise no callback here, and prepare designs the first filter from them.
    const juce::MessageManagerLock lock;
    freq.addChangeListener (this);
    bandwidth.addChangeListener (this);
}

TurntableMidiAdaptor::~TurntableMidiAdaptor()
{
    // Cleared first, so a device update still waiting on the message thread finds its weak
    // reference null and leaves this object alone. The pending async update is cancelled for the
    // same reason.
    masterReference.clear();
    cancelPendingUpdate();
    {
        const juce::MessageManagerLock lock;
        freq.removeChangeListener (this);
        bandwidth.removeChangeListener (this);
    }
    // The handler was given a raw pointer to the sender, so it has to go before the sender does.
    profileHandler.reset();
    sender.reset();
}

juce::String TurntableMidiAdaptor::getControllerName (const juce::ValueTree& settings)
{
    // Trimmed, so a name made only of spaces counts as unset and the default is used.
    const auto fromSettings = settings.getProperty (controllerNameId).toString().trim();
    return fromSettings.isNotEmpty() ? fromSettings : juce::String (defaultControllerName);
}

//==============================================================================
void TurntableMidiAdaptor::prepare (double newSampleRate, int maximumBlockSize)
{
    // At least one sample, so the output buffer is never empty.
    maximumBlockSize = juce::jmax (1, maximumBlockSize);
    sampleRate = newSampleRate;
    // The ramp length in whole samples: 240 at 48 kHz, 220 at 44.1 kHz.
    speed.reset ((int) std::floor (newSampleRate * smootherSeconds));
    speed.setCurrentAndTargetValue (0.0f);

    // At most one event is taken per sample, and a block queues about one per message: room
    // for a block of them and a few more, the rest is dropped.
    events.assign ((size_t) maximumBlockSize + 8, Event());
    firstEvent = numEvents = 0;
    output.assign ((size_t) maximumBlockSize, 0.0f);
    outputLength = 0;
    filterPending = false;
    updateFilter();
}

void TurntableMidiAdaptor::updateFilter() noexcept
{
    if (sampleRate <= 0.0)
        return;
    // Kept a little under half the rate, where the design would have no finite coefficients.
    const auto cutoff = juce::jlimit ((float) (1.0 / sampleRate), (float) (sampleRate * 0.49), freq.getRealValue());
    // More bandwidth lowers q: a normalised 0 gives 0.707, 0.75 gives 0.4 * 0.707 = 0.283, and 1
    // gives 0.141.
    const auto q = (1.0f - 0.8f * bandwidth.getNormalisedValue()) * jogQ;
    jogFilter.setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, cutoff, q));
    // Clears the filter's memory, so the low-pass starts again from zero after each redesign.
    jogFilter.reset();
}

void TurntableMidiAdaptor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The audio thread designs the filter it runs, at its next block.
    if (source == &freq || source == &bandwidth)
        filterPending = true;
}

// Appends at the tail of the ring. When it is full the new event is lost and the older ones stay;
// the empty check also keeps the modulo from dividing by zero before prepare has run.
void TurntableMidiAdaptor::queueEvent (double time, float target) noexcept
{
    if (events.empty() || numEvents >= (int) events.size())
        return;
    events[(size_t) ((firstEvent + numEvents) % (int) events.size())] = { time, target };
    ++numEvents;
}

void TurntableMidiAdaptor::setDeckValue (int parameterIndex, float value) noexcept
{
    deck.setControlParam (parameterIndex, value);
}

//==============================================================================
void TurntableMidiAdaptor::processMidi (const juce::MidiBuffer& midi, int numSamples) noexcept
{
    // A block longer than prepared is cut to the buffer. outputLength then differs from the deck's
    // block length, which tells the deck not to read it.
    numSamples = juce::jlimit (0, (int) output.size(), numSamples);
    if (sampleRate <= 0.0)
        return;
    // The flag is read and cleared in one step before the design, so a change that arrives during
    // updateFilter sets it again and is picked up at the next block.
    if (filterPending.exchange (false))
        updateFilter();

    if (profileHandler->hasProfile())
        profileHandler->process (midi, juce::Time::getMillisecondCounterHiRes() * 0.001);
    if (isTickLearning())
        learnTicks (midi);

    switch (getMidiTouchMode())
    {
        case offMode:
            // A zero length marks the output as unusable. The return also skips friction and
            // render, so queued events and the ramp stay where they were until another mode is
            // chosen.
            outputLength = 0;
            return;
        case tickMode:
            processTicks (midi, numSamples);
            break;
        case encoderMode:
            processEncoder (midi, numSamples);
            break;
        case controllerMode:
            processController (midi, numSamples);
            break;
        // A mode number outside the four reads no jog messages, but the speed is still pulled and
        // rendered.
        default:
            break;
    }

    pullByFriction (numSamples);
    render (numSamples);
}

void TurntableMidiAdaptor::pullByFriction (int numSamples) noexcept
{
    // Runs after the mode handler, so a target queued from this block's messages takes precedence
    // over friction.
    if (deck.isTouched() || numEvents > 0)
        return;
    // Scaled by the block's length like the platter's own step, so the pull per second is
    // the same at every block size.
    const auto pull = Turntable::frictionStep (deck.getFrictionParam().getNormalisedValue(), numSamples, sampleRate);
    const auto t = speed.getTargetValue();
    // Moves the target part of the way to the motor speed, 1 ms into the block. With a pull of
    // 0.25, a motor speed of 1.0 and a target of 3.0, the new target is (1 - 3) * 0.25 + 3 = 2.5.
    queueEvent (sampleRate / 1000.0, (deck.getMotorSpeed() - t) * pull + t);
}

bool TurntableMidiAdaptor::JogLowPass::restsAt (float x, float& out) const noexcept
{
    // One step of processSingleSampleRaw, its state left alone.
    const auto* c = coefficients.coefficients;
    // out is written even when the answer is no. render passes one variable for both arguments,
    // which works because x is a copy.
    out = c[0] * x + v1;
    JUCE_SNAP_TO_ZERO (out);
    // Exact float equality is intended: only when both state values come out unchanged does the
    // next sample repeat this one bit for bit.
    return c[1] * x - c[3] * out + v2 == v1 && c[2] * x - c[4] * out == v2;
}

// Renders one block in one of two ways with equal results: a constant fill when nothing moves,
// else sample by sample. Both must use up the same events and shift the rest alike, so a change to
// one needs the same change in the other.
void TurntableMidiAdaptor::render (int numSamples) noexcept
{
    outputLength = numSamples;
    const auto motor = deck.getMotorSpeed();
    const bool filtered = usesControl();
    const int capacity = (int) events.size();

    // No ramp running and no event due but ones that repeat the target (they change nothing
    // but their place in the queue; the loop takes one a sample at most): one value the
    // whole block, and when the low-pass rests at it too, one output.
    bool steady = ! speed.isSmoothing();
    int due = 0;
    for (int k = 0, next = 0; steady && k < numEvents; ++k)
    {
        const auto& e = events[(size_t) ((firstEvent + k) % capacity)];
        if (e.time > (double) (numSamples - 1))
            break;
        // The sample at which the loop below would take this event. A time of 44.1 is taken at 45,
        // and two events both due at 3 are taken at 3 and 4, because next moves on by one each
        // time.
        const int at = juce::jmax (next, (int) std::ceil (e.time));
        if (at > numSamples - 1)
            break;
        steady = e.target == speed.getTargetValue();
        next = at + 1;
        ++due;
    }
    if (float value = speed.getTargetValue(); steady && numSamples > 0 && (! filtered || jogFilter.restsAt (value, value)))
    {
        // Drops the events the scan found due. They all carried the present target, so the ramp
        // need not see them.
        firstEvent = (firstEvent + due) % juce::jmax (1, capacity);
        numEvents -= due;
        std::fill (output.begin(), output.begin() + numSamples, value - motor);
        // Makes the remaining times relative to the next block: in a block of 512, an event at 600
        // becomes 88.
        for (int k = 0; k < numEvents; ++k)
            events[(size_t) ((firstEvent + k) % capacity)].time -= (double) numSamples;
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // Only the head of the ring is looked at, so events leave in arrival order; one that is
        // overdue, even with a negative time, goes at the next sample.
        if (numEvents > 0 && (double) i >= events[(size_t) firstEvent].time)
        {
            speed.setTargetValue (events[(size_t) firstEvent].target);
            firstEvent = (firstEvent + 1) % capacity;
            --numEvents;
        }
        auto value = speed.getNextValue();
        if (filtered)
            value = jogFilter.processSingleSampleRaw (value);
        // The deck adds this to its platter, so the motor's own speed is taken out here.
        output[(size_t) i] = value - motor;
    }

    for (int k = 0; k < numEvents; ++k)
        events[(size_t) ((firstEvent + k) % capacity)].time -= (double) numSamples;
}

//==============================================================================
float TurntableMidiAdaptor::matchTick (MidiParam& tick, const juce::MidiMessage& message, int direction) noexcept
{
    juce::MidiMessage learned;
    // A match needs a learned controller message with the same channel and number; anything else
    // gives 0, which callers read as no tick.
    if (! message.isController() || ! tick.getFirstMappedMessage (learned) || ! learned.isController()
        || learned.getChannel() != message.getChannel() || learned.getControllerNumber() != message.getControllerNumber())
        return 0.0f;
    // A fast jog sends values further from the learned one: each step away is one more tick.
    const auto offset = (message.getControllerValue() - learned.getControllerValue()) * direction;
    // direction makes the offset positive in either sense. Learned 1 and received 3 give 3 ticks
    // forward; learned 127 and received 125 with direction -1 also give 3.
    return offset >= 0 && offset < acceleratedSteps ? (float) (offset + 1) : 0.0f;
}

void TurntableMidiAdaptor::processTicks (const juce::MidiBuffer& midi, int numSamples) noexcept
{
    auto& touch = deck.getDeckParam (Turntable::touchIndex);
    // Keeps the last tick's position relative to this block. With blocks of 512, a tick at 500
    // becomes -12, so a tick at 20 is 32 samples later.
    lastTickTime -= numSamples;

    // A held platter with no tick for 50 ms (2400 samples at 48 kHz) is standing still, so its
    // target goes to zero. The test for a nonzero target stops this from being queued again once
    // it has taken effect.
    if (midi.isEmpty() && -lastTickTime >= sampleRate * releaseSeconds && deck.isMidiTouched() && deck.isTouched()
        && speed.getTargetValue() != 0.0f)
    {
        // From the middle of the block, not its start: the hand has let go by then.
        queueEvent ((double) (numSamples / 2), 0.0f);
    }

    // The MIDI hold outlasts the touch itself: it is dropped only when the platter is back at
    // motor speed, so the return to speed is still heard through this adaptor.
    if (deck.isMidiTouched() && ! deck.isTouched() && deck.isAtMotorSpeed())
        deck.setMidiTouch (false);

    for (const auto metadata : midi)
    {
        if (! isShortMidiEvent (metadata))
            continue;
        const auto message = metadata.getMessage();
        const auto p = (double) metadata.samplePosition;

        if (isNoteOrController (message) && touch.hasMatchingMapping (message, true))
        {
            // A controller touches with a value above zero and a note with a note-on; a note-on of
            // velocity 0 counts as release.
            const bool touched = message.isController() ? message.getControllerValue() > 0 : message.isNoteOn();
            setDeckValue (Turntable::touchIndex, touched ? 1.0f : 0.0f);
            if (touched)
                deck.setMidiTouch (true);
            continue;
        }

        auto& forwardTick = deck.getDeckParam (Turntable::tickForwardIndex);
        auto& backTick = deck.getDeckParam (Turntable::tickBackIndex);
        float multiplier = 1.0f;
        // Exact mappings are tried first and count as one tick. Only then does matchTick look for
        // accelerated values, forward before back.
        bool forward = forwardTick.hasMatchingMapping (message, true);
        bool back = ! forward && backTick.hasMatchingMapping (message, true);
        if (! forward && ! back)
        {
            if ((multiplier = matchTick (forwardTick, message, 1)) > 0.0f)
                forward = true;
            else if ((multiplier = matchTick (backTick, message, -1)) > 0.0f)
                back = true;
            else
                continue;
        }

        tickForward = forward;
        setDeckValue (Turntable::tickForwardIndex, forward ? 1.0f : 0.0f);
        setDeckValue (Turntable::tickBackIndex, forward ? 0.0f : 1.0f);

        // Two ticks in one sample, or one before the last, give no speed.
        if (lastTickTime >= p)
            continue;
        const auto sensitivity = deck.getDeckParam (Turntable::sensitivityIndex).getNormalisedValue();
        // The shorter the gap, the faster the speed: at sensitivity 0.6 and 32 samples apart, (0.6
        // * 250 + 10) / 32 = 5.
        auto tickSpeed = (sensitivity * tickSpan + tickFloor) / (float) (p - lastTickTime);
        // The limit is tested before the multiplier is applied. A rejected tick leaves
        // lastTickTime alone, so the next gap is measured from the last accepted tick.
        if (tickSpeed < -tickSpeedLimit || tickSpeed > tickSpeedLimit)
            continue;
        tickSpeed *= forward ? multiplier : -multiplier;
        queueEvent (p, tickSpeed);
        // Set at once as well as queued, so the ramp already heads for this speed from the block's
        // first sample.
        speed.setTargetValue (tickSpeed);
        lastTickTime = p;
    }
}

void TurntableMidiAdaptor::processEncoder (const juce::MidiBuffer& midi, int numSamples) noexcept
{
    auto& touch = deck.getDeckParam (Turntable::touchIndex);
    deck.setMidiTouch (true);
    int last = 0;

    for (const auto metadata : midi)
    {
        if (! isShortMidiEvent (metadata))
            continue;
        const auto message = metadata.getMessage();
        if (! isNoteOrController (message) || ! touch.hasMatchingMapping (message, false))
            continue;
        const int p = metadata.samplePosition;
        const int c = message.getRawDataSize() >= 3 ? (int) message.getRawData()[2] : 0;
        const int previous = (int) lastControllerValue;
        // Positions wrap within 0 to 127: 127 to 0 is a step up, 0 to 127 a step down.
        const bool up = c == (previous + 1) % 128;
        const bool down = c == (previous - 1 + 128) % 128;
        // encoderIdle carries the samples since the last step in earlier blocks. A step at 100 of
        // 512 leaves 412; one at 88 in the next block gives an interval of 500 and so a speed of
        // 500 / 500 = 1.
        const auto interval = (float) (p - last) + encoderIdle;
        // A step in the same sample as the one before has no interval to give a speed.
        if ((up || down) && interval > 0.0f)
        {
            const auto stepSpeed = std::abs (encoderScale / interval) * (up ? 1.0f : -1.0f);
            encoderIdle = 0.0f;
            queueEvent ((double) p, stepSpeed);
            lastTickTime = (double) p;
            speed.setTargetValue (stepSpeed);
            last = p;
        }
        // Stored for every matching message, so after a jump, which gives no speed, the next step
        // is judged from the new position.
        lastControllerValue = (float) c;
    }
    encoderIdle += (float) (numSamples - last);
}

void TurntableMidiAdaptor::processController (const juce::MidiBuffer& midi, int numSamples) noexcept
{
    // With no samples, the fade event at the end would get the position -1.
    if (numSamples == 0)
        return;
    deck.setMidiTouch (true);
    setDeckValue (Turntable::touchIndex, 1.0f);
    bool seen = false;
    int lastPos = 0;
    // Samples per millisecond, 48 at 48 kHz.
    const auto k = (float) (sampleRate / 1000.0);

    for (const auto metadata : midi)
    {
        if (! isShortMidiEvent (metadata))
            continue;
        const auto message = metadata.getMessage();
        const int p = metadata.samplePosition;

        const bool buttonA = firstTwoBytesEqual (message, deckButtonA);
        // Only a full-velocity note toggles, so a release sent as velocity 0 changes nothing. Both
        // buttons share one light state.
        if ((buttonA || firstTwoBytesEqual (message, deckButtonB)) && message.getVelocity() == fullVelocity)
        {
            lightState = ! lightState;
            sendLights (buttonA ? 2 : 3);
        }

        if (firstTwoBytesEqual (message, jogCoarse))
        {
            const auto v = (float) message.getControllerValue();
            auto d = v - lastControllerValue;
            // Undoes the wrap of the 7-bit position: 126 to 1 gives -125, which becomes 3; 1 to
            // 126 gives 125, which becomes -3.
            if (d < -100.0f)
                d += 128.0f;
            if (d > 100.0f)
                d -= 128.0f;
            // A larger jump is a lost message, not a turn.
            if (d > -10.0f && d < 10.0f)
                coarseDelta = (int) d;
            // Adds up gaps until a pitch-wheel message uses the sum and zeroes it. A coarse
            // message at 100 of 512, used at once, leaves 412 at the block's end; the next at 68
            // makes 480.
            samplesSinceCoarse = juce::jmin (maxSamplesSinceCoarse, p - lastPos + samplesSinceCoarse);
            lastPos = p;
            lastControllerValue = v;
            seen = true;
        }

        if (message.isPitchWheel() && message.getChannel() == 3)
        {
            const int w = message.getPitchWheelValue();
            // The difference wraps into 0 to 16382: from 16300 to 100 it is 183. The sign is taken
            // from the coarse step below.
            auto fine = (float) ((w - lastFine + pitchWheelSpan) % pitchWheelSpan);
            const int c = coarseDelta;
            if (c != 0)
            {
                // Each coarse step beyond the first adds its full count of fine ticks: a step of 3
                // adds 2 * 2109 = 4218.
                if (std::abs (c) >= 2)
                    fine += (float) (std::abs (c) - 1) * fineTicksPerCoarse;
                if (c < 0)
                    fine = -fine;
            }
            float ratio = 1.0f;
            if (const auto e = (float) samplesSinceCoarse; e > 0.0f)
            {
                // Divides twice by the gap in milliseconds: at 96 samples and 48 kHz that is 2 ms,
                // so fine is divided by 4. Gaps up to half a millisecond skip this, as dividing by
                // such small numbers would blow the speed up.
                if (e > 0.5f * k)
                    fine = fine / (e / k) / (e / k);
                // Compares this gap with the previous one for the pace test below; with no
                // previous gap the ratio stays 1 and passes.
                if (previousInterval != 0)
                    ratio = e / (float) previousInterval;
                previousInterval = samplesSinceCoarse;
                samplesSinceCoarse = 0;
            }
            auto jogSpeed = fine * fineToSpeed;
            // Damps a sudden growth of the coarse step: from 1 to 3 the speed is divided by 3. A
            // change of direction gives a negative quotient and is left alone.
            if (previousCoarseDelta != 0)
                if (const auto quotient = (float) c / (float) previousCoarseDelta; quotient > 1.0f)
                    jogSpeed /= quotient;
            // One sudden change of pace keeps the last speed; a second in a row is believed.
            if ((ratio > 1.2f || ratio < 0.8f) && ratioGuard)
            {
                // The last speed is the newest one still queued, since the ramp has not seen it
                // yet; with an empty ring it is where the ramp stands now.
                jogSpeed = numEvents > 0 ? events[(size_t) ((firstEvent + numEvents - 1) % (int) events.size())].target
                                         : speed.getCurrentValue();
                ratioGuard = false;
            }
            else
            {
                ratioGuard = true;
            }
            // Timed at the latest coarse message of the block, or at its start when there was
            // none. A speed beyond the limit is dropped, but the references below still move on.
            if (jogSpeed >= -controllerSpeedLimit && jogSpeed <= controllerSpeedLimit)
                queueEvent ((double) lastPos, jogSpeed);
            lastFine = w;
            previousCoarseDelta = c;
            coarseDelta = 0;
            seen = true;
        }
    }

    if (! seen && samplesSinceCoarse > idleDecaySamples && speed.getTargetValue() != 0.0f)
    {
        const auto decayed = speed.getTargetValue() * idleDecay;
        // Placed on the last sample so that the next block fades from the new target. From 1.0 it
        // goes 0.75, 0.5625 and so on, falls below 0.001 at the 25th such block, and is then set
        // to exactly zero, which ends the fade.
        queueEvent ((double) (numSamples - 1), std::abs (decayed) < 0.001f ? 0.0f : decayed);
    }
    samplesSinceCoarse = juce::jmin (maxSamplesSinceCoarse, numSamples - lastPos + samplesSinceCoarse);
}

void TurntableMidiAdaptor::sendLights (int channel) noexcept
{
    if (sender == nullptr)
        return;
    // A note-on with velocity 0 puts the light out.
    const auto velocity = lightState ? fullVelocity : (juce::uint8) 0;
    sender->queueMessage (juce::MidiMessage::noteOn (channel, lightNoteA, velocity).withTimeStamp (lightPositionA));
    sender->queueMessage (juce::MidiMessage::noteOn (channel, lightNoteB, velocity).withTimeStamp (lightPositionB));
}

//==============================================================================
void TurntableMidiAdaptor::startTickLearn (bool forward, juce::int64 startTimeMs)
{
    // Stored before the flags, so the audio thread cannot see a newly armed learn with the old
    // start time and end it at once.
    learnStartTime = startTimeMs;
    learnBack = ! forward;
    learnForward = forward;
}

// Takes the first fitting controller message and then disarms, so one learn yields at most one
// mapping. The touch control's own messages are skipped, or holding the wheel would be learned as
// a tick.
void TurntableMidiAdaptor::learnTicks (const juce::MidiBuffer& midi) noexcept
{
    bool done = false;
    if (juce::Time::currentTimeMillis() - learnStartTime.load() > learnTimeoutMs)
    {
        pendingNotices.fetch_or (learnTimedOut);
        triggerAsyncUpdate();
        done = true;
    }

    const bool forward = learnForward.load();
    auto& touch = deck.getDeckParam (Turntable::touchIndex);
    for (const auto metadata : midi)
    {
        if (! isShortMidiEvent (metadata))
            continue;
        const auto message = metadata.getMessage();
        if (! message.isController() || touch.hasMatchingMapping (message, false))
            continue;
        const auto value = canonicalTickValue (forward, message.getControllerValue());
        if (value < 0)
            continue;
        // The mapping is made and shown on the message thread: it writes the settings tree.
        learnedMessage.store ((message.getChannel() << 16) | (message.getControllerNumber() << 8) | value);
        // The bit is set after learnedMessage is stored, so handleAsyncUpdate finds the message
        // once it sees the bit. Channel 3, controller 10 and value 1 are packed as 0x30A01.
        pendingNotices.fetch_or (forward ? learnMappedForward : learnMappedBack);
        triggerAsyncUpdate();
        done = true;
        break;
    }

    if (done)
    {
        learnForward = false;
        learnBack = false;
    }
}

void TurntableMidiAdaptor::handleAsyncUpdate()
{
    // Takes and clears all bits at once; one set after this comes with its own async update.
    const auto notices = pendingNotices.exchange (0);
    if ((notices & learnTimedOut) != 0)
        showDisplayWindow (learnTimeoutNotice);

    if ((notices & (learnMappedForward | learnMappedBack)) == 0)
        return;
    const auto bytes = learnedMessage.load();
    const auto message = juce::MidiMessage::controllerEvent ((bytes >> 16) & 0xff, (bytes >> 8) & 0xff, bytes & 0xff);
    auto& tick = deck.getDeckParam ((notices & learnMappedForward) != 0 ? Turntable::tickForwardIndex : Turntable::tickBackIndex);
    // Old mappings go first because matchTick measures from the first mapped message only.
    tick.clearMappings();
    tick.addMapping (MidiMapEntry (message, juce::String()));
    showDisplayWindow (learnSuccessNotice + message.getDescription());
}

// The handler takes ownership of the profile.
void TurntableMidiAdaptor::setProfile (std::unique_ptr<MidiProfile> profile)
{
    profileHandler->setProfile (std::move (profile));
}

//==============================================================================
juce::String TurntableMidiAdaptor::getPreferredDevice() const
{
    // The lock covers the copy of the string, which listenToDevice may be replacing on another
    // thread.
    const juce::ScopedLock sl (deviceLock);
    return preferredDevice;
}

void TurntableMidiAdaptor::listenToDevice (const juce::String& name)
{
    {
        const juce::ScopedLock sl (deviceLock);
        preferredDevice = name;
    }
    // The standalone program opens its MIDI inputs itself.
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        return;

    juce::WeakReference<TurntableMidiAdaptor> weakThis (this);
    // The call may run after this object is gone: weakThis detects that, while devices holds a
    // shared pointer that keeps the ports alive. Inputs whose name does not match are switched
    // off, not just left alone.
    juce::MessageManager::callAsync ([weakThis, name, devices = ports]
                                     {
                                         if (weakThis == nullptr)
                                             return;
                                         for (const auto& info : devices->getAvailableInputs())
                                             devices->setInputEnabled (info.identifier, name == "all" || name == info.name); });
}

void TurntableMidiAdaptor::loadState (juce::ValueTree deckMap)
{
    auto child = deckMap.getOrCreateChildWithName (adaptorStateId, nullptr);
    // A state without these properties gives the defaults: all devices, tick mode and the low-pass
    // on.
    listenToDevice (child.getProperty (preferredDeviceId, "all").toString());
    midiTouchMode = (int) child.getProperty (midiTouchModeId, (int) tickMode);
    useControl = (bool) child.getProperty (useControlId, true);
    freq.loadMappingState (deckMap);
    bandwidth.loadMappingState (deckMap);
}

void TurntableMidiAdaptor::saveState (juce::ValueTree deckMap)
{
    auto child = deckMap.getOrCreateChildWithName (adaptorStateId, nullptr);
    child.setProperty (preferredDeviceId, getPreferredDevice(), nullptr);
    child.setProperty (midiTouchModeId, getMidiTouchMode(), nullptr);
    child.setProperty (useControlId, usesControl(), nullptr);
    // The two filter parameters write to the deck map itself, not to the child, and loadState
    // reads them from the same place.
    freq.saveMappingState (deckMap);
    bandwidth.saveMappingState (deckMap);
}
