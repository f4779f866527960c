#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/GraphicEQProcessor.h"

#include "effects/dynamics/DynamicsTestSupport.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace tamberlo::test;
using C = CompressorProcessor;

// The editor's side on this thread: switches, meter rate, the curve query, the queues, and the
// detector equaliser's bands relabelled, retyped, rerouted and drawn while the audio thread
// runs blocks.
TEST (DynamicsThreads, EditorSwitchesAndBandChangesWhileBlocksRun)
{
    C c;
    prepareEffect (c);
    c.getParamIfExists (C::enableEqIndex)->setRealValue (1.0f);
    c.getParamIfExists (C::thresholdIndex)->setRealValue (-30.0f);
    auto& eq = c.getDetectorEQ();

    std::atomic<bool> done { false };
    std::atomic<bool> healthy { true };
    std::atomic<int> drained { 0 }, step { 0 };
    // On a loaded machine the editor may get no turn in a fixed run: the blocks go on until it
    // has made a few rounds of changes and drained something.
    std::thread audio ([&]
                       {
                           WhiteNoise noise (9);
                           juce::AudioBuffer<float> buffer (2, dynamicsBlock);
                           juce::MidiBuffer midi;
                           for (int block = 0; block < 3000 || ((step.load() <= 10 || drained.load() == 0) && block < 1000000); ++block)
                           {
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < dynamicsBlock; ++i)
                                       buffer.setSample (ch, i, 0.5f * noise());
                               c.processBlock (buffer, midi);
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < dynamicsBlock; ++i)
                                       if (! std::isfinite (buffer.getSample (ch, i)))
                                           healthy = false;
                           }
                           done = true; });

    float drain[256];
    while (! done.load())
    {
        c.setCompressorMode (step % 4);
        c.useMidSideMode = step % 3 == 0;
        c.midCompBy = step % 3;
        c.sideCompBy = (step + 1) % 3;
        c.auditionDetector = step % 7 == 0;
        c.meterRate = 20.0f + (float) (step % 5) * 400.0f;
        EXPECT_TRUE (std::isfinite (c.getGainReductionForLevel (0.001f * (float) (step % 1000))));

        const int band = step % AmbivoEQAP::numBands;
        eq.getBand (band).bandSet = eq.getBand (band).bandEnabled = step % 2 == 0;
        eq.getBand (band).useRight = step % 5 != 0;
        if (step % 4 == 0)
            eq.setBandType (band, step % 3, true);
        else
            eq.setBandFilterMode (band, 1 + step % 7);
        eq.computeResponseCurves (250 + step % 500);

        for (auto* q : { c.inputLevelQueue.get(), c.outputLevelQueue.get(), c.gainHistoryQueue.get() })
            drained += q->readBlock (drain, 256);
        ++step;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    audio.join();

    EXPECT_TRUE (healthy.load());
    EXPECT_GT (drained.load(), 0);
    EXPECT_GT (step.load(), 10);
}

// "Q" moves on this thread, each change redesigned here while the audio thread runs blocks of
// noise through cut and boosted bands. The audio loop runs until every change has been
// redesigned; afterwards the equaliser answers like a fresh one at the last "Q".
TEST (DynamicsThreads, GraphicEqualiserQRebuildsWhileBlocksRun)
{
    constexpr int bandCount = 31;
    constexpr int qChanges = 40;
    constexpr int cutBand = 16;
    const auto setUp = [] (GraphicEQProcessor& eq)
    {
        for (int b = 0; b < bandCount; ++b)
            eq.getParamIfExists (GraphicEQProcessor::firstBandIndex + b)->setRealValue (b == cutBand ? -100.0f : (b % 3 == 0 ? 12.0f : 0.0f));
    };
    GraphicEQProcessor eq (bandCount);
    setUp (eq);
    prepareEffect (eq);
    pumpMessages (20);

    std::atomic<bool> changesDone { false };
    std::atomic<bool> healthy { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           WhiteNoise noise (12);
                           juce::AudioBuffer<float> buffer (2, dynamicsBlock);
                           juce::MidiBuffer midi;
                           while (! changesDone.load())
                           {
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < dynamicsBlock; ++i)
                                       buffer.setSample (ch, i, 0.5f * noise());
                               eq.processBlock (buffer, midi);
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < dynamicsBlock; ++i)
                                       if (! std::isfinite (buffer.getSample (ch, i)))
                                           healthy = false;
                               ++blocks;
                           } });

    auto* q = eq.getParamIfExists (GraphicEQProcessor::qIndex);
    const int before = eq.getRebuildCount();
    float lastQ = 0.0f;
    for (int change = 0; change < qChanges; ++change)
    {
        lastQ = change % 2 == 0 ? 20.0f : 0.1f + 0.2f * (float) change;
        q->setRealValue (lastQ);
        const int target = before + change + 1;
        pumpUntil ([&]
                   { return eq.getRebuildCount() >= target; },
                   slowWorkLimitMs);
        // Let a few blocks pass, so some take the design and some find it being written.
        const int seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }
    changesDone = true;
    audio.join();

    EXPECT_TRUE (healthy.load());
    EXPECT_EQ (eq.getRebuildCount(), before + qChanges);

    GraphicEQProcessor fresh (bandCount);
    setUp (fresh);
    fresh.getParamIfExists (GraphicEQProcessor::qIndex)->setRealValue (lastQ);
    prepareEffect (fresh);
    pumpMessages (20);
    const double hz = eq.getBandCentre (cutBand + 1);
    EXPECT_NEAR (effectToneGainDb (eq, hz, dynamicsRate), effectToneGainDb (fresh, hz, dynamicsRate), 0.1);
}

namespace
{
// Counts where a processor tells its listeners (the host) that its latency changed.
struct LatencyWatcher : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++(juce::MessageManager::existsAndIsCurrentThread() ? onMessageThread : elsewhere);
    }

    std::atomic<int> onMessageThread { 0 }, elsewhere { 0 };
};
} // namespace

// "Lookahead" automated on the audio thread, and the compressor prepared there as a slot
// may be: the host hears of each new latency, and only from the message thread.
TEST (DynamicsThreads, CompressorTellsItsLatencyFromTheMessageThreadOnly)
{
    C c;
    prepareEffect (c);
    LatencyWatcher watcher;
    c.addListener (&watcher);

    struct Step
    {
        std::function<void()> onAudioThread;
        int latency; // lookahead x rate
    };
    const Step steps[] = {
        { [&]
          { setReal (c, C::lookaheadIndex, 10.0f); },
          480 },
        { [&]
          { c.prepareToPlay (96000.0, dynamicsBlock); },
          960 },
        { [&]
          { setReal (c, C::lookaheadIndex, 2.5f); },
          240 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.latency);
        const int before = watcher.onMessageThread.load();
        std::thread audio (step.onAudioThread);
        audio.join();
        EXPECT_EQ (watcher.elsewhere.load(), 0);
        EXPECT_TRUE (pumpUntil ([&]
                                { return c.getLatencySamples() == step.latency; }));
        EXPECT_GT (watcher.onMessageThread.load(), before);
    }
    c.removeListener (&watcher);
}
