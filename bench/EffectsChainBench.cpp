/*
 * Measures the complete master plug-in with effects loaded into its chain, either built-in gains
 * or a hosted VST3 gain. runMasterWithChain creates and prepares the master, lets a callback fill
 * the slots, waits until the plug-in is no longer busy, and only then starts timing. Filling and
 * settling depend on messages being delivered, so the waiting loops pump the message loop instead
 * of sleeping. A set-up that fails or takes too long skips the benchmark with an error, so no
 * half-loaded chain is timed.
 */
#include "core/chain/BuiltInEffectList.h"
#include "core/chain/EffectsHost.h"
#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"

#include "BenchSupport.h"

// The plug-in's factory function; the caller owns the returned object.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double chainSampleRate = 44100.0;

// Gives the slot up to 400 rounds of 5 ms, about 2 s, to show a processor of the given name. The
// effect is fetched anew each round because loading may replace it, and checking the name tells
// the wanted processor from one that was there before.
bool waitForSlot (PluginReferencer& slot, const juce::String& name)
{
    for (int i = 0; i < 400; ++i)
    {
        if (auto* p = slot.getEffect()->getProcessor(); p != nullptr && p->getName() == name)
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return false;
}

// Returns an empty description when the macro is undefined or the scan finds nothing; callers test
// for an empty name.
juce::PluginDescription findTestGain (MySharedData& shared)
{
#ifdef TAMBERLO_TEST_GAIN_VST3
    for (auto* format : shared.getFormatManager().getFormats())
    {
        if (format->getName() == "VST3")
        {
            juce::OwnedArray<juce::PluginDescription> found;
            // The false asks for a scan even if the file is already listed. The result is returned
            // by value because the array deletes its entries on leaving the scope.
            shared.getKnownPlugins().scanAndAddFile (TAMBERLO_TEST_GAIN_VST3, false, found, *format);
            if (! found.isEmpty())
                return *found.getFirst();
        }
    }
#else
    juce::ignoreUnused (shared);
#endif
    return {};
}

// The master's whole block with its chain filled. "realtime" is seconds of audio per second
// of CPU.
void runMasterWithChain (benchmark::State& state, const std::function<bool (EffectsHost&)>& fillChain)
{
    const int blockSize = (int) state.range (0);

    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    master->setRateAndBufferSizeDetails (chainSampleRate, blockSize);
    master->prepareToPlay (chainSampleRate, blockSize);

    // The reference cast throws if the factory returns another type, so the chain is never used
    // through a wrong pointer.
    auto& plugin = dynamic_cast<InternalPlugin&> (*master);
    auto* chain = plugin.getEffectsHost();
    if (chain == nullptr || ! fillChain (*chain))
    {
        state.SkipWithError ("the chain could not be filled");
        return;
    }

    // A load keeps the master faded out until it has settled: measure the running chain.
    for (int i = 0; i < 400 && plugin.isBusy(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    if (plugin.isBusy())
    {
        state.SkipWithError ("the master stayed busy after the load");
        return;
    }

    tamberlo::bench::runBlocks (state, *master, chainSampleRate, blockSize);
}

// All slots are requested before any is waited for, and the first one to time out ends the
// attempt. Entry 43 has to exist and yield a processor named "Gain", or the wait fails.
void runMasterWithGainSlots (benchmark::State& state, int numSlots)
{
    runMasterWithChain (state, [numSlots] (EffectsHost& chain)
                        {
                            const auto gain = BuiltInEffectList::createDescription (*BuiltInEffectList::findEntry (43));
                            for (int i = 0; i < numSlots; ++i)
                                chain.getSlot (i)->setDescription (gain, true);
                            for (int i = 0; i < numSlots; ++i)
                                if (! waitForSlot (*chain.getSlot (i), "Gain"))
                                    return false;
                            return true;
                        });
}

void masterWithFourGainSlots (benchmark::State& state)
{
    runMasterWithGainSlots (state, 4);
}

// Against masterWithHostedTestGain: one built-in slot beside one hosted slot of the same work.
void masterWithOneGainSlot (benchmark::State& state)
{
    runMasterWithGainSlots (state, 1);
}

void masterWithHostedTestGain (benchmark::State& state)
{
    // Held for the whole run: the known list that the scan fills lives as long as the shared state.
    auto shared = MySharedData::getInstance();
    const auto testGain = findTestGain (*shared);
    if (testGain.name.isEmpty())
    {
        state.SkipWithError ("the test gain plug-in is not built");
        return;
    }

    runMasterWithChain (state, [&testGain] (EffectsHost& chain)
                        {
                            chain.getSlot (0)->setDescription (testGain, true);
                            return waitForSlot (*chain.getSlot (0), testGain.name);
                        });
}
} // namespace

// The argument is the block size in samples, read through state.range (0). The single gain slot
// runs only at 512, so compare it with the hosted gain's 512 row.
BENCHMARK (masterWithFourGainSlots)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (masterWithOneGainSlot)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (masterWithHostedTestGain)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
