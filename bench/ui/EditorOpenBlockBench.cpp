#include "core/processor/InternalPlugin.h"
#include "ui/shell/UiFactories.h"

#include "../BenchSupport.h"

#include <atomic>
#include <thread>
#include <time.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
/** The master prepared as a host prepares it, with its editor made when asked; at the end the
    editor goes before the processor. */
struct BenchMaster
{
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    /** False (the benchmark skipped with the reason) when the master or its editor is missing. */
    bool make (benchmark::State& state, bool withEditor)
    {
        registerUiFactories();
        master.reset (createPluginFilter());
        instrument = dynamic_cast<InternalPlugin*> (master.get());
        if (instrument == nullptr)
        {
            state.SkipWithError ("no instrument");
            return false;
        }
        master->setRateAndBufferSizeDetails (sampleRate, blockSize);
        master->prepareToPlay (sampleRate, blockSize);
        if (! withEditor)
            return true;
        editor.reset (instrument->createEditor());
        if (editor == nullptr)
        {
            state.SkipWithError ("no editor: the UI is not registered");
            return false;
        }
        return true;
    }

    ~BenchMaster()
    {
        if (editor != nullptr)
            instrument->editorBeingDeleted (editor.get());
        editor.reset();
        if (instrument != nullptr)
        {
            master->releaseResources();
            instrument->stopLoaderThread();
        }
    }

    std::unique_ptr<juce::AudioProcessor> master;
    InternalPlugin* instrument = nullptr;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// The master's block with its editor closed (0) and open (1). The message loop gets a turn
// every 32 blocks, untimed, in both cases: with the editor open its timers, meters and
// repaints run there and read what the blocks publish.
void masterBlockWithEditor (benchmark::State& state)
{
    constexpr double sampleRate = BenchMaster::sampleRate;
    constexpr int blockSize = BenchMaster::blockSize;
    BenchMaster bench;
    if (! bench.make (state, state.range (0) == 1))
        return;
    auto& master = bench.master;
    auto& editor = bench.editor;
    if (editor != nullptr)
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }

    tamberlo::bench::NoiseBank noise (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int block = 0;
    for (auto _ : state)
    {
        noise.copyNextTo (buffer);
        midi.clear();
        master->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        if (++block % 32 == 0)
        {
            state.PauseTiming();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            state.ResumeTiming();
        }
    }

    tamberlo::bench::reportRealtime (state, blockSize, sampleRate);
}
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// As a host runs it: the blocks on an audio thread of their own, the CPU time of that thread
// measured, while the message thread runs the editor on a real window (1: its timers fire, it
// repaints and paints what the blocks publish) or has no editor (0). Needs an X display.
void masterBlockBesideEditor (benchmark::State& state)
{
    constexpr double sampleRate = BenchMaster::sampleRate;
    constexpr int blockSize = BenchMaster::blockSize;
    constexpr int blocksPerIteration = 64;
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        state.SkipWithError ("needs an X display (run it under Xvfb)");
        return;
    }

    BenchMaster bench;
    if (! bench.make (state, state.range (0) == 1))
        return;
    auto& master = bench.master;
    auto& editor = bench.editor;
    if (editor != nullptr)
    {
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    }

    std::atomic<int> batches { 0 }, done { 0 };
    std::atomic<bool> quit { false };
    std::atomic<double> lastSeconds { 0.0 };
    std::thread audio ([&]
                       {
        tamberlo::bench::NoiseBank noise (blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int served = 0; ! quit.load();)
        {
            if (batches.load() == served)
            {
                std::this_thread::yield();
                continue;
            }
            const auto start = threadCpuSeconds();
            for (int b = 0; b < blocksPerIteration; ++b)
            {
                noise.copyNextTo (buffer);
                midi.clear();
                master->processBlock (buffer, midi);
            }
            lastSeconds = threadCpuSeconds() - start;
            done = ++served;
        } });

    double audioThreadSeconds = 0.0;
    for (auto _ : state)
    {
        const int target = batches.load() + 1;
        batches = target;
        while (done.load() != target)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        state.SetIterationTime (lastSeconds.load());
        audioThreadSeconds += lastSeconds.load();
    }
    quit = true;
    audio.join();

    const auto blocks = (double) state.iterations() * blocksPerIteration;
    state.counters["block_us"] = 1.0e6 * audioThreadSeconds / juce::jmax (1.0, blocks);
    tamberlo::bench::reportRealtime (state, blockSize * blocksPerIteration, sampleRate);
}
} // namespace

BENCHMARK (masterBlockWithEditor)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (masterBlockBesideEditor)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMicrosecond);
