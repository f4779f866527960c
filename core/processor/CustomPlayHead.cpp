/*
 * Keeps a single transport record up to date and hands it out as a PositionInfo. The record moves
 * in one of two ways: advance counts it on by a block, or copyFromHost overwrites it with another
 * play head's answer. Optional fields travel with a validity flag, so a getter falls back to a
 * default, and getPosition leaves the field empty, when nothing is known. Both writers also store
 * previousPpq, the position copyFromHost falls back on when the host reports none.
 */
#include "core/processor/CustomPlayHead.h"

CustomPlayHead::CustomPlayHead()
{
    lastBarStart.set (0.0);
    ppqPosition.set (0.0);
    tempo.set (defaultBpm);
    creationTime = juce::Time::getMillisecondCounter() / 1000.0;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> CustomPlayHead::getPosition() const
{
    PositionInfo info;

    if (timeSignatureValid.load())
        info.setTimeSignature (TimeSignature { numerator.load(), denominator.load() });
    if (loopPointsValid.load())
        info.setLoopPoints (LoopPoints { loopStart.load(), loopEnd.load() });
    if (frameRateValid.load())
        info.setFrameRate (FrameRate().withBaseRate (frameBaseRate.load()).withDrop (frameDrop.load()).withPullDown (framePullDown.load()));

    info.setTimeInSeconds (timeInSeconds.get());
    info.setPpqPositionOfLastBarStart (lastBarStart.get());
    info.setPpqPosition (ppqPosition.get());
    info.setEditOriginTime (editOriginTime.get());
    info.setBpm (tempo.get());
    info.setTimeInSamples (timeInSamples.get());
    info.setBarCount (barCount.get());
    info.setHostTimeNs (hostTimeNs.get());
    info.setIsPlaying (playing.load());
    info.setIsRecording (recording.load());
    info.setIsLooping (looping.load());
    return info;
}

void CustomPlayHead::advance (int numSamples, float sampleRate) noexcept
{
    playing.store (true);

    // An invalid count restarts from 0, as after a host that reported no sample time.
    const auto samplesNow = timeInSamples.getOr (0) + numSamples;
    timeInSamples.set (samplesNow);

    const auto previous = getPpqOrZero();
    previousPpq.store (previous);
    sampleCount.store (sampleCount.load() + numSamples);

    const auto bpm = tempo.getOr (defaultBpm);
    // The increment is single precision, as the position readers of the program expect.
    const auto increment = sampleRate > 0.0f ? (float) bpm * (1.0f / 60.0f) * (1.0f / sampleRate) * (float) numSamples : 0.0f;
    // At 120 BPM and 48000 Hz a block of 512 samples adds 120 / 60 * 512 / 48000, about 0.0213
    // quarter notes; a rate of 0 adds nothing.
    const auto position = previous + (double) increment;
    ppqPosition.set (position);

    // A bar counts in quarter notes whatever the denominator; its start moves at the first
    // block that ends past it.
    if (position - lastBarStart.getOr (0.0) > (double) getTimeSigNumerator())
        lastBarStart.set ((double) (juce::int64) position);

    // Worked out from the whole sample count, not added up block by block.
    if (sampleRate > 0.0f)
        timeInSeconds.set ((double) ((float) samplesNow / sampleRate));
}

void CustomPlayHead::copyFromHost (juce::AudioPlayHead* host)
{
    if (host == nullptr || host == this)
        return;

    const auto position = host->getPosition();
    if (!position.hasValue())
        return;

    // Without a signature from the host the last one stays valid, unlike the frame rate and the
    // times below, which are then marked unknown.
    if (const auto signature = position->getTimeSignature())
    {
        numerator.store (signature->numerator);
        denominator.store (signature->denominator);
        timeSignatureValid.store (true);
    }

    tempo.set (position->getBpm().orFallback (tempo.getOr (defaultBpm)));

    playing.store (position->getIsPlaying());
    recording.store (position->getIsRecording());
    looping.store (position->getIsLooping());

    // A host without a position leaves the transport where it was last known.
    const auto ppq = position->getPpqPosition().orFallback (previousPpq.load());
    ppqPosition.set (ppq);
    previousPpq.store (ppq);

    lastBarStart.set (position->getPpqPositionOfLastBarStart().orFallback (0.0));

    if (const auto frameRate = position->getFrameRate())
    {
        frameBaseRate.store (frameRate->getBaseRate());
        frameDrop.store (frameRate->isDrop());
        framePullDown.store (frameRate->isPullDown());
        frameRateValid.store (true);
    }
    else
    {
        frameRateValid.store (false);
    }

    if (const auto seconds = position->getTimeInSeconds())
        timeInSeconds.set (*seconds);
    else
        timeInSeconds.valid.store (false);

    if (const auto samples = position->getTimeInSamples())
        timeInSamples.set (*samples);
    else
        timeInSamples.valid.store (false);
}

double CustomPlayHead::getBpm() const noexcept
{
    return tempo.getOr (defaultBpm);
}

// Holds until copyFromHost brings a tempo of the host's own; advance uses it from its next block.
void CustomPlayHead::setBpm (float bpm) noexcept
{
    tempo.set ((double) bpm);
}

int CustomPlayHead::getTimeSigNumerator() const noexcept
{
    return timeSignatureValid.load() ? numerator.load() : defaultNumerator;
}

int CustomPlayHead::getBeatInBar() const noexcept
{
    const auto beatsPerBar = getTimeSigNumerator();
    // A numerator of 0 would divide by zero below.
    if (beatsPerBar == 0)
        return 1;

    // The cast binds before the modulo: position 5.5 in 4/4 is cut to 5, 5 % 4 is 1, and the beat
    // is 2.
    return (int) getPpqOrZero() % beatsPerBar + 1;
}

float CustomPlayHead::getBarPhase() const noexcept
{
    // A quarter of the position counts four-beat bars whatever the signature: position 5 gives
    // 1.25 bars and a phase of 0.25.
    const auto bars = (float) getPpqOrZero() * 0.25f;
    return bars - (float) (int) bars;
}
