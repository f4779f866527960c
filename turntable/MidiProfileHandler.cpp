/*
 * Turns incoming MIDI into deck parameter values by way of a swappable profile. process takes the
 * profile lock if it is free and passes short events to handleMessage, which finds the matching
 * entry, works out the control's new 0..127 value and stores it. Unless pickupSkips holds the
 * value back, apply scales it for the parameter, calls the setter and hands the result to
 * sendFeedback. The profile, control values and recent messages are shared with the message thread
 * under profileLock.
 */
#include "turntable/MidiProfileHandler.h"

#include "parameters/MidiParam.h"
#include "parameters/ShortMidi.h"
#include "turntable/ControllerOutputSender.h"

#include <cmath>

namespace
{
constexpr int profileNameLength = 10;
constexpr double maxControlValue = 127.0;

struct ControlEvent
{
    int status = 0, data = 0;
    double value = 0.0;
};

ControlEvent toControlEvent (const juce::MidiMessage& m) noexcept
{
    // getChannel gives 1..16, or 0 for a message without a channel; the low status bits become
    // 0..15 and stay 0 in the latter case.
    const int channelBits = juce::jmax (0, m.getChannel() - 1);
    if (m.isController())
        return { 0xb0 | channelBits, m.getControllerNumber(), (double) m.getControllerValue() };
    // JUCE's isNoteOn is false at velocity 0 and isNoteOff true, so a note-on with velocity 0 is
    // seen as a 0x80 release of the same note.
    if (m.isNoteOn())
        return { 0x90 | channelBits, m.getNoteNumber(), (double) m.getVelocity() };
    if (m.isNoteOff())
        return { 0x80 | channelBits, m.getNoteNumber(), 0.0 };
    if (m.isPitchWheel())
        return { 0xe0 | channelBits, m.getRawData()[1], 0.0 };
    if (m.isProgramChange())
        return { 0xc0 | channelBits, m.getProgramChangeNumber(), 0.0 };
    const auto* raw = m.getRawData();
    return { m.getRawDataSize() > 0 ? raw[0] : 0, m.getRawDataSize() > 1 ? raw[1] : 0, 0.0 };
}

// A parameter's name cut to the length profiles name them by, compared without a copy.
bool nameMatches (const juce::String& parameterName, const juce::String& target) noexcept
{
    if (parameterName.length() <= profileNameLength)
        return parameterName == target;
    return target.length() == profileNameLength && parameterName.startsWith (target);
}

// A note's press and release are one button: both reach the shift button's entry.
int buttonStatus (int status) noexcept
{
    return (status & 0xf0) == 0x80 ? (status & 0x0f) | 0x90 : status;
}

double signedByte (double v) noexcept
{
    // Seven-bit two's complement: 63 stays 63, 64 becomes -64 and 127 becomes -1.
    return v >= 64.0 ? v - 128.0 : v;
}

// The control's new value 0..127 from its old one and the message's (already inverted).
double nextControlValue (juce::uint16 flags, double old, double o) noexcept
{
    double n = o;
    if ((flags & MidiProfile::incrementDecrement) != 0)
    {
        // 1 steps up, 127 steps down, and other values leave the control where it is.
        n = o == 1.0 ? old + 1.0 : (o >= 127.0 ? old - 1.0 : old);
    }
    else if ((flags & MidiProfile::relativeCentred) != 0)
    {
        // Distance from 64, with the smallest turn made fine: 65 gives +1/16, 66 gives +1, 67
        // gives +2, and 63 gives -1/16.
        auto d = o - 64.0;
        if (d == 1.0 || d == -1.0)
            d /= 16.0;
        else if (d > 0.0)
            d -= 1.0;
        else if (d < 0.0)
            d += 1.0;
        n = old + d;
    }
    else if ((flags & MidiProfile::relativeTwosComplement) != 0)
    {
        n = old + signedByte (o);
    }
    else if ((flags & MidiProfile::signedAbsolute) != 0)
    {
        n = signedByte (o);
    }
    return juce::jlimit (0.0, maxControlValue, n);
}
} // namespace

MidiProfileHandler::MidiProfileHandler (juce::Array<MidiParam*> deckParameters, ParameterSetter setter, ControllerOutputSender* controllerOutput)
    : parameters (std::move (deckParameters))
    , setParameter (std::move (setter))
    , output (controllerOutput)
{
}

MidiProfileHandler::~MidiProfileHandler() = default;

void MidiProfileHandler::setProfile (std::unique_ptr<MidiProfile> newProfile)
{
    // The lists are built before the lock is taken, so the locked part merely swaps. Inputs with
    // the same target share one name and one stored value.
    juce::StringArray names;
    juce::Array<float> values;
    if (newProfile != nullptr)
        for (const auto& input : newProfile->inputs)
            if (! names.contains (input.target))
            {
                names.add (input.target);
                values.add (0.0f);
            }

    {
        const juce::SpinLock::ScopedLockType sl (profileLock);
        std::swap (profile, newProfile);
        std::swap (controlNames, names);
        std::swap (controlValues, values);
        recentCount = recentNext = 0;
        loaded.store (profile != nullptr, std::memory_order_release);
    }
    // The old profile goes here, off the audio thread.
}

int MidiProfileHandler::findControl (const juce::String& control) const noexcept
{
    for (int i = 0; i < controlNames.size(); ++i)
        if (controlNames[i] == control)
            return i;
    return -1;
}

float MidiProfileHandler::getControlValue (const juce::String& control) const noexcept
{
    const juce::SpinLock::ScopedLockType sl (profileLock);
    const auto i = findControl (control);
    return i >= 0 ? controlValues[i] : 0.0f;
}

bool MidiProfileHandler::isShiftHeld() const noexcept
{
    const juce::SpinLock::ScopedLockType sl (profileLock);
    return profile != nullptr && profile->shift.held;
}

juce::Array<juce::MidiMessage> MidiProfileHandler::getRecentMessages() const
{
    const juce::SpinLock::ScopedLockType sl (profileLock);
    juce::Array<juce::MidiMessage> result;
    // recentNext is the next slot to write, so the oldest lies recentCount behind it: with a full
    // ring of 20 and recentNext 3, reading starts at slot 3. Adding recentMessageCount keeps the
    // index from going negative.
    for (int i = 0; i < recentCount; ++i)
        result.add (recent[(size_t) ((recentNext - recentCount + i + recentMessageCount) % recentMessageCount)]);
    return result;
}

void MidiProfileHandler::process (const juce::MidiBuffer& midi, double nowSeconds) noexcept
{
    if (! hasProfile() || parameters.isEmpty())
        return;
    const juce::SpinLock::ScopedTryLockType sl (profileLock);
    if (! sl.isLocked() || profile == nullptr)
        return;

    for (const auto metadata : midi)
        if (isShortMidiEvent (metadata))
            handleMessage (metadata.getMessage(), nowSeconds);
}

void MidiProfileHandler::handleMessage (const juce::MidiMessage& message, double nowSeconds) noexcept
{
    // A long message would be copied onto the heap; the ring keeps only short ones.
    if (message.getRawDataSize() <= 3)
    {
        recent[(size_t) recentNext] = message;
        recentNext = (recentNext + 1) % recentMessageCount;
        recentCount = juce::jmin (recentCount + 1, recentMessageCount);
    }

    const auto event = toControlEvent (message);
    auto& shift = profile->shift;
    if (shift.present && buttonStatus (event.status) == buttonStatus (shift.status) && event.data == shift.data)
    {
        // The shift button's own messages end here and reach no input entry; a release counts as
        // value 0 and lets go.
        shift.held = event.value > 0.0;
        return;
    }

    const MidiProfile::Input* entry = nullptr;
    const MidiProfile::Input* unshifted = nullptr;
    // An entry for the current shift state wins at once. With shift held and no shifted entry, the
    // first unshifted one serves instead, so controls without a second function keep working.
    for (const auto& input : profile->inputs)
    {
        if (input.status != event.status || input.data != event.data)
            continue;
        if (input.shifted == shift.held)
        {
            entry = &input;
            break;
        }
        if (! input.shifted && unshifted == nullptr)
            unshifted = &input;
    }
    if (entry == nullptr && shift.held)
        entry = unshifted;
    if (entry == nullptr)
        return;

    const auto control = findControl (entry->target);
    const auto old = control >= 0 ? (double) controlValues[control] : 0.0;
    const auto o = (entry->flags & MidiProfile::invert) != 0 ? maxControlValue - event.value : event.value;
    const auto n = nextControlValue (entry->flags, old, o);
    // Stored before the pickup test, so a relative control goes on counting even while its value
    // is held back.
    if (control >= 0)
        controlValues.set (control, (float) n);

    if ((entry->flags & MidiProfile::pickup) != 0 && pickupSkips (entry->target, n, nowSeconds))
        return;
    apply (*entry, n);
}

// Holds back a control that returns after a pause far from where it last took effect. With 20 last
// applied, 24 after the pause is a jump of 4/127 = 0.031, above 0.023, and is skipped; 22 gives
// 0.016 and passes. A skipped value leaves lastTime and lastValue alone, so skipping lasts until
// the control comes near again.
bool MidiProfileHandler::pickupSkips (const juce::String& control, double value, double nowSeconds) noexcept
{
    for (auto& pickup : profile->pickups)
    {
        if (pickup.control != control)
            continue;
        // Both sides as parts of the control's range: the threshold is 3/128 of it.
        const auto jump = std::abs (pickup.lastValue - value) / maxControlValue;
        if (pickup.lastTime != -1.0 && jump > pickup.threshold && nowSeconds - pickup.lastTime >= pickupPauseSeconds)
            return true;
        pickup.lastTime = nowSeconds;
        pickup.lastValue = value;
        return false;
    }
    return false;
}

void MidiProfileHandler::apply (const MidiProfile::Input& entry, double n) noexcept
{
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters.getUnchecked (i);
        if (! nameMatches (p->getName (profileNameLength), entry.target))
            continue;

        float value = 0.0f;
        double feedback = 0.0;
        if ((entry.flags & MidiProfile::button) != 0)
        {
            value = n > 0.0 ? 1.0f : 0.0f;
            feedback = value;
        }
        else if ((entry.flags & MidiProfile::toggle) != 0)
        {
            // A toggle flips on the press; the release, with value 0, must not flip it back.
            if (n <= 0.0)
                return;
            value = p->getRealValue() > 0.0f ? 0.0f : 1.0f;
            feedback = value;
        }
        else
        {
            const auto& range = p->getNormalisableRange();
            value = range.start + (range.end - range.start) * (float) (n / maxControlValue);
            feedback = n / maxControlValue;
        }
        if (setParameter != nullptr)
            setParameter (i, value);
        sendFeedback (entry.target, feedback);
        return;
    }
}

void MidiProfileHandler::sendFeedback (const juce::String& control, double x) noexcept
{
    if (output == nullptr || profile == nullptr)
        return;
    for (auto& entry : profile->outputs)
    {
        if (entry.control != control)
            continue;
        x = juce::jlimit (0.0, 1.0, x);
        // Compared with the last value let through, not the last one seen, so slow drift adds up
        // until it counts. One step of 1/127 = 0.0079 is already enough.
        if (std::abs (x - entry.lastSent) < feedbackStep)
            return;
        entry.lastSent = x;

        // Stays -1 between the two thresholds, where the light keeps its state and nothing is
        // queued.
        int v = -1;
        if (entry.continuous)
            v = juce::jmin (127, (int) (x * maxControlValue));
        else if (x >= entry.onThreshold)
            v = entry.onValue;
        else if (x <= entry.offThreshold)
            v = entry.offValue;
        if (v >= 0)
            output->queueMessage (juce::MidiMessage (entry.status, entry.data, v));
        return;
    }
}
