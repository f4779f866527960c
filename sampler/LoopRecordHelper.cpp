/*
 * Does the slow work of a loop recording on a background thread. start stores the recorded range
 * and raises a flag; run takes extension, trim and finish requests in that order, and finish has
 * the clip fold its buffer, refreshes the peaks and broadcasts a change. With nothing recording or
 * requested the thread sleeps until wake notifies it.
 */
#include "sampler/LoopRecordHelper.h"

#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"

namespace
{
// stopThread kills the thread by force after this wait, so it has to outlast a finishing step in
// progress.
constexpr int helperStopWaitMs = 4000;
}

LoopRecordHelper::LoopRecordHelper (SamplePlayer& owner)
    : juce::Thread ("Record helper thread")
    , player (&owner)
    , sharedData (MySharedData::getInstance())
{
}

LoopRecordHelper::~LoopRecordHelper()
{
    signalThreadShouldExit();
    notify();
    stopThread (helperStopWaitMs);
}

void LoopRecordHelper::wake()
{
    if (! isThreadRunning())
        startThread();
    notify();
}

void LoopRecordHelper::start (int length) noexcept
{
    recordStart = player->getRecordStartOffset();
    recordEnd = (int) player->getRecordPosition();
    // At least 1, because foldLoop takes a remainder by this length.
    loopLength = juce::jmax (1, length);
    finishing = true;
    // Raised last, so the thread that sees it finds this recording's range, and finish cannot
    // lower finishing before it was set.
    finishRequested = true;
}

bool LoopRecordHelper::hasWork() const noexcept
{
    return finishRequested.load() || extensionRequested.load() || trimLength.load() >= 0;
}

void LoopRecordHelper::run()
{
    while (! threadShouldExit())
    {
        // Set before the request is taken, so isExtending shows no gap between the two flags.
        extending = true;
        if (extensionRequested.exchange (false))
            player->extendRecordingRoom();
        extending = false;
        // -1 stands for no request, so a trim to 0 samples is still carried out.
        if (const auto length = trimLength.exchange (-1); length >= 0)
            player->getClip().finishRecording (length);
        if (finishRequested.exchange (false))
            finish();

        // The player hands work over before it lets the recording go: a recording that has
        // ended leaves its work to be seen here.
        const bool watching = player->isRecording() || hasWork();
        if (! hasWork())
            wait (watching ? watchIntervalMs : -1);
    }
}

void LoopRecordHelper::foldLoop (juce::AudioBuffer<float>& buffer, int start, int end, int length, int fadeLength) noexcept
{
    const int size = buffer.getNumSamples();
    start = juce::jlimit (0, size, start);
    end = juce::jlimit (0, size, end);
    // Read before getWritePointer, which resets the buffer's cleared flag.
    const bool marked = buffer.hasBeenCleared();

    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        if (! marked && fadeLength > 0)
        {
            const auto step = 1.0f / (float) fadeLength;
            for (int i = 0; i < fadeLength && start + i < end; ++i)
                data[start + i] *= (float) i * step;
            const int fadeFrom = juce::jmax (start, end - fadeLength);
            // With fadeLength 4 the gains are 1, 0.75, 0.5, 0.25. A recording shorter than the
            // fade enters this ramp partway, as it is counted back from end.
            for (int i = fadeFrom; i < end; ++i)
                data[i] *= 1.0f - (float) (i - (end - fadeLength)) * step;
        }

        // What lies past the loop lands on its start sample for sample; a tail longer than
        // the loop goes round again.
        for (int i = length; i < end; ++i)
        {
            // With length 100 and end 250, sample 100 lands on 0, 199 on 99, and 200 on 0 again.
            // Targets stay below length, so no sample still to be read is overwritten.
            const int target = (i - length) % length;
            data[target] = marked ? data[i] : data[target] + data[i];
        }
    }
    // Writing unmarks the buffer: one that had nothing to fold onto it stays marked.
    if (marked && end > length)
        buffer.setNotClear();
    else if (marked)
        buffer.clear();
}

void LoopRecordHelper::finish()
{
    const int fadeLength = sharedData->getSamplesPerBar() / 32;
    const int start = recordStart.load(), end = recordEnd.load(), length = loopLength.load();
    auto& clip = player->getClip();

    clip.finishRecording (length, [&] (juce::AudioBuffer<float>& buffer)
                          { foldLoop (buffer, start, end, length, fadeLength); });
    clip.updatePeaks (0, length);

    // Lowered before the message, so a listener reacting to it finds isFinishing false.
    finishing = false;
    sendChangeMessage();
}
