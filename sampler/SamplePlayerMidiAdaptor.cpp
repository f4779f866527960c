/*
 * Routes parameter changes to player actions according to the thread they arrive on. Each
 * parameter's onChange hook leads through changed to parameterValueChanged, which dispatches at
 * once on the message thread and elsewhere queues a stop or stores a request. runPendingRequests
 * later takes the stored requests and sends them through the same dispatch. The acting flag, used
 * on the message thread only, keeps changes made by an action from starting another.
 */
#include "sampler/SamplePlayerMidiAdaptor.h"

#include "sampler/SamplePlayer.h"

#include <cstring>

namespace
{
// Sits just above the 32 value bits, so a waiting 0.0f differs from an empty slot: 0.0f packs to
// 0x100000000, 1.0f to 0x13f800000.
constexpr juce::uint64 requestFlag = (juce::uint64) 1 << 32;

juce::uint64 packRequest (float v) noexcept
{
    juce::uint32 bits = 0;
    std::memcpy (&bits, &v, sizeof (bits));
    return requestFlag | bits;
}

float unpackRequest (juce::uint64 request) noexcept
{
    const auto bits = (juce::uint32) (request & 0xffffffffu);
    float v = 0.0f;
    std::memcpy (&v, &bits, sizeof (v));
    return v;
}

bool isClearCue (int parameterIndex) noexcept
{
    return parameterIndex >= SamplePlayer::firstClearCueIndex && parameterIndex < SamplePlayer::firstClearCueIndex + CueControl::numCues;
}
} // namespace

static_assert (SamplePlayerMidiAdaptor::numSlots == SamplePlayer::numParameters);

SamplePlayerMidiAdaptor::SamplePlayerMidiAdaptor (SamplePlayer& p)
    : player (p)
{
    for (int i = 0; i < numSlots; ++i)
        player.getPlayerParam (i).onChange = [this, i]
        { changed (i); };
}

SamplePlayerMidiAdaptor::~SamplePlayerMidiAdaptor()
{
    // The hooks capture this adaptor, so none may remain once it is gone.
    for (int i = 0; i < numSlots; ++i)
        player.getPlayerParam (i).onChange = nullptr;
}

void SamplePlayerMidiAdaptor::changed (int parameterIndex)
{
    // The player's own bookkeeping and a loaded state are no presses. (Thread ids, not
    // Thread::getCurrentThread, which may allocate on a thread it has not seen.)
    if (player.isOwnParameterWrite (parameterIndex) || player.getLoader().getThreadId() == juce::Thread::getCurrentThreadId())
        return;
    parameterValueChanged (parameterIndex, player.getPlayerParam (parameterIndex).getValue());
}

bool SamplePlayerMidiAdaptor::canAct (int parameterIndex, float v) noexcept
{
    // Decides what is worth a slot. Clear and the clear-cue buttons pass only as presses;
    // otherwise a quick release would overwrite the press before the poll saw it. Record, stack
    // and resync pass at zero too, since dispatch acts on their off value.
    switch (parameterIndex)
    {
        case SamplePlayer::recordIndex:
        case SamplePlayer::stackIndex:
        case SamplePlayer::tempoIndex:
        case SamplePlayer::pitchSemisIndex:
        case SamplePlayer::speedIndex:
        case SamplePlayer::measureLengthBaseIndex:
        case SamplePlayer::resyncIndex:
        case SamplePlayer::syncLockIndex:
            return true;
        case SamplePlayer::clearIndex:
            return v > 0.0f;
        default:
            return isClearCue (parameterIndex) && v == 1.0f;
    }
}

void SamplePlayerMidiAdaptor::parameterValueChanged (int parameterIndex, float v)
{
    if (! juce::isPositiveAndBelow (parameterIndex, numSlots))
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // What an action sets is its own doing, not another request.
        if (! acting)
            dispatch (parameterIndex, v);
        return;
    }

    // Another thread, the audio thread above all: a stop goes straight into the player's
    // lock-free queue, the rest waits for the message thread.
    if (parameterIndex == SamplePlayer::stopIndex)
        player.queueStop (-1);
    else if (canAct (parameterIndex, v))
        record (parameterIndex, v);
}

void SamplePlayerMidiAdaptor::record (int parameterIndex, float v) noexcept
{
    // A later change of the same parameter replaces an earlier one; a release never replaces
    // a press, since releases of the buttons that act on a press are not recorded.
    requests[(size_t) parameterIndex].store (packRequest (v));
}

bool SamplePlayerMidiAdaptor::hasPendingRequests() const noexcept
{
    // Relaxed reads suffice for a hint; the exchange in runPendingRequests is what really takes a
    // request.
    for (const auto& request : requests)
        if (request.load (std::memory_order_relaxed) != 0)
            return true;
    return false;
}

void SamplePlayerMidiAdaptor::runPendingRequests()
{
    // A poll that arrives inside a running action leaves the requests in their slots for a later
    // turn.
    if (acting)
        return;
    // Requests run in parameter order, not in order of arrival. The exchange reads and empties a
    // slot in one step, so a change stored meanwhile is either taken here or kept for the next
    // poll.
    for (int i = 0; i < numSlots; ++i)
        if (const auto request = requests[(size_t) i].exchange (0); request != 0)
            dispatch (i, unpackRequest (request));
}

void SamplePlayerMidiAdaptor::dispatch (int parameterIndex, float v)
{
    // Restored on every way out, including the early returns. Without it, startRecording resetting
    // the tempo would come back here and call updatePlayMode.
    const juce::ScopedValueSetter<bool> busy (acting, true);
    // A clip still being loaded counts as not there.
    const bool clipLoaded = ! player.isClipLoading() && player.getClipLength() > 0;

    switch (parameterIndex)
    {
        case SamplePlayer::syncLockIndex:
            if (player.isSyncLocked() && (player.getPlayMode() == SamplePlayer::loopMode || player.isLongClip()))
            {
                player.resync();
                player.deactivateSyncedParams();
            }
            break;

        case SamplePlayer::resyncIndex:
            if (v > 0.0f)
                player.resync();
            else
                player.updatePlayMode();
            break;

        case SamplePlayer::tempoIndex:
        case SamplePlayer::pitchSemisIndex:
        case SamplePlayer::speedIndex:
            player.updatePlayMode();
            break;

        case SamplePlayer::recordIndex:
            // A take that runs ends its pass, even before its first samples reach the clip.
            if (player.isRecording())
            {
                player.requestRecordingPassEnd();
            }
            else if (! clipLoaded)
            {
                // With no clip, a record value of zero is just the button going off and must not
                // start a take.
                if (player.getPlayerParam (SamplePlayer::recordIndex).getRealValue() == 0.0f)
                    return;
                player.startRecording();
            }
            else
            {
                // With a clip, record means overdub. The stack switch follows it, and acting stops
                // that write from dispatching stackIndex as well.
                player.getPlayerParam (SamplePlayer::stackIndex).setValueNormalised (v, true);
                player.setOverdub (v != 0.0f, true);
            }
            break;

        case SamplePlayer::playIndex:
            return;

        case SamplePlayer::stopIndex:
            player.queueStop (-1);
            break;

        case SamplePlayer::stackIndex:
            // Unlike record, stack does not move the write position to the play position.
            player.setOverdub (v != 0.0f, false);
            break;

        case SamplePlayer::clearIndex:
            if (v > 0.0f)
            {
                // Reset before clearing, so the next press is a change again; acting swallows the
                // reset itself.
                player.getPlayerParam (SamplePlayer::clearIndex).setValueNormalised (0.0f, true);
                player.clearPlayer();
            }
            break;

        case SamplePlayer::measureLengthBaseIndex:
            // A running take raises this parameter itself as it grows bar by bar, so changes are
            // ignored until it ends.
            if (clipLoaded && v != 0.0f && ! player.isRecording())
                player.setMeasureLengthBase (player.getPlayerParam (SamplePlayer::measureLengthBaseIndex).getRealValue());
            break;

        default:
            break;
    }

    // The offset from the first clear-cue index is the cue number: first index plus 2 addresses
    // cue 2.
    if (v == 1.0f && isClearCue (parameterIndex))
        player.setCue (parameterIndex - SamplePlayer::firstClearCueIndex, -1.0f);
}
