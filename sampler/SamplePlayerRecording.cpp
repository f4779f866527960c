#include "sampler/SamplePlayer.h"

#include "core/shared/MySharedData.h"
#include "core/shared/Notices.h"

#include <cmath>

namespace
{
// A recording shows one bar more as soon as a block comes this close to its end.
constexpr int recordGrowSlack = 100;
constexpr float overdubFadeStep = 0.001f;
// The room reserved ahead of a recording, in whole bars: at least one, at least this long.
constexpr double recordAheadSeconds = 8.0;
// The input kept while the room is not there yet or the clip lock is busy.
constexpr double recordBacklogSeconds = 2.0;
constexpr int recordBacklogBlocks = 16;

int barsOfRoomAhead (int bar, double rate) noexcept
{
    return juce::jmax (1, (int) std::ceil (recordAheadSeconds * rate / (double) bar));
}
} // namespace

void SamplePlayer::setParamIfDifferent (int parameterIndex, float value)
{
    if (ownParams[parameterIndex]->getRealValue() != value)
        ownParams[parameterIndex]->setRealValue (value);
}

void SamplePlayer::setOwnSwitch (int parameterIndex, float value)
{
    // Marked while it is written, so the MIDI adaptor does not take it for a press.
    const auto bit = (juce::uint64) 1 << parameterIndex;
    ownSwitchWrites.fetch_or (bit);
    setParamIfDifferent (parameterIndex, value);
    ownSwitchWrites.fetch_and (~bit);
}

int SamplePlayer::recordBacklogSize (double rate, int blockSize) noexcept
{
    return juce::jmax (recordBacklogBlocks * juce::jmax (1, blockSize), (int) (rate * recordBacklogSeconds));
}

//==============================================================================
void SamplePlayer::startRecording()
{
    const auto bar = juce::jmax (1, sharedData->getSamplesPerBar());
    setParamIfDifferent (measureLengthBaseIndex, 1.0f);
    setParamIfDifferent (tempoIndex, 1.0f);
    setParamIfDifferent (speedIndex, 0.0f);
    setParamIfDifferent (pitchSemisIndex, 0.0f);

    // The clip's index is the bar position: the first sample lands where the bar stands.
    const bool loop = playMode.load() == loopMode;
    const int offset = loop ? (int) (measurePhase (sharedData->getTransport().getPosition()) * (double) bar) % bar : 0;
    recordStartOffset = offset;
    recordPosition = (double) offset;
    overdubAfterRecording = false;
    finishPending = false;
    roomReady = false;
    roomRunsOut = false;
    backlogResetPending = true;

    setOwnSwitch (recordIndex, 1.0f);
    recording = true;
    if (loop)
    {
        loopEntered = true;
        playRequested = true;
    }

    // Clearing the clip may wait for its loader and the room is memory: neither on the block.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        setFocused();
        prepareRecordingRoom();
        sendChangeMessage();
    }
    else
    {
        focusPending = true;
        roomRequested = true;
        changePending = true;
    }
}

void SamplePlayer::prepareRecordingRoom()
{
    roomRequested = false;
    if (! recording.load() || roomReady.load())
        return;

    const auto bar = (juce::int64) juce::jmax (1, sharedData->getSamplesPerBar());
    const auto rate = preparedRate > 0.0 ? preparedRate : 44100.0;
    const auto ahead = (juce::int64) barsOfRoomAhead ((int) bar, rate);
    const auto limit = juce::jmax (bar, (juce::int64) recordingLimit);
    const auto capacity = juce::jmin (limit, bar * (1 + ahead));
    roomAhead = (int) juce::jmin (limit, bar * ahead);

    if (bar > limit || ! clip.reserveRecording ((int) bar, (int) capacity))
    {
        recording = false;
        setOwnSwitch (recordIndex, 0.0f);
        showDisplayWindow (getNoRoomNotice());
        return;
    }
    roomReady = true;
    recordFinisher.wake();
}

void SamplePlayer::extendRecordingRoom()
{
    if (! recording.load())
        return;
    const auto capacity = (juce::int64) clip.getRecordingCapacity();
    if (capacity <= 0)
        return;
    const auto bar = (juce::int64) juce::jmax (1, sharedData->getSamplesPerBar());
    const auto limit = juce::jmax (bar, (juce::int64) recordingLimit);
    const auto wanted = juce::jmin (limit, capacity + juce::jmax (bar, (juce::int64) roomAhead.load()));
    if (wanted <= capacity || ! clip.extendRecording ((int) wanted))
        roomRunsOut = true;
}

//==============================================================================
void SamplePlayer::recordBlock (int numSamples) noexcept
{
    if (backlogResetPending.exchange (false))
        backlogSamples = 0;

    if (recording.load())
    {
        AudioClip::ScopedRecordAccess access (clip);
        if (! roomReady.load() || access.getBuffer() == nullptr)
        {
            backlogBlock (numSamples);
        }
        else
        {
            bool going = true;
            if (backlogSamples > 0)
            {
                going = writeRecorded (access, recordBacklog, backlogSamples);
                backlogSamples = 0;
            }
            if (going)
                writeRecorded (access, playerBuffer, numSamples);
        }
    }
    else if ((overdubbing.load() || overdubLevel.load (std::memory_order_relaxed) > 0.0f) && clip.getLength() > 0)
    {
        AudioClip::ScopedRecordAccess access (clip);
        overdubBlock (access, numSamples);
    }
    playerBuffer.clear();
}

void SamplePlayer::backlogBlock (int numSamples) noexcept
{
    if (backlogSamples + numSamples > recordBacklog.getNumSamples())
    {
        // The room has not come in time: what was written stays, the rest cannot be kept.
        noRoomNotice = true;
        if (roomReady.load())
        {
            finishRecording();
        }
        else
        {
            // The room may come still: the message thread gives it back.
            recording = false;
            takeAbandoned = true;
        }
        return;
    }
    for (int ch = 0; ch < 2; ++ch)
        recordBacklog.copyFrom (ch, backlogSamples, playerBuffer, ch, 0, numSamples);
    backlogSamples += numSamples;
}

bool SamplePlayer::writeRecorded (AudioClip::ScopedRecordAccess& access, const juce::AudioBuffer<float>& source, int numSamples) noexcept
{
    auto* target = access.getBuffer();
    const int bar = juce::jmax (1, sharedData->getSamplesPerBar());
    const int capacity = clip.getRecordingCapacity();
    const int pos = (int) recordPosition.load();
    int length = target->getNumSamples();

    // A bar at a time, inside the room; no room left ends the recording at that bar.
    bool roomLeft = true;
    while (pos + numSamples + recordGrowSlack >= length)
    {
        const int next = juce::jmin (capacity, length + bar);
        if (next <= length || ! access.setLength (next))
        {
            roomLeft = false;
            break;
        }
        length = target->getNumSamples();
    }

    const int fits = juce::jlimit (0, numSamples, length - pos);
    if (fits > 0)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (target->getWritePointer (ch, pos),
                                               source.getReadPointer (juce::jmin (ch, source.getNumChannels() - 1)), fits);
        access.noteWritten (pos + fits);
        clip.markPeaks (pos, 2 * fits);
    }
    recordPosition = (double) (pos + fits);
    setParamIfDifferent (measureLengthBaseIndex, (float) ((pos + fits - recordStartOffset.load()) / bar + 1));

    if (! roomLeft)
    {
        noRoomNotice = true;
        finishRecording();
        return false;
    }
    if (capacity - length < roomAhead.load() && ! roomRunsOut.load())
        recordFinisher.requestExtension();
    return true;
}

void SamplePlayer::overdubBlock (AudioClip::ScopedRecordAccess& access, int numSamples) noexcept
{
    const auto f = (double) ownParams[tempoIndex]->getRealValue() * (double) numSamples;
    auto* target = access.getBuffer();
    const auto length = target != nullptr ? target->getNumSamples() : clip.getLength();
    if (! (f > 0.0) || length <= 0 || numSamples <= 0)
        return;

    auto rp = recordPosition.load();
    if (target != nullptr)
    {
        const bool on = overdubbing.load();
        const auto keep = on ? ownParams[stackDecayIndex]->getRealValue() / 100.0f : 1.0f;
        auto level = overdubLevel.load (std::memory_order_relaxed);
        // Every clip sample the block passes, once: a "Tempo" a hair above a whole number
        // must not write the next block's first sample twice.
        const auto first = (juce::int64) std::floor (rp);
        const auto steps = (int) ((juce::int64) std::floor (rp + f) - first);
        float* out[2] = { target->getWritePointer (0), target->getWritePointer (1) };
        const float* in[2] = { playerBuffer.getReadPointer (0), playerBuffer.getReadPointer (1) };

        for (int g = 0; g < steps; ++g)
        {
            auto l = (first + g) % length;
            if (l < 0)
                l += length;
            const auto m = juce::jmax (0.0, ((double) (first + g) - rp) / f * (double) numSamples);
            const int i0 = juce::jlimit (0, numSamples - 1, (int) m);
            const int i1 = juce::jlimit (0, numSamples - 1, i0 + 1);
            const auto frac = (float) (m - (double) (int) m);
            level = on ? juce::jmin (1.0f, level + overdubFadeStep) : juce::jmax (0.0f, level - overdubFadeStep);
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto x = in[ch][i0] + (in[ch][i1] - in[ch][i0]) * frac;
                out[ch][l] = x * level + out[ch][l] * (1.0f - level * (1.0f - keep));
            }
        }
        overdubLevel.store (level, std::memory_order_relaxed);
        if (steps > 0)
            access.noteChanged();

        const auto from = (int) ((first % length + length) % length);
        const auto span = (int) juce::jmin ((double) length, 10.0 * f);
        clip.markPeaks (from, juce::jmin (span, length - from));
        if (from + span > length)
            clip.markPeaks (0, from + span - length);
    }

    // A busy clip lock loses this block's input, never the write position's place.
    rp = std::fmod (rp + f, (double) length);
    recordPosition = rp < 0.0 ? rp + (double) length : rp;
}

//==============================================================================
void SamplePlayer::setOverdub (bool on, bool fromPlayPosition)
{
    if (recording.load())
    {
        overdubAfterRecording = on;
        return;
    }

    if (on && getClipLength() <= 0)
    {
        // A cleared bar to write into is memory: the message thread makes it.
        if (! juce::MessageManager::existsAndIsCurrentThread())
        {
            overdubRequest = fromPlayPosition ? 2 : 1;
            return;
        }
        juce::AudioBuffer<float> bar (2, juce::jmax (1, sharedData->getSamplesPerBar()));
        bar.clear();
        clip.setSamples (bar, {});
    }

    if (on)
    {
        if (fromPlayPosition)
            recordPosition = playPosition.load();
        loopEntered = true;
        playRequested = true;
    }
    overdubbing = on;
    setOwnSwitch (recordIndex, on ? 1.0f : 0.0f);
    setOwnSwitch (stackIndex, on ? 1.0f : 0.0f);
    announceChange();
}

void SamplePlayer::endRecordingPass()
{
    if (! recording.load())
        return;
    if (overdubbing.load())
    {
        overdubbing = false;
        finishRecording();
    }
    else if (playMode.load() != loopMode)
    {
        finishRecording();
    }
    else
    {
        finishPending = true;
        if (transportState.exchange (waitingForBarState) != waitingForBarState)
            announceChange();
    }
}

void SamplePlayer::finishRecording()
{
    if (! recording.load())
        return;

    if (! roomReady.load())
    {
        // Nothing reached the clip: there is nothing to finish.
        recording = false;
        announceChange();
        return;
    }

    // Input held back while the clip lock was busy belongs to the take.
    if (backlogSamples > 0 && ! flushingBacklog)
    {
        const juce::ScopedValueSetter<bool> flushing (flushingBacklog, true);
        AudioClip::ScopedRecordAccess access (clip);
        if (access.getBuffer() != nullptr && writeRecorded (access, recordBacklog, backlogSamples))
            backlogSamples = 0;
        if (! recording.load())
            return;
    }

    const auto bar = (juce::int64) juce::jmax (1, sharedData->getSamplesPerBar());
    const auto recorded = (juce::int64) recordPosition.load();
    const bool loop = playMode.load() == loopMode;

    if (! loop)
    {
        // Cut at once where the lock is free; the finisher's thread gives the room back.
        {
            AudioClip::ScopedRecordAccess access (clip);
            access.setLength ((int) recorded);
        }
        recordFinisher.requestTrim ((int) recorded);
    }
    else
    {
        // Whole bars, at least one: a take shorter than a bar keeps a one-bar loop. The loop
        // points stay at the whole clip, whose start already holds the folded tail.
        const auto rest = recorded % bar;
        const auto whole = recorded - rest;
        const auto bars = whole > 0 ? juce::jmax ((juce::int64) 1, (juce::int64) std::llround ((double) whole / (double) bar)) : 1;
        finishPendingLoop = true;
        recordFinisher.start ((int) (bar * bars));
        loopIn.setRealValue (0.0f);
        loopOut.setRealValue (0.0f);
    }

    // Only after the finisher has its work: it watches while the recording runs.
    recording = false;
    if (! loop && overdubAfterRecording.exchange (false))
        setOverdub (true, true);
    announceChange();
}

void SamplePlayer::finishLoop()
{
    if (recordFinisher.isFinishing() || recording.load() || getClipLength() <= 0 || ! finishPendingLoop.exchange (false))
        return;

    setParamIfDifferent (tempoIndex, 1.0f);
    setParamIfDifferent (pitchSemisIndex, 0.0f);
    const auto position = sharedData->getTransport().getPosition();
    const auto measure = juce::jmax (1, (int) samplesPerMeasure (sharedData->getSampleRate(), position));
    setParamIfDifferent (measureLengthBaseIndex, (float) juce::jmax (1, getClipLength() / measure));
    setLoopMode (true);
    finishPending = false;

    // The block launches it where its bar stands then, not where it stood on this thread.
    loopLaunchPending = true;
    sendChangeMessage();
}
