#include "core/chain/BuiltInEffectList.h"
#include "core/chain/EffectsHost.h"
#include "core/chain/GainProcessor.h"
#include "dsp/filters/FlowFilterProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/HollowmarkProcessor.h"
#include "sampler/SamplePlayer.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/Vst3StateEnvelope.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <dlfcn.h>
#include <functional>
#include <new>
#include <optional>
#include <random>
#include <thread>

using namespace tamberlo::test;

namespace
{
// Pumps until read gives the same over checks reads in a row, pumpMs of messages before each,
// so that work slowed down by a busy machine is not taken for work that has ended. value starts
// as the first reading and ends as the last.
template <typename Value, typename Read, typename Same>
bool pumpUntilSteady (Value& value, Read read, Same same, int checks, int pumpMs)
{
    int unchanged = 0;
    return tamberlo::test::pumpUntil ([&]
                                      {
                                          tamberlo::test::pumpMessages (pumpMs);
                                          auto again = read();
                                          unchanged = same (value, again) ? unchanged + 1 : 0;
                                          std::swap (value, again);
                                          return unchanged >= checks;
                                      },
                                      tamberlo::test::slowWorkLimitMs);
}

// The built plug-in, loaded back the way a host loads it.
class PluginConformanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, TAMBERLO_VST3_PATH);
        ASSERT_EQ (found.size(), 1) << "no plug-in found in " << TAMBERLO_VST3_PATH;
        description = *found[0];

        juce::String error;
        instance = format.createInstanceFromDescription (description, 44100.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        instance.reset();
        // What the instance posted on its way out is delivered before the next one starts.
        tamberlo::test::pumpPostedCalls();
    }

    juce::MemoryBlock saveState()
    {
        juce::MemoryBlock block;
        instance->getStateInformation (block);
        return block;
    }

    // The state once a load has finished: the same state over several saves in a row.
    juce::MemoryBlock settledState()
    {
        auto state = saveState();
        pumpUntilSteady (state, [this] { return saveState(); }, std::equal_to<>(), 5, 100);
        return state;
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

bool isHealthy (float sample)
{
    return std::isfinite (sample) && (sample == 0.0f || std::fpclassify (sample) == FP_NORMAL);
}
} // namespace

TEST_F (PluginConformanceTest, IdentifiesItselfToTheHost)
{
    EXPECT_EQ (description.name, "Tamberlo");
    EXPECT_EQ (description.manufacturerName, "Brasswick Software");
    EXPECT_EQ (description.version, "9.45");
    EXPECT_TRUE (description.isInstrument);

    ASSERT_GE (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Tamberlo Out");
    EXPECT_EQ (instance->getBus (false, 0)->getNumberOfChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());

    // Validators refuse a current program outside the program list.
    EXPECT_LT (instance->getCurrentProgram(), juce::jmax (1, instance->getNumPrograms()));
}

TEST_F (PluginConformanceTest, ProcessesCleanAudioAtEveryRateAndBlockSize)
{
    std::mt19937 random (42);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int blockSize : { 64, 128, 256, 512, 1024 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            instance->releaseResources();
            instance->setRateAndBufferSizeDetails (rate, blockSize);
            instance->prepareToPlay (rate, blockSize);

            const int channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer (channels, blockSize);
            juce::MidiBuffer midi;

            bool healthy = true;
            for (int block = 0; block < 20 && healthy; ++block)
            {
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, noise (random));

                midi.clear();
                if (block == 2)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
                if (block == 10)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60), blockSize / 2);

                instance->processBlock (buffer, midi);

                for (int ch = 0; ch < instance->getTotalNumOutputChannels() && healthy; ++ch)
                    for (int i = 0; i < blockSize && healthy; ++i)
                        healthy = isHealthy (buffer.getSample (ch, i));
            }
            EXPECT_TRUE (healthy);
        }
    }
}

TEST_F (PluginConformanceTest, StateSurvivesARoundTrip)
{
    instance->prepareToPlay (44100.0, 512);
    // A load puts the decks in sync ("Sync" on): from the first load on the state stands still.
    const auto first = saveState();
    ASSERT_GT (first.getSize(), 0u);
    instance->setStateInformation (first.getData(), (int) first.getSize());
    const auto saved = settledState();
    instance->setStateInformation (saved.getData(), (int) saved.getSize());
    // The load runs on the plug-in's loader: its state comes back to the saved one when it ends.
    tamberlo::test::pumpUntil ([&]
                               {
                                   tamberlo::test::pumpMessages (100);
                                   return saveState() == saved;
                               },
                               tamberlo::test::slowWorkLimitMs);
    EXPECT_EQ (settledState(), saved);
}

namespace
{
constexpr int instrumentParameterCount = 38;

// The plug-in's own parameters come first; the wrapper appends its MIDI controller ones.
juce::Array<juce::AudioProcessorParameter*> instrumentParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    const auto& all = plugin.getParameters();
    for (int i = 0; i < juce::jmin (instrumentParameterCount, all.size()); ++i)
        result.add (all[i]);
    return result;
}

bool isButton (int index)
{
    return (index >= 2 && index <= 11) || (index >= 16 && index <= 35);
}

// Buttons take whole values; the rest any proportion.
float randomValueFor (int index, std::mt19937& random)
{
    if (isButton (index))
        return (float) (random() % 2);
    return std::uniform_real_distribution<float> (0.05f, 0.95f) (random);
}

} // namespace

TEST_F (PluginConformanceTest, ExposesTheInstrumentParametersInOrder)
{
    const auto params = instrumentParameters (*instance);
    ASSERT_EQ (params.size(), instrumentParameterCount);

    const std::pair<int, const char*> named[] = {
        { 0, "Scratch" }, { 1, "Gain" }, { 2, "Combo 1" }, { 11, "Combo 10" }, { 12, "Combo Strength" },
        { 13, "Scratch Length" }, { 14, "Strength Adjust" }, { 15, "Length Adjust" }, { 16, "Sampler 1" },
        { 21, "Cue 1" }, { 26, "Scratch 1" }, { 31, "Fade 1" }, { 35, "Fade 5" },
        { 36, "Turntable Friction" }, { 37, "Turntable Power" },
    };
    for (const auto& [index, name] : named)
        EXPECT_EQ (params[index]->getName (100), name) << index;

    for (int i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (params[i]->getName (100));
        EXPECT_TRUE (params[i]->isAutomatable());
        EXPECT_TRUE (params[i]->getText (0.5f, 100).isNotEmpty());
        EXPECT_TRUE (params[i]->getText (0.0f, 100).isNotEmpty());
    }
    EXPECT_EQ (params[1]->getLabel(), "dB");
    EXPECT_EQ (params[14]->getLabel(), "%");
}

TEST_F (PluginConformanceTest, RandomParameterValuesWhileBlocksRun)
{
    constexpr int blockSize = 256;
    instance->prepareToPlay (44100.0, blockSize);
    const auto params = instrumentParameters (*instance);
    ASSERT_EQ (params.size(), instrumentParameterCount);

    std::atomic<bool> stop { false }, healthy { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           const int channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
                           juce::AudioBuffer<float> buffer (channels, blockSize);
                           juce::MidiBuffer midi;
                           while (! stop)
                           {
                               buffer.clear();
                               instance->processBlock (buffer, midi);
                               for (int ch = 0; ch < instance->getTotalNumOutputChannels(); ++ch)
                                   for (int i = 0; i < blockSize; ++i)
                                       if (! isHealthy (buffer.getSample (ch, i)))
                                           healthy = false;
                               ++blocks;
                           }
                       });

    std::mt19937 random (11);
    for (int round = 0; round < 40; ++round)
    {
        for (int i = 0; i < params.size(); ++i)
            params[i]->setValueNotifyingHost (randomValueFor (i, random));
        tamberlo::test::pumpMessages (5);
    }

    tamberlo::test::pumpUntil ([&] { return blocks.load() > 100; }, tamberlo::test::slowWorkLimitMs);
    stop = true;
    audio.join();
    EXPECT_TRUE (healthy.load());
    EXPECT_GT (blocks.load(), 0);
    instance->releaseResources();
}

TEST_F (PluginConformanceTest, StateRoundTripRestoresEveryValue)
{
    instance->prepareToPlay (44100.0, 512);
    const auto params = instrumentParameters (*instance);
    ASSERT_EQ (params.size(), instrumentParameterCount);

    std::mt19937 random (23);
    // A pressed combo moves "Combo Strength" and "Scratch Length" and reports that from the
    // plug-in's own message thread. The framework's host queues such a report and applies it at
    // its next flush, after any value it writes meanwhile: so the buttons go first, and the
    // other values only once the plug-in's reports have reached the host and been flushed.
    const auto setAll = [&]
    {
        juce::Array<float> values;
        for (int i = 0; i < params.size(); ++i)
            values.add (randomValueFor (i, random));
        for (int i = 0; i < params.size(); ++i)
            if (isButton (i))
                params[i]->setValueNotifyingHost (values[i]);
        settledState();
        for (int i = 0; i < params.size(); ++i)
            if (! isButton (i))
                params[i]->setValueNotifyingHost (values[i]);
        return values;
    };
    // The host's restore gives back every value it saved: meta parameters, those kept in the
    // settings and the deck's power included.
    const auto matches = [&] (const juce::Array<float>& values)
    {
        for (int i = 0; i < params.size(); ++i)
            if (std::abs (params[i]->getValue() - values[i]) > 1.0e-3f)
                return false;
        return true;
    };
    const auto setAllAndWait = [&]
    {
        const auto values = setAll();
        tamberlo::test::pumpUntil ([&] { return matches (values); });
        return values;
    };

    const auto saved = setAllAndWait();
    ASSERT_TRUE (matches (saved));
    const auto state = saveState();

    const auto changed = setAllAndWait();
    ASSERT_FALSE (matches (saved));

    // As a validator does it: read at once, and again once the load has finished.
    instance->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (matches (saved)) << "at once";
    settledState();
    for (int i = 0; i < params.size(); ++i)
        EXPECT_NEAR (params[i]->getValue(), saved[i], 1.0e-3f) << params[i]->getName (100);

    juce::ignoreUnused (changed);
}

namespace
{
juce::MemoryBlock treeBytes (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    out.flush();
    return block;
}

juce::ValueTree sessionOf (const juce::MemoryBlock& hostBlob)
{
    const auto component = componentStateOf (hostBlob);
    return juce::ValueTree::readFromData (component.getData(), component.getSize()).getChildWithName ("Tamberlo");
}

// The instrument's own part of a session: players, curves, fade sequences, combos and decks.
juce::ValueTree extraStateOf (const juce::ValueTree& session)
{
    juce::ValueTree extra ("extra");
    for (const auto child : session)
    {
        const auto name = child.getType().toString();
        if (name == "scratchTrack" || name == "turntableManager" || name.startsWith ("fadeSeq")
            || ((name.startsWith ("Sampler") || name.startsWith ("Scratch") || name.startsWith ("Combo"))
                && name.getLastCharacters (1).containsOnly ("01234") && ! name.endsWith ("10")))
            extra.appendChild (child.createCopy(), nullptr);
    }
    return extra;
}

juce::ValueTree playerCues (const juce::ValueTree& session)
{
    return session.getChildWithName ("Sampler1").getChildWithName ("SamplePlayer").getChildWithName ("samplePlayer");
}

// A save while the loader runs writes the pending session; an unset cue among a player's first
// four comes back at its quarter (0.25 for the second) only from a finished load.
juce::ValueTree withUnsetCue (juce::ValueTree session)
{
    session.getOrCreateChildWithName ("Sampler1", nullptr)
        .getOrCreateChildWithName ("SamplePlayer", nullptr)
        .getOrCreateChildWithName ("samplePlayer", nullptr)
        .setProperty ("playPoint1", -1.0, nullptr);
    return session;
}

bool unsetCueWasSpread (const juce::ValueTree& session)
{
    return std::abs ((double) playerCues (session).getProperty ("playPoint1", -1.0) - 0.25) < 1.0e-6;
}

// A session with its extra state changed in every kind of item. A save while the loader runs
// writes the pending session, so two values only a finished load gives show that it is done:
// the player index beyond the players is clamped, the unset cue gets its quarter.
juce::ValueTree markedSession (juce::ValueTree session)
{
    auto combo = session.getOrCreateChildWithName ("Combo3", nullptr);
    combo.setProperty ("sampler", 99, nullptr);
    combo.setProperty ("cue", 1, nullptr);
    combo.setProperty ("scratch", 4, nullptr);
    combo.setProperty ("fade", 0, nullptr);
    combo.setProperty ("play_fade", false, nullptr);
    combo.setProperty ("scratch_scale", 0.5, nullptr);
    combo.setProperty ("lock_ratio", true, nullptr);

    // The deck's friction: a previous state keeps it, defaults put it back to half its range.
    session.getOrCreateChildWithName ("turntableManager", nullptr)
        .getOrCreateChildWithName ("Turntable0", nullptr)
        .getOrCreateChildWithName ("Friction", nullptr)
        .setProperty ("value", 0.25, nullptr);

    auto fades = session.getOrCreateChildWithName ("fadeSeq2", nullptr);
    fades.removeAllChildren (nullptr);
    fades.setProperty ("numNotes", 2, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        auto note = fades.getOrCreateChildWithName ("note" + juce::String (i), nullptr);
        note.setProperty ("noteOnPPQ", 1.0 + i, nullptr);
        note.setProperty ("noteOffPPQ", 1.5 + i, nullptr);
        note.setProperty ("noteVel", 0.8, nullptr);
    }

    auto curve = session.getOrCreateChildWithName ("Scratch1", nullptr);
    curve.removeAllChildren (nullptr);
    curve.setProperty ("numPts", 3, nullptr);
    curve.setProperty ("windowLength", 2.0, nullptr);
    const double ys[] = { 0.1, 0.7, 0.3 };
    for (int i = 0; i < 3; ++i)
    {
        auto pt = curve.getOrCreateChildWithName ("pt" + juce::String (i), nullptr);
        pt.setProperty ("x", i * 0.5, nullptr);
        pt.setProperty ("y", ys[i], nullptr);
    }

    auto player = session.getOrCreateChildWithName ("Sampler1", nullptr)
                      .getOrCreateChildWithName ("SamplePlayer", nullptr)
                      .getOrCreateChildWithName ("samplePlayer", nullptr);
    player.setProperty ("playPoint0", 0.45, nullptr);
    player.setProperty ("playPoint3", 0.95, nullptr);
    return withUnsetCue (session);
}

bool showsTheFinishedMarkedLoad (const juce::ValueTree& session)
{
    return (int) session.getChildWithName ("Combo3").getProperty ("sampler") == 4 && unsetCueWasSpread (session);
}

// Where two trees part: the XML of each child of the first that the second lacks or holds otherwise.
juce::String treeDifference (const juce::ValueTree& actual, const juce::ValueTree& expected)
{
    juce::String result;
    for (const auto child : expected)
    {
        const auto other = actual.getChildWithName (child.getType());
        if (! other.isEquivalentTo (child))
            result << "expected:\n"
                   << child.toXmlString() << "actual:\n"
                   << (other.isValid() ? other.toXmlString() : juce::String ("(none)\n"));
    }
    for (const auto child : actual)
        if (! expected.getChildWithName (child.getType()).isValid())
            result << "unexpected:\n"
                   << child.toXmlString();
    return result;
}

juce::MemoryBlock withSession (const juce::MemoryBlock& hostBlob, const juce::ValueTree& session)
{
    const auto component = componentStateOf (hostBlob);
    auto state = juce::ValueTree::readFromData (component.getData(), component.getSize()).createCopy();
    auto old = state.getChildWithName (session.getType());
    const auto index = state.indexOf (old);
    state.removeChild (old, nullptr);
    state.addChild (session.createCopy(), index, nullptr);
    return withComponentState (hostBlob, treeBytes (state));
}
} // namespace

namespace
{
// A host's audio thread: blocks run until it is stopped; the count says how far it got.
class HostBlocks
{
public:
    HostBlocks (juce::AudioPluginInstance& pluginToRun, int blockSizeToUse)
        : plugin (pluginToRun)
        , blockSize (blockSizeToUse)
        , thread ([this]
                  { run(); })
    {
    }

    ~HostBlocks()
    {
        stop = true;
        thread.join();
    }

    // Waits until two more blocks have run: changes the host queued before are delivered. Without
    // messages no new change is queued meanwhile (the plug-in tells the host of linked values
    // from its message thread, and the host hands them to the next block).
    bool waitForBlocks (bool pumpingMessages = true)
    {
        const auto target = blocks.load() + 2;
        if (pumpingMessages)
            return tamberlo::test::pumpUntil ([&]
                                              { return blocks.load() >= target; },
                                              tamberlo::test::slowWorkLimitMs);
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) tamberlo::test::slowWorkLimitMs;
        while (blocks.load() < target && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();
        return blocks.load() >= target;
    }

    // Returns once no block runs any more, until resume.
    void pause()
    {
        paused = true;
        while (! idle)
            std::this_thread::yield();
    }

    void resume() { paused = false; }

private:
    void run()
    {
        const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        while (! stop)
        {
            idle = paused.load();
            if (! idle)
            {
                buffer.clear();
                plugin.processBlock (buffer, midi);
                ++blocks;
            }
            std::this_thread::yield();
        }
    }

    juce::AudioPluginInstance& plugin;
    const int blockSize;
    std::atomic<bool> stop { false }, paused { false }, idle { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

juce::Array<float> readAll (const juce::Array<juce::AudioProcessorParameter*>& params)
{
    juce::Array<float> values;
    for (auto* p : params)
        values.add (p->getValue());
    return values;
}

// "Scratch" shows the platter's speed, written by every block without telling the host: once
// blocks run, the host's view of it is not the plug-in's (the test without blocks covers it).
constexpr int platterSpeedIndex = 0;

juce::String differences (const juce::Array<juce::AudioProcessorParameter*>& params, const juce::Array<float>& expected,
                          const juce::Array<float>& actual)
{
    juce::String text;
    for (int i = 0; i < params.size(); ++i)
        if (i != platterSpeedIndex && std::abs (expected[i] - actual[i]) > 1.0e-3f)
            text << params[i]->getName (100) << " " << expected[i] << " -> " << actual[i] << "; ";
    return text;
}
} // namespace

TEST_F (PluginConformanceTest, RestoreHoldsEverySavedParameterAtOnceAndAfterwards)
{
    constexpr int blockSize = 256;
    instance->prepareToPlay (44100.0, blockSize);
    const auto params = instrumentParameters (*instance);
    ASSERT_EQ (params.size(), instrumentParameterCount);

    std::mt19937 random (46);

    {
        HostBlocks blocks (*instance, blockSize);
        const auto setAll = [&]
        {
            for (int i = 0; i < params.size(); ++i)
                params[i]->setValueNotifyingHost (randomValueFor (i, random));
            tamberlo::test::pumpMessages (20);
            ASSERT_TRUE (blocks.waitForBlocks());
            // A value the blocks move reaches the host on the plug-in's timer: settled once the
            // host's view stays the same over several checks in a row, however late the timer.
            auto seen = readAll (params);
            ASSERT_TRUE (pumpUntilSteady (
                seen, [&] { return readAll (params); },
                [&] (const juce::Array<float>& a, const juce::Array<float>& b) { return differences (params, a, b).isEmpty(); }, 4, 50));
        };

        for (int round = 0; round < 20; ++round)
        {
            SCOPED_TRACE ("round " + juce::String (round));

            // Buttons pressed here start runs that move other parameters: what the host sees
            // once they have settled is what it saves.
            setAll();
            const auto saved = readAll (params);
            // The round's own first cue shows that this load has begun; the unset second cue
            // comes back at its quarter only once it has finished.
            const auto state = saveState();
            const auto firstCue = 0.01 * (round + 1);
            auto session = withUnsetCue (sessionOf (state));
            playerCues (session).setProperty ("playPoint0", firstCue, nullptr);
            const auto restored = withSession (state, session);
            const auto loadFinished = [&]
            {
                const auto now = sessionOf (saveState());
                return std::abs ((double) playerCues (now).getProperty ("playPoint0") - firstCue) < 1.0e-6 && unsetCueWasSpread (now);
            };

            // Pressed buttons start combo runs and scratches, still going when the host restores.
            setAll();
            ASSERT_NE (differences (params, saved, readAll (params)), juce::String());

            // Between two blocks: one running beside the restore may still carry values the
            // host queued before it, and the framework's host puts no order between the two.
            blocks.pause();
            instance->setStateInformation (restored.getData(), (int) restored.getSize());
            EXPECT_EQ (differences (params, saved, readAll (params)), juce::String()) << "at once";
            blocks.resume();

            // A host writes back what it read, as automation through the blocks.
            const auto read = readAll (params);
            for (int i = 0; i < params.size(); ++i)
                params[i]->setValueNotifyingHost (read[i]);

            // Until the load has finished, and blocks have run after that.
            EXPECT_TRUE (tamberlo::test::pumpUntil (loadFinished, tamberlo::test::slowWorkLimitMs));
            tamberlo::test::pumpPostedCalls();
            ASSERT_TRUE (blocks.waitForBlocks());
            tamberlo::test::pumpPostedCalls();
            EXPECT_EQ (differences (params, saved, readAll (params)), juce::String()) << "after the load and the host's automation";
        }
    }

    instance->releaseResources();
}

namespace
{
// The host values two states carry that differ, but for the platter speed that blocks write.
juce::String hostValueDifferences (const juce::MemoryBlock& actual, const juce::MemoryBlock& expected)
{
    const auto hostValues = [] (const juce::MemoryBlock& blob)
    {
        const auto component = componentStateOf (blob);
        return juce::ValueTree::readFromData (component.getData(), component.getSize()).getChildWithName ("hostValues");
    };
    const auto a = hostValues (actual), e = hostValues (expected);
    juce::String text;
    for (int i = 0; i < e.getNumProperties(); ++i)
    {
        const auto key = e.getPropertyName (i);
        if (key.toString() != "Scratch" && std::abs ((double) a.getProperty (key, -1.0) - (double) e.getProperty (key)) > 1.0e-3)
            text << key.toString() << " " << e.getProperty (key).toString() << " -> " << a.getProperty (key, "none").toString() << "; ";
    }
    return text;
}
} // namespace

// After a restore only the host, the user or a gesture they started moves a host parameter:
// the restored values stay while blocks and the message loop run.
TEST_F (PluginConformanceTest, RestoredValuesStayWhileBlocksAndMessagesRun)
{
    constexpr int blockSize = 256;
    constexpr int comboThreeIndex = 4, strengthIndex = 12, lengthIndex = 13;
    struct Setup
    {
        const char* name;
        std::function<void (const juce::Array<juce::AudioProcessorParameter*>&, HostBlocks&)> apply;
    };
    const auto steadyValues = [] (const juce::Array<juce::AudioProcessorParameter*>& params)
    {
        auto seen = readAll (params);
        pumpUntilSteady (
            seen, [&] { return readAll (params); },
            [&] (const juce::Array<float>& a, const juce::Array<float>& b) { return differences (params, a, b).isEmpty(); }, 4, 50);
        return seen;
    };
    // A press, then what it links (a combo's strength) told to the host and back, before the next
    // press: the host hands a told value back later, over a press that came before it.
    const auto press = [&steadyValues] (const juce::Array<juce::AudioProcessorParameter*>& params, int index, HostBlocks& blocks, float value)
    {
        params[index]->setValueNotifyingHost (value);
        pumpMessages (20);
        ASSERT_TRUE (blocks.waitForBlocks());
        steadyValues (params);
    };
    const Setup setups[] = {
        { "a combo switched on and off", [&] (const auto& params, HostBlocks& blocks)
          {
              press (params, comboThreeIndex, blocks, 1.0f);
              press (params, comboThreeIndex, blocks, 0.0f);
              press (params, strengthIndex, blocks, 0.5f);
              press (params, lengthIndex, blocks, 0.5f);
          } },
        { "a combo left on", [&] (const auto& params, HostBlocks& blocks)
          {
              press (params, comboThreeIndex, blocks, 1.0f);
              press (params, strengthIndex, blocks, 0.5f);
              press (params, lengthIndex, blocks, 0.5f);
          } },
        { "random values", [&] (const auto& params, HostBlocks& blocks)
          {
              std::mt19937 random (7);
              for (int i = 0; i < params.size(); ++i)
                  params[i]->setValueNotifyingHost (randomValueFor (i, random));
              pumpMessages (20);
              ASSERT_TRUE (blocks.waitForBlocks());
          } },
    };

    const auto fresh = [&] (bool prepared)
    {
        juce::String error;
        auto plugin = format.createInstanceFromDescription (description, 44100.0, blockSize, error);
        if (plugin != nullptr && prepared)
            plugin->prepareToPlay (44100.0, blockSize);
        return plugin;
    };
    const auto save = [] (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock block;
        plugin.getStateInformation (block);
        return block;
    };

    for (const auto& setup : setups)
        for (const bool restoreFirst : { false, true })
        {
            SCOPED_TRACE (juce::String (setup.name) + (restoreFirst ? ", restored before activation" : ", restored after activation"));
            juce::MemoryBlock project;
            juce::Array<float> saved;
            {
                auto original = fresh (true);
                ASSERT_NE (original, nullptr);
                const auto params = instrumentParameters (*original);
                HostBlocks blocks (*original, blockSize);
                setup.apply (params, blocks);
                saved = steadyValues (params);
                project = save (*original);
            }

            // Most hosts open a project by restoring it and activating straight after; a running
            // one restores over values of its own, between two blocks.
            auto reopened = fresh (! restoreFirst);
            ASSERT_NE (reopened, nullptr);
            const auto params = instrumentParameters (*reopened);
            std::optional<HostBlocks> blocks;
            if (! restoreFirst)
            {
                blocks.emplace (*reopened, blockSize);
                std::mt19937 other (99);
                for (int i = 0; i < params.size(); ++i)
                    params[i]->setValueNotifyingHost (randomValueFor (i, other));
                pumpMessages (20);
                ASSERT_TRUE (blocks->waitForBlocks());
                // What the host queued from those messages reaches the blocks before the restore.
                ASSERT_TRUE (blocks->waitForBlocks (false));
                blocks->pause();
            }
            reopened->setStateInformation (project.getData(), (int) project.getSize());
            EXPECT_EQ (differences (params, saved, readAll (params)), juce::String()) << "at once";
            EXPECT_EQ (hostValueDifferences (save (*reopened), project), juce::String()) << "saved at once";
            if (restoreFirst)
            {
                reopened->prepareToPlay (44100.0, blockSize);
                blocks.emplace (*reopened, blockSize);
            }
            else
            {
                blocks->resume();
            }
            pumpMessages (1500);
            ASSERT_TRUE (blocks->waitForBlocks());
            EXPECT_EQ (differences (params, saved, readAll (params)), juce::String()) << "after 1.5 s";

            // What the host saves now comes back the same in another instance.
            const auto again = save (*reopened);
            auto third = fresh (true);
            ASSERT_NE (third, nullptr);
            const auto thirdParams = instrumentParameters (*third);
            third->setStateInformation (again.getData(), (int) again.getSize());
            EXPECT_EQ (differences (thirdParams, saved, readAll (thirdParams)), juce::String()) << "saved again and restored";
        }
}

// A new instance saves what it will save once settled: a host that saves at once, restores and
// saves again gets the same state.
TEST_F (PluginConformanceTest, FirstSavedStateIsTheSettledOne)
{
    // The settings an earlier instance left carry values of their own ("Combo Strength" travels
    // with them).
    instance->prepareToPlay (44100.0, 512);
    instance->getParameters()[12]->setValueNotifyingHost (0.8f);
    pumpMessages (100);
    instance.reset();
    pumpPostedCalls();

    juce::String error;
    instance = format.createInstanceFromDescription (description, 44100.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (44100.0, 512);
    const auto first = saveState();
    const auto settled = settledState();
    EXPECT_EQ (treeDifference (sessionOf (settled), sessionOf (first)), juce::String());
    const auto hostValues = [] (const juce::MemoryBlock& blob)
    {
        const auto component = componentStateOf (blob);
        return juce::ValueTree::readFromData (component.getData(), component.getSize()).getChildWithName ("hostValues");
    };
    EXPECT_TRUE (hostValues (settled).isEquivalentTo (hostValues (first))) << hostValues (first).toXmlString() << hostValues (settled).toXmlString();
}

// A host that saves a new instance, restores that state and saves again gets the same state.
TEST_F (PluginConformanceTest, ANewInstanceSavedRestoredAndSavedAgainIsUnchanged)
{
    instance->prepareToPlay (44100.0, 512);
    const auto first = saveState();
    instance->setStateInformation (first.getData(), (int) first.getSize());
    // The load runs on the plug-in's loader: waited for until its state is the first one, or for the limit.
    tamberlo::test::pumpUntil ([&] { return treeDifference (sessionOf (saveState()), sessionOf (first)).isEmpty(); },
                               tamberlo::test::slowWorkLimitMs);
    const auto again = settledState();
    EXPECT_EQ (treeDifference (sessionOf (again), sessionOf (first)), juce::String());
    EXPECT_EQ (hostValueDifferences (again, first), juce::String());
}

TEST_F (PluginConformanceTest, HostRoundTripRestoresTheExtraState)
{
    instance->prepareToPlay (44100.0, 512);
    const auto original = saveState();
    ASSERT_TRUE (sessionOf (original).isValid());

    const auto marked = withSession (original, markedSession (sessionOf (original)));
    instance->setStateInformation (marked.getData(), (int) marked.getSize());
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return showsTheFinishedMarkedLoad (sessionOf (saveState())); }, tamberlo::test::slowWorkLimitMs));

    const auto combo = [this] { return sessionOf (saveState()).getChildWithName ("Combo3"); };

    const auto session = sessionOf (saveState());
    EXPECT_EQ ((int) combo().getProperty ("cue"), 1);
    EXPECT_EQ ((int) combo().getProperty ("scratch"), 4);
    EXPECT_FALSE ((bool) combo().getProperty ("play_fade"));
    EXPECT_TRUE ((bool) combo().getProperty ("lock_ratio"));
    EXPECT_DOUBLE_EQ ((double) combo().getProperty ("scratch_scale"), 0.5);

    const auto fades = session.getChildWithName ("fadeSeq2");
    EXPECT_EQ ((int) fades.getProperty ("numNotes"), 2);
    EXPECT_DOUBLE_EQ ((double) fades.getChildWithName ("note1").getProperty ("noteOnPPQ"), 2.0);

    const auto curve = session.getChildWithName ("Scratch1");
    EXPECT_EQ ((int) curve.getProperty ("numPts"), 3);
    EXPECT_NEAR ((double) curve.getChildWithName ("pt1").getProperty ("y"), 0.7, 1.0e-6);
    EXPECT_NEAR ((double) curve.getProperty ("windowLength"), 2.0, 1.0e-6);

    const auto cues = playerCues (session);
    EXPECT_NEAR ((double) cues.getProperty ("playPoint0"), 0.45, 1.0e-6);
    EXPECT_NEAR ((double) cues.getProperty ("playPoint1"), 0.25, 1.0e-6) << "an unset cue gets its quarter";
    EXPECT_NEAR ((double) cues.getProperty ("playPoint3"), 0.95, 1.0e-6);

    EXPECT_TRUE (session.getChildWithName ("scratchTrack").isValid());
    EXPECT_TRUE (session.getChildWithName ("turntableManager").getChildWithName ("Turntable0").isValid());
}

TEST_F (PluginConformanceTest, DamagedBlobsLoadAsThePreviousStateOrDefaults)
{
    constexpr int blockSize = 256;
    instance->prepareToPlay (44100.0, blockSize);
    const auto original = saveState();
    const auto marked = withSession (original, markedSession (sessionOf (original)));

    // The extra state once the marked load shows finished and the players, which apply their
    // sessions on threads of their own after the master's loader, have settled too.
    const auto settledMarkedExtra = [&]
    {
        if (! tamberlo::test::pumpUntil ([&]
                                         { return showsTheFinishedMarkedLoad (sessionOf (saveState())); },
                                         tamberlo::test::slowWorkLimitMs))
            return juce::ValueTree();
        return extraStateOf (sessionOf (settledState()));
    };
    const auto restoreMarked = [&]
    {
        instance->setStateInformation (marked.getData(), (int) marked.getSize());
        return settledMarkedExtra().isValid();
    };
    ASSERT_TRUE (restoreMarked());
    const auto markedExtra = settledMarkedExtra();
    ASSERT_GT (markedExtra.getNumChildren(), 20);
    ASSERT_NEAR ((double) markedExtra.getChildWithName ("turntableManager").getChildWithName ("Turntable0").getChildWithName ("Friction").getProperty ("value"), 0.25, 1.0e-4);

    const auto component = componentStateOf (marked);
    const auto cut = [&] (size_t length) { return withComponentState (marked, juce::MemoryBlock (component.getData(), length)); };
    auto flipped = component;
    for (size_t i = 0; i < flipped.getSize(); i += 5)
        flipped[i] = (char) (flipped[i] ^ 0xa5);
    juce::MemoryBlock random (component.getSize());
    juce::Random (5).fillBitsRandomly (random.getData(), random.getSize());

    juce::ValueTree wrongType ("Preset");
    wrongType.setProperty ("name", "Foreign", nullptr);
    wrongType.appendChild (juce::ValueTree ("Other"), nullptr);
    juce::ValueTree foreignSession ("state");
    foreignSession.getOrCreateChildWithName ("Tamberlo", nullptr).appendChild (juce::ValueTree ("junk"), nullptr);

    enum class Expect { previous, defaults };
    struct Case
    {
        juce::String what;
        juce::MemoryBlock blob;
        Expect expect;
    };
    const Case cases[] = {
        { "empty component", withComponentState (marked, {}), Expect::previous },
        { "empty blob", {}, Expect::previous },
        { "component cut to 1 byte", cut (1), Expect::previous },
        { "component cut to a tenth", cut (component.getSize() / 10), Expect::previous },
        { "component cut in half", cut (component.getSize() / 2), Expect::previous },
        { "component cut to 90 %", cut (component.getSize() * 9 / 10), Expect::previous },
        { "component short of its last byte", cut (component.getSize() - 1), Expect::previous },
        { "host blob cut in half", juce::MemoryBlock (marked.getData(), marked.getSize() / 2), Expect::previous },
        { "bytes flipped", withComponentState (marked, flipped), Expect::previous },
        { "random bytes", withComponentState (marked, random), Expect::previous },
        { "a valid tree of the wrong type", withComponentState (marked, treeBytes (wrongType)), Expect::previous },
        { "a session without the instrument's items", withComponentState (marked, treeBytes (foreignSession)), Expect::defaults },
    };

    const int channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (! extraStateOf (sessionOf (saveState())).isEquivalentTo (markedExtra))
            ASSERT_TRUE (restoreMarked());

        instance->setStateInformation (c.blob.getData(), (int) c.blob.getSize());

        if (c.expect == Expect::defaults)
        {
            const auto isDefault = [&]
            {
                const auto session = sessionOf (saveState());
                return (int) session.getChildWithName ("Combo3").getProperty ("sampler", -2) == 3
                    && (int) session.getChildWithName ("fadeSeq2").getProperty ("numNotes", -1) == 0;
            };
            EXPECT_TRUE (tamberlo::test::pumpUntil (isDefault, tamberlo::test::slowWorkLimitMs));
            const auto session = sessionOf (saveState());
            const auto deck = session.getChildWithName ("turntableManager").getChildWithName ("Turntable0");
            EXPECT_NEAR ((double) deck.getChildWithName ("Friction").getProperty ("value"), 0.505, 1.0e-4);
            EXPECT_NEAR ((double) deck.getChildWithName ("syncTrigger").getProperty ("value"), 1.0, 1.0e-6);
            for (int i = 0; i < 10; ++i)
            {
                const auto combo = session.getChildWithName ("Combo" + juce::String (i));
                EXPECT_EQ ((int) combo.getProperty ("cue"), i % 5) << i;
                EXPECT_TRUE ((bool) combo.getProperty ("play_fade")) << i;
                EXPECT_FALSE ((bool) combo.getProperty ("lock_ratio")) << i;
            }
        }
        else
        {
            // Until the marked load shows finished: a blob wrongly taken up never lets it, and
            // the previous state the plug-in puts back after a refused blob ends there.
            const auto extra = settledMarkedExtra();
            EXPECT_TRUE (extra.isEquivalentTo (markedExtra)) << treeDifference (extra, markedExtra);
            const auto component = componentStateOf (saveState());
            const auto root = juce::ValueTree::readFromData (component.getData(), component.getSize());
            EXPECT_NE (root.getProperty ("name").toString(), "Foreign") << "a foreign tree's meta is not taken";
        }

        bool healthy = true;
        for (int block = 0; block < 8; ++block)
        {
            buffer.clear();
            instance->processBlock (buffer, midi);
            for (int ch = 0; ch < instance->getTotalNumOutputChannels(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    healthy = healthy && isHealthy (buffer.getSample (ch, i));
        }
        EXPECT_TRUE (healthy);
    }
}

TEST_F (PluginConformanceTest, TypedValuesReachTheHostAsProportions)
{
    const auto params = instrumentParameters (*instance);
    ASSERT_EQ (params.size(), instrumentParameterCount);

    // "Scratch" is linear over -16..16, "Gain" skewed over -80..0, "Strength Adjust" over 50..200.
    struct Case
    {
        int index;
        const char* text;
        float expectedReal;
    };
    const Case cases[] = {
        { 0, "-10.21", -10.21f },
        { 1, "-12", -12.0f },
        { 14, "150", 150.0f },
        { 0, "99", 16.0f },
        { 1, "-400", -80.0f },
    };
    for (const auto& c : cases)
    {
        auto* param = params[c.index];
        SCOPED_TRACE (param->getName (100) + " <- " + c.text);
        const auto proportion = param->getValueForText (c.text);
        EXPECT_GE (proportion, 0.0f);
        EXPECT_LE (proportion, 1.0f);

        param->setValueNotifyingHost (proportion);
        tamberlo::test::pumpMessages (20);
        EXPECT_NEAR (param->getText (param->getValue(), 100).getFloatValue(), c.expectedReal, 0.011f);
    }
}

TEST_F (PluginConformanceTest, TheInputIsNeverHeardAfterAPrepare)
{
    // The inputs ("Vinyl L/R") carry the decks' control signal, which the listener must never
    // hear: not while the first blocks after a prepare fade in, nor at any later point.
    struct Case
    {
        double rate;
        int blockSize;
    };
    // The same settings twice: a host prepares again before it plays again.
    const Case cases[] = { { 44100.0, 512 }, { 44100.0, 512 }, { 48000.0, 256 }, { 96000.0, 1024 }, { 44100.0, 64 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.blockSize) + " samples");
        instance->releaseResources();
        instance->setRateAndBufferSizeDetails (c.rate, c.blockSize);
        instance->prepareToPlay (c.rate, c.blockSize);

        const int channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        ASSERT_GE (instance->getTotalNumInputChannels(), 2);
        juce::AudioBuffer<float> buffer (channels, c.blockSize);
        juce::MidiBuffer midi;

        float peak = 0.0f;
        int sample = 0;
        const int total = (int) (c.rate * 0.2);
        while (sample < total)
        {
            buffer.clear();
            for (int i = 0; i < c.blockSize; ++i)
            {
                const auto tone = 0.5f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) (sample + i) / (float) c.rate);
                buffer.setSample (0, i, tone);
                buffer.setSample (1, i, tone);
            }
            instance->processBlock (buffer, midi);
            for (int ch = 0; ch < instance->getTotalNumOutputChannels(); ++ch)
                peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, c.blockSize));
            sample += c.blockSize;
        }
        EXPECT_LT (peak, 1.0e-4f);
    }
}

namespace
{
constexpr float rackClipLevel = 0.25f;
constexpr int rackBlockSize = 512;

// A long constant clip: wherever the deck moves the record, the player gives this level.
juce::File writeConstantClip()
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("constant", ".wav");
    juce::AudioBuffer<float> clip (2, 10 * 44100);
    for (int ch = 0; ch < clip.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (clip.getWritePointer (ch), rackClipLevel, clip.getNumSamples());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 24, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (clip, 0, clip.getNumSamples()))
        return {};
    return file;
}

// Every player holds the clip in Sample mode (a Loop-mode player waits for the host's transport,
// which these tests leave stopped) and no combo mutes the players when its run ends.
juce::ValueTree withClipInEveryPlayer (juce::ValueTree session, const juce::File& clip)
{
    for (int i = 0; i < 5; ++i)
        session.getOrCreateChildWithName ("Sampler" + juce::String (i), nullptr)
            .getOrCreateChildWithName ("SamplePlayer", nullptr)
            .getOrCreateChildWithName ("samplePlayer", nullptr)
            .setProperty ("path", clip.getFullPathName(), nullptr)
            .setProperty ("playMode", SamplePlayer::sampleMode, nullptr);
    for (int i = 0; i < 10; ++i)
        session.getOrCreateChildWithName ("Combo" + juce::String (i), nullptr).setProperty ("muteOnEnd", false, nullptr);
    return session;
}

// A copy of the session whose master rack is the chain given in place of its own; no rack for
// an invalid chain.
juce::ValueTree withChain (const juce::ValueTree& session, const juce::ValueTree& chain)
{
    auto result = session.createCopy();
    result.removeChild (result.getChildWithName ("effectsChain"), nullptr);
    if (chain.isValid())
        result.appendChild (chain.createCopy(), nullptr);
    return result;
}

// The saved form of a chain whose first slot holds the built-in effect of that id, set up by
// the caller, written by the chain itself; an effect missing from the built-in list is
// described under the name given.
juce::ValueTree savedChainWith (int typeId, const std::function<void (InternalPlugin&)>& setUp, const char* unlistedName = nullptr)
{
    EffectsHost chain;
    chain.prepare (44100.0, rackBlockSize);
    const BuiltInEffectList::Entry unlisted { typeId, unlistedName };
    const auto* entry = unlistedName != nullptr ? &unlisted : BuiltInEffectList::findEntry (typeId);
    chain.getSlot (0)->setDescription (BuiltInEffectList::createDescription (*entry), true);
    if (! pumpUntil ([&] { return chain.getSlotProcessor (0) != nullptr; }))
        return {};

    setUp (*chain.getSlotProcessor (0));
    juce::ValueTree owner ("owner");
    chain.saveChain (owner);
    return owner.getChildWithName ("effectsChain").createCopy();
}

// The built-in Gain at the given level.
juce::ValueTree savedGainChain (float db)
{
    return savedChainWith (GainProcessor::typeId, [db] (InternalPlugin& effect)
                           { dynamic_cast<GainProcessor&> (effect).getGainParam().setRealValue (db); });
}

// A pad's run scratches the first combo's flat curve: the record stands still, and silent,
// for a bar (2 s at the 120 bpm of a host that gives no tempo); then the motor takes it up to
// speed within a quarter of a second.
constexpr int padRunBlocks = (2 * 44100 + 44100 / 4) / rackBlockSize + 1;

// Presses "Sampler 1" (the host's parameter 16) and returns the output level once the player
// has played for a while after the pad's run. A press while the instrument is busy loading is
// ignored: 0.
float playerLevel (juce::AudioPluginInstance& plugin)
{
    const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, rackBlockSize);
    juce::MidiBuffer midi;
    const auto run = [&] (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            plugin.processBlock (buffer, midi);
        }
    };

    auto* samplerButton = plugin.getParameters()[16];
    run (4);
    samplerButton->setValueNotifyingHost (1.0f);
    run (2);
    samplerButton->setValueNotifyingHost (0.0f);
    run (padRunBlocks);
    return buffer.getRMSLevel (0, 0, rackBlockSize);
}

juce::ValueTree sessionOfPlugin (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return sessionOf (block);
}

// Slot loads and fades settle over a few runs: the level once two runs in a row agree.
float settleLevel (juce::AudioPluginInstance& plugin)
{
    float level = playerLevel (plugin);
    pumpUntil ([&]
               {
                   const float previous = level;
                   level = playerLevel (plugin);
                   return level == previous
                          || (level > 0.0f && previous > 0.0f && std::abs (juce::Decibels::gainToDecibels (level / previous)) < 0.01f);
               },
               slowWorkLimitMs);
    return level;
}

// The player's level once the plug-in has taken the session (in the original's envelope) and
// its slots have loaded and settled.
float settledLevelWith (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& original, const juce::ValueTree& session)
{
    const auto blob = withSession (original, session);
    plugin.setStateInformation (blob.getData(), (int) blob.getSize());
    pumpUntil ([&] { return unsetCueWasSpread (sessionOfPlugin (plugin)); }, slowWorkLimitMs);
    float level = 0.0f;
    pumpUntil ([&] { return (level = playerLevel (plugin)) > 0.0f; }, slowWorkLimitMs);
    return settleLevel (plugin);
}

// The level once the rack's level has left the level without it: a slot loads its effect on
// the message thread after the session and passes the clip by, dry, until then.
float levelOnceTheRackActs (juce::AudioPluginInstance& plugin, float withoutRack)
{
    if (withoutRack > 0.0f)
        pumpUntil ([&] { return std::abs (juce::Decibels::gainToDecibels (playerLevel (plugin) / withoutRack)) > 0.5f; }, slowWorkLimitMs);
    return settleLevel (plugin);
}

struct RackLevels
{
    float withoutRack = 0.0f, withRack = 0.0f;
};

// The player's level playing the constant clip without a rack, then with the chain as the
// master's rack; the plug-in keeps the session with the rack.
RackLevels measureRack (juce::AudioPluginInstance& plugin, const juce::ValueTree& chain)
{
    RackLevels levels;
    const auto clip = writeConstantClip();
    if (! clip.existsAsFile())
        return levels;

    juce::MemoryBlock original;
    plugin.getStateInformation (original);
    const auto session = withUnsetCue (withClipInEveryPlayer (sessionOf (original), clip));
    const auto withoutRack = withChain (session, {});
    const auto withRack = withChain (session, chain);

    levels.withoutRack = settledLevelWith (plugin, original, withoutRack);
    settledLevelWith (plugin, original, withRack);
    levels.withRack = levelOnceTheRackActs (plugin, levels.withoutRack);
    clip.deleteFile();
    return levels;
}
} // namespace

// Effects in the master's slots are part of the host's project: a Gain slot at -12 dB is in
// the state the host saves, comes back in a fresh instance and still takes the output down.
TEST_F (PluginConformanceTest, MasterRackSurvivesTheHostsProjectAndStillActs)
{
    instance->prepareToPlay (44100.0, rackBlockSize);
    const auto clip = writeConstantClip();
    ASSERT_TRUE (clip.existsAsFile());
    const auto gainChain = savedGainChain (-12.0f);
    ASSERT_TRUE (gainChain.isValid());

    const auto original = saveState();
    const auto withRack = withChain (withUnsetCue (withClipInEveryPlayer (sessionOf (original), clip)), gainChain);
    const auto rackBlob = withSession (original, withRack);
    instance->setStateInformation (rackBlob.getData(), (int) rackBlob.getSize());
    ASSERT_TRUE (pumpUntil ([&] { return unsetCueWasSpread (sessionOf (saveState())); }, tamberlo::test::slowWorkLimitMs));

    // What the host keeps for its project, once the slot has loaded its effect.
    const auto slotOf = [] (const juce::MemoryBlock& state) { return sessionOf (state).getChildWithName ("effectsChain").getChildWithName ("effect0"); };
    pumpUntil ([&] { return slotOf (saveState()).getProperty ("pluginName").toString().startsWith ("custom-Gain-"); }, slowWorkLimitMs);
    const auto project = saveState();
    const auto savedSlot = slotOf (project);
    EXPECT_TRUE (savedSlot.getProperty ("pluginName").toString().startsWith ("custom-Gain-"));
    instance.reset();

    const auto reopen = [&] (const juce::MemoryBlock& state)
    {
        juce::String error;
        auto plugin = format.createInstanceFromDescription (description, 44100.0, rackBlockSize, error);
        if (plugin != nullptr)
        {
            plugin->prepareToPlay (44100.0, rackBlockSize);
            plugin->setStateInformation (state.getData(), (int) state.getSize());
        }
        return plugin;
    };

    // The same project without the rack gives the level that the Gain slot is measured against.
    auto reference = reopen (withSession (project, withChain (sessionOf (project), {})));
    ASSERT_NE (reference, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return playerLevel (*reference) > 0.5f * rackClipLevel; }, tamberlo::test::slowWorkLimitMs))
        << "the player gives no level to measure";
    const float referenceLevel = playerLevel (*reference);
    reference.reset();

    // The project as the host saved it. Its slot loads on the message thread after the
    // session, and the slot's fades then settle.
    auto reopened = reopen (project);
    ASSERT_NE (reopened, nullptr);
    const auto dbBelowReference = [&] { return juce::Decibels::gainToDecibels (playerLevel (*reopened) / referenceLevel); };
    pumpUntil ([&] { return std::abs (dbBelowReference() + 12.0f) < 0.1f; }, tamberlo::test::slowWorkLimitMs);
    EXPECT_NEAR (dbBelowReference(), -12.0f, 0.1f) << "the project holds the slot's gain at "
                                                   << savedSlot.getChildWithName ("Gain").getChildWithName ("Gain").getProperty ("value").toString() << " dB";

    reopened.reset();
    clip.deleteFile();
}

// Hosts open a project by restoring it and activating straight away, others activate first;
// the first activation's default preset must never take the project's place, whatever the
// order and the time between.
TEST_F (PluginConformanceTest, ProjectSurvivesEveryOrderOfRestoreAndActivation)
{
    instance->prepareToPlay (44100.0, rackBlockSize);
    const auto clip = writeConstantClip();
    ASSERT_TRUE (clip.existsAsFile());
    const auto gainChain = savedGainChain (-12.0f);
    ASSERT_TRUE (gainChain.isValid());

    const auto original = saveState();
    const auto session = withClipInEveryPlayer (sessionOf (original), clip);
    const auto bare = withSession (original, withChain (session, {}));
    const auto project = withSession (original, withChain (session, gainChain));
    instance.reset();

    const auto fresh = [&]
    {
        juce::String error;
        return format.createInstanceFromDescription (description, 44100.0, rackBlockSize, error);
    };
    const auto restore = [] (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
    { plugin.setStateInformation (state.getData(), (int) state.getSize()); };

    float referenceLevel = 0.0f;
    {
        auto reference = fresh();
        ASSERT_NE (reference, nullptr);
        reference->prepareToPlay (44100.0, rackBlockSize);
        restore (*reference, bare);
        ASSERT_TRUE (pumpUntil ([&] { return playerLevel (*reference) > 0.5f * rackClipLevel; }, tamberlo::test::slowWorkLimitMs))
            << "the player gives no level to measure";
        referenceLevel = settleLevel (*reference);
    }

    enum class Steps
    {
        restoreThenPrepare,
        prepareThenRestore,
        restorePrepareReleasePrepare
    };
    struct Order
    {
        const char* name;
        Steps steps;
        int gapMs; // the message loop's run between the host's two calls; 0: none at all
    };
    const Order orders[] = {
        { "restore, prepare at once", Steps::restoreThenPrepare, 0 },
        { "restore, prepare after 10 ms", Steps::restoreThenPrepare, 10 },
        { "restore, prepare after 50 ms", Steps::restoreThenPrepare, 50 },
        { "prepare, restore at once", Steps::prepareThenRestore, 0 },
        { "prepare, restore after 50 ms", Steps::prepareThenRestore, 50 },
        { "restore, prepare, release, prepare at once", Steps::restorePrepareReleasePrepare, 0 },
        { "restore, prepare, release, prepare after 50 ms", Steps::restorePrepareReleasePrepare, 50 },
    };

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.name);
        auto plugin = fresh();
        ASSERT_NE (plugin, nullptr);
        const auto gap = [&]
        {
            if (order.gapMs > 0)
                pumpMessages (order.gapMs);
        };
        const auto prepare = [&] { plugin->prepareToPlay (44100.0, rackBlockSize); };
        switch (order.steps)
        {
            case Steps::restoreThenPrepare:
                restore (*plugin, project);
                gap();
                prepare();
                break;
            case Steps::prepareThenRestore:
                prepare();
                gap();
                restore (*plugin, project);
                break;
            case Steps::restorePrepareReleasePrepare:
                restore (*plugin, project);
                prepare();
                gap();
                plugin->releaseResources();
                gap();
                prepare();
                break;
        }

        const auto dbBelowReference = [&] { return juce::Decibels::gainToDecibels (playerLevel (*plugin) / referenceLevel); };
        pumpUntil ([&] { return std::abs (dbBelowReference() + 12.0f) < 0.1f; }, tamberlo::test::slowWorkLimitMs);
        EXPECT_NEAR (dbBelowReference(), -12.0f, 0.1f);

        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        const auto session = sessionOf (saved);
        const auto slot = session.getChildWithName ("effectsChain").getChildWithName ("effect0");
        EXPECT_TRUE (slot.getProperty ("pluginName").toString().startsWith ("custom-Gain-")) << slot.toXmlString();
        EXPECT_NEAR ((double) slot.getChildWithName ("Gain").getChildWithName ("Gain").getProperty ("value", 0.0), -12.0, 1.0e-3);
        EXPECT_EQ (playerCues (session).getProperty ("path").toString(), clip.getFullPathName());
    }
    clip.deleteFile();
}

// The filter effect in the hosted plug-in's rack: as a 2 kHz high-pass, restored with the
// host's project, it takes the constant clip's level away.
TEST_F (PluginConformanceTest, FilterEffectInTheHostedRackFilters)
{
    instance->prepareToPlay (44100.0, rackBlockSize);
    const auto filterChain = savedChainWith (FlowFilterProcessor::typeId, [] (InternalPlugin& effect)
                                             {
                                                 auto& flow = dynamic_cast<FlowFilterProcessor&> (effect);
                                                 flow.setFilterMode (FilterMode::highPass);
                                                 flow.getParamIfExists (2)->setRealValue (2000.0f);
                                             });
    ASSERT_TRUE (filterChain.isValid());

    const auto levels = measureRack (*instance, filterChain);
    ASSERT_GT (levels.withoutRack, 0.5f * rackClipLevel) << "the player gives no level to measure";
    EXPECT_LT (levels.withRack, 0.01f * levels.withoutRack);
    const auto slot = sessionOf (saveState()).getChildWithName ("effectsChain").getChildWithName ("effect0");
    EXPECT_TRUE (slot.getProperty ("pluginName").toString().containsIgnoreCase ("flowfilter"));
}

// The glitch in the hosted plug-in's rack with its dry node at -80 dB: with the host's
// transport stopped it has nothing to repeat, so the restored slot silences the clip, and the
// project the host saves keeps the glitch's own values at their indexes.
TEST_F (PluginConformanceTest, GlitchInTheHostedRackKeepsItsDryLevel)
{
    instance->prepareToPlay (44100.0, rackBlockSize);
    const auto glitchChain = savedChainWith (GlitchProcessor::typeId, [] (InternalPlugin& effect)
                                             {
                                                 effect.getParamIfExists (1)->setRealValue (-80.0f);
                                                 effect.getParamIfExists (2)->setRealValue (-6.0f);
                                             });
    ASSERT_TRUE (glitchChain.isValid());

    const auto levels = measureRack (*instance, glitchChain);
    ASSERT_GT (levels.withoutRack, 0.5f * rackClipLevel) << "the player gives no level to measure";
    EXPECT_LT (levels.withRack, 0.01f * levels.withoutRack);

    const auto glitch = sessionOf (saveState()).getChildWithName ("effectsChain").getChildWithName ("effect0").getChildWithName ("GlitchMachine");
    ASSERT_TRUE (glitch.isValid());
    EXPECT_NEAR ((float) glitch.getChildWithName ("Dry").getProperty ("value"), -80.0f, 1.0e-3f);
    EXPECT_NEAR ((float) glitch.getChildWithName ("Wet").getProperty ("value"), -6.0f, 1.0e-3f);
    EXPECT_NEAR ((float) glitch.getChildWithName ("intPlugEnabled").getProperty ("value"), 1.0f, 1.0e-3f);
}

// The impulse-response echo in the hosted plug-in's rack, restored with the host's project:
// its slot holds it again and the player is heard through it.
TEST_F (PluginConformanceTest, ImpulseEchoRunsInTheHostedRack)
{
    instance->prepareToPlay (44100.0, rackBlockSize);
    const auto clip = writeConstantClip();
    ASSERT_TRUE (clip.existsAsFile());
    const auto echoChain = savedChainWith (
        HollowmarkProcessor::typeId, [] (InternalPlugin& effect)
        { effect.getParamIfExists (HollowmarkProcessor::preDelayIndex)->setRealValue (20.0f); },
        "Hollowmark");
    ASSERT_TRUE (echoChain.isValid());

    const auto original = saveState();
    const auto session = withChain (withUnsetCue (withClipInEveryPlayer (sessionOf (original), clip)), echoChain);

    const float level = settledLevelWith (*instance, original, session);
    EXPECT_TRUE (std::isfinite (level));
    EXPECT_GT (level, 0.01f * rackClipLevel) << "the echo passes nothing";
    const auto slot = sessionOf (saveState()).getChildWithName ("effectsChain").getChildWithName ("effect0");
    EXPECT_TRUE (slot.getProperty ("pluginName").toString().containsIgnoreCase ("hollowmark"));
    EXPECT_NEAR ((float) slot.getChildWithName ("Hollowmark").getChildWithName ("PreDelay").getProperty ("value"), 20.0f, 0.01f);
    clip.deleteFile();
}

namespace
{
// The levels of measureRack once a second measurement agrees with the first: a slot whose
// effect is still loading passes the clip by, dry.
RackLevels steadyRackLevels (juce::AudioPluginInstance& plugin, const juce::ValueTree& chain)
{
    auto levels = measureRack (plugin, chain);
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        const auto again = measureRack (plugin, chain);
        const bool agree = again.withRack > 0.0f && levels.withRack > 0.0f
                           && std::abs (juce::Decibels::gainToDecibels (again.withRack / levels.withRack)) < 0.01f;
        levels = again;
        if (agree)
            break;
    }
    return levels;
}
} // namespace

// The echo's "Out" restored with the host's project acts once on what the hosted rack's echo
// gives: -12 dB against the same echo at 0 dB.
TEST_F (PluginConformanceTest, ImpulseEchoOutSetsItsLevelInTheHostedRack)
{
    instance->prepareToPlay (44100.0, rackBlockSize);
    const auto levelsWithOut = [this] (float db)
    {
        const auto chain = savedChainWith (
            HollowmarkProcessor::typeId, [db] (InternalPlugin& effect)
            {
                effect.getParamIfExists (HollowmarkProcessor::mixIndex)->setRealValue (100.0f);
                effect.getParamIfExists (HollowmarkProcessor::outIndex)->setRealValue (db);
            },
            "Hollowmark");
        return chain.isValid() ? steadyRackLevels (*instance, chain) : RackLevels {};
    };

    const auto unity = levelsWithOut (0.0f);
    const auto lowered = levelsWithOut (-12.0f);
    ASSERT_GT (unity.withoutRack, 0.5f * rackClipLevel) << "the player gives no level to measure";
    ASSERT_GT (unity.withRack, 0.01f * rackClipLevel) << "the echo passes nothing";
    EXPECT_GT (std::abs (juce::Decibels::gainToDecibels (unity.withRack / unity.withoutRack)), 0.5f) << "the clip passes the echo by";
    EXPECT_NEAR (juce::Decibels::gainToDecibels (lowered.withRack / unity.withRack), -12.0f, 0.1f);

    const auto slot = sessionOf (saveState()).getChildWithName ("effectsChain").getChildWithName ("effect0");
    EXPECT_NEAR ((float) slot.getChildWithName ("Hollowmark").getChildWithName ("outNode").getChildWithName ("Volume").getProperty ("value"), -12.0f, 0.01f);
}

// ---- Allocations in the hosted plug-in's block ----------------------------------------------
// This program links the allocation counter: its allocation functions replace the process's, so
// the loaded plug-in's wrapper and processor allocate through them as well.

TEST_F (PluginConformanceTest, ProcessBlockAllocatesNothingAtEveryRateAndBlockSize)
{
    // The plug-in binds operator new where the host process finds it first: the counter's.
    ASSERT_EQ (dlsym (RTLD_DEFAULT, "_Znwm"), reinterpret_cast<void*> (static_cast<void* (*) (std::size_t)> (&::operator new)));

    const auto channelsOf = [this] { return juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()); };

    // JUCE's host side grows its bus pointer lists and its event list on the first block it
    // ever sends and keeps them; one block with two events leaves only the plug-in to count.
    {
        instance->prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> buffer (channelsOf(), 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 100);
        buffer.clear();
        instance->processBlock (buffer, midi);
    }

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 64; blockSize <= 1024; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            instance->releaseResources();
            instance->setRateAndBufferSizeDetails (rate, blockSize);
            instance->prepareToPlay (rate, blockSize);

            juce::AudioBuffer<float> buffer (channelsOf(), blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);

            std::size_t allocations = 0;
            for (int block = 0; block < 16; ++block)
            {
                buffer.clear();
                midi.clear();
                if (block == 2)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), blockSize / 4);
                if (block == 9)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60), blockSize / 2);

                tamberlo::test::ScopedAllocationCounter counter;
                instance->processBlock (buffer, midi);
                allocations += counter.getCount();
            }
            EXPECT_EQ (allocations, 0u);
        }
    }
    instance->releaseResources();
}
