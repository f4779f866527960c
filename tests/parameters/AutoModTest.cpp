/*
 * Exercises modulators from the output block they write to the parameters they are linked to,
 * along with their display values, link edits and saved state. The link cases use modulators with
 * a constant output, so each expected sum is a plain product of depth and value. Control runs in
 * two steps: a modulator is first processed into its state, then applyLinks reads the states and
 * adds to the linked parameters. States are matched to modulators by index, so syncStates has to
 * run before either step. The last case repeats these steps on a second thread while links are
 * added, removed and changed.
 */
#include "parameters/AutoMod.h"
#include "parameters/MetaMod.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Writes a fixed value into its state's block.
class ConstantMod : public AutoMod
{
public:
    explicit ConstantMod (float v, int kindToUse = AutoMod::lfo) : value (v) { kind = kindToUse; }

    void process (ModState* state) override
    {
        // The block must reach numSamples before the fill, which would otherwise write past a
        // shorter output. Values beyond numSamples stay from earlier, longer blocks.
        state->ensureOutputLength (state->numSamples);
        std::fill (state->output.begin(), state->output.begin() + state->numSamples, value);
        // The display test relies on this call: it queues a value only when the state is
        // registered and marked as a display source.
        pushDisplayValue (state);
    }

    float value;
};

// A modulator list with its states, as a processor keeps them.
struct ModList
{
    // The array takes a reference, so the returned raw pointer stays usable while the modulator is
    // in the list. Syncing after each addition gives run a state at the same index.
    AutoMod* add (AutoMod* mod)
    {
        mods.add (mod);
        AutoMod::syncStates (states, mods);
        return mod;
    }

    // Every modulator is processed before the links are applied, because applyLinks reads finished
    // blocks. Each state's numSamples is set first, since process takes its length from there.
    // With onlyTarget set, links to other parameters add nothing.
    void run (int numSamples, bool perSample = true, const ParameterValueObject* onlyTarget = nullptr)
    {
        for (int i = 0; i < mods.size(); ++i)
        {
            states[i]->numSamples = numSamples;
            mods[i]->process (states.getObjectPointer (i));
        }
        AutoMod::applyLinks (mods, states, nullptr, numSamples, true, perSample, onlyTarget);
    }

    juce::ReferenceCountedArray<AutoMod> mods;
    juce::ReferenceCountedArray<AutoMod::ModState> states;
};

// The owner array deletes the parameter, so the returned pointer dies with its entry. The flag is
// set for tests that need the per-sample modulation buffer.
MidiParam* makeParam (juce::OwnedArray<MidiParam>& owner, bool flagged = false)
{
    auto* p = owner.add (new MidiParam ("P" + juce::String (owner.size()), juce::NormalisableRange<float> (0.0f, 1.0f)));
    p->modulationOffsetEnabled = flagged;
    return p;
}
} // namespace

// Kind 0 and the out-of-range kinds 9 and -1 share the fallback name. The loop leaves kind -1
// selected, so the user name is then seen to win over that fallback.
TEST (AutoMod, KindNamesAndUserNames)
{
    const std::pair<int, const char*> names[] = { { 0, "MOD" }, { 1, "LFO" }, { 2, "ENV" }, { 3, "ADSR" }, { 4, "SEQ" }, { 5, "META" }, { 6, "CURVE" }, { 7, "MIDI" }, { 8, "AUDIO RATE" }, { 9, "MOD" }, { -1, "MOD" } };
    AutoMod::Ptr mod (new AutoMod());
    for (const auto& [kind, name] : names)
    {
        mod->setModType (kind);
        EXPECT_EQ (mod->getDisplayName(), name) << kind;
    }
    mod->name = "Wobble";
    EXPECT_EQ (mod->getDisplayName(), "Wobble");
}

TEST (AutoMod, NewModulatorHasItsTogglesAndShiftedColours)
{
    AutoMod::Ptr first (new AutoMod()), second (new AutoMod());
    EXPECT_FLOAT_EQ (first->syncParam.getRealValue(), 0.0f);
    EXPECT_FLOAT_EQ (first->rangeParam.getRealValue(), 1.0f);
    EXPECT_FLOAT_EQ (first->loopModeParam.getRealValue(), 1.0f);
    EXPECT_TRUE (first->rangeParam.getValueObject()->isInteger());
    EXPECT_FALSE (first->rangeParam.getValueObject()->getOnIcon().isEmpty());
    EXPECT_TRUE (first->isEnabled());
    EXPECT_EQ (first->getType(), AutoMod::none);
    // Each new modulator moves the hue on by 0.1, wrapping at 1: after 0.95 comes 0.05. This needs
    // the two to be constructed one directly after the other.
    EXPECT_NEAR (second->colour.getHue(), std::fmod (first->colour.getHue() + 0.1f, 1.0f), 0.01f);

    // The editor comes from the UI (its tests check it); the engine alone makes none.
    EXPECT_EQ (std::unique_ptr<juce::Component> (first->createEditor()), nullptr);

    MetaMod::Ptr meta (new MetaMod());
    EXPECT_EQ (meta->getType(), AutoMod::meta);
    EXPECT_EQ (meta->createEditor(), nullptr);
    EXPECT_TRUE (meta->getMetaParam().modulationOffsetEnabled.load());
    EXPECT_EQ (meta->getMetaParam().getUnits(), "%");
}

TEST (AutoMod, ApplyLinksAddsDepthTimesTheLastOutputAndTints)
{
    juce::OwnedArray<MidiParam> params;
    auto* a = makeParam (params);
    auto* b = makeParam (params);
    auto* gone = makeParam (params);
    // Taken from a but also compared with b, which works because new parameters start with the
    // same ring colour.
    const auto ringBefore = a->getRingColour();

    ModList list;
    auto* first = list.add (new ConstantMod (0.5f));
    auto* second = list.add (new ConstantMod (-1.0f));
    first->addLink (a, 0.8f);
    first->addLink (gone, 1.0f);
    first->addLink (b, 0.0f);
    second->addLink (a, 0.1f);
    // Deletes the parameter while a link still points to it. The run below has to pass over that
    // link without touching the freed object.
    params.removeObject (gone);

    list.run (32);

    // The first modulator gives 0.5 x 0.8 = 0.4 and the second -1 x 0.1 = -0.1, so the sum is 0.3.
    EXPECT_NEAR (a->getValueObject()->getBlockModulationSum(), 0.4f - 0.1f, 1e-6f);
    EXPECT_EQ (b->getValueObject()->getBlockModulationSum(), 0.0f);
    EXPECT_EQ (b->getRingColour(), ringBefore) << "depth 0 leaves the colour alone";
    EXPECT_NE (a->getRingColour(), ringBefore);

    // Restricted to one target, the others are left alone.
    a->getValueObject()->setBlockModulationSum (0.0f);
    // b now has two links from the same modulator, of depth 0 and 1, which together give 0.5 x (0
    // + 1) = 0.5.
    first->addLink (b, 1.0f);
    list.run (32, true, b->getValueObject().get());
    EXPECT_EQ (a->getValueObject()->getBlockModulationSum(), 0.0f);
    EXPECT_FLOAT_EQ (b->getValueObject()->getBlockModulationSum(), 0.5f);
}

TEST (AutoMod, ApplyLinksFallsBackToTheSecondStateList)
{
    juce::OwnedArray<MidiParam> params;
    auto* a = makeParam (params);
    juce::ReferenceCountedArray<AutoMod> mods;
    juce::ReferenceCountedArray<AutoMod::ModState> none, fallback;
    mods.add (new ConstantMod (0.25f));
    AutoMod::syncStates (fallback, mods);
    mods[0]->addLink (a, 1.0f);
    fallback[0]->numSamples = 16;
    mods[0]->process (fallback.getObjectPointer (0));

    AutoMod::applyLinks (mods, none, nullptr, 16, true, true);
    EXPECT_EQ (a->getValueObject()->getBlockModulationSum(), 0.0f) << "no state, no output";
    AutoMod::applyLinks (mods, none, &fallback, 16, true, true);
    EXPECT_FLOAT_EQ (a->getValueObject()->getBlockModulationSum(), 0.25f);
}

TEST (AutoMod, PerSampleAdditionStopsAtTheModulationBuffer)
{
    juce::OwnedArray<MidiParam> params;
    auto* flagged = makeParam (params, true);
    ModList list;
    list.add (new ConstantMod (1.0f))->addLink (flagged, 0.5f);

    // The block is 100 samples longer than the parameter's buffer, so both adding and clearing
    // have to stop at the buffer's end rather than at the block length.
    const int n = ParameterValueObject::modulationBufferSize + 100;
    list.run (n);
    const float* buffer = flagged->getValueObject()->getModulationBuffer();
    EXPECT_FLOAT_EQ (buffer[0], 0.5f);
    EXPECT_FLOAT_EQ (buffer[ParameterValueObject::modulationBufferSize - 1], 0.5f);

    AutoMod::clearPerSampleTargets (list.mods, n);
    EXPECT_EQ (buffer[0], 0.0f);
    EXPECT_EQ (buffer[ParameterValueObject::modulationBufferSize - 1], 0.0f);
}

TEST (AutoMod, CurrentValueIsTheEndOfTheLatestBlock)
{
    // The output never shrinks; after a shorter block the current value is that block's end.
    AutoMod::ModState::Ptr state (new AutoMod::ModState());
    EXPECT_EQ (state->getCurrentValue(), 0.0f);
    state->numSamples = 8;
    state->ensureOutputLength (8);
    std::fill (state->output.begin(), state->output.end(), 1.0f);
    state->numSamples = 4;
    // Only the first four of eight values change. The current value must come from index 3, which
    // holds 0.25, and not from index 7, which still holds 1.
    std::fill (state->output.begin(), state->output.begin() + 4, 0.25f);
    EXPECT_EQ (state->output.size(), 8u);
    EXPECT_FLOAT_EQ (state->getCurrentValue(), 0.25f);
}

TEST (AutoMod, MetaOutputsItsKnobOverTheWholeBlock)
{
    MetaMod::Ptr meta (new MetaMod());
    meta->getMetaParam().setRealValue (50.0f);
    AutoMod::ModState::Ptr state (new AutoMod::ModState());
    state->numSamples = 300;
    meta->process (state.get());
    ASSERT_GE (state->output.size(), 300u);
    // Equal minimum and maximum show that all 300 samples hold the knob's 50 % as 0.5.
    EXPECT_EQ (*std::min_element (state->output.begin(), state->output.begin() + 300), 0.5f);
    EXPECT_EQ (*std::max_element (state->output.begin(), state->output.begin() + 300), 0.5f);
}

TEST (AutoMod, SyncStatesMakesOneRegisteredStatePerModulator)
{
    juce::ReferenceCountedArray<AutoMod> mods;
    juce::ReferenceCountedArray<AutoMod::ModState> states;
    mods.add (new AutoMod());
    AutoMod::syncStates (states, mods);
    mods.add (new AutoMod());
    AutoMod::syncStates (states, mods);
    // A repeated sync with an unchanged list must not register a second state, which the counts of
    // 1 below confirm.
    AutoMod::syncStates (states, mods);

    ASSERT_EQ (states.size(), 2);
    EXPECT_EQ (mods[0]->getNumStates(), 1);
    EXPECT_EQ (mods[1]->getNumStates(), 1);

    mods.removeLast();
    AutoMod::syncStates (states, mods);
    EXPECT_EQ (states.size(), 1);
}

TEST (AutoMod, DisplayValuesNeedARegisteredDisplayState)
{
    ConstantMod::Ptr mod (new ConstantMod (0.75f));
    AutoMod::ModState::Ptr loose (new AutoMod::ModState()), registered (new AutoMod::ModState());
    loose->numSamples = registered->numSamples = 8;

    mod->process (loose.get());
    EXPECT_EQ (mod->displayQueue.getNumReady(), 0) << "a modulator that feeds no list shows nothing";
    EXPECT_EQ (mod->getCurrentState(), nullptr);

    mod->addState (registered.get());
    registered->isDisplaySource = false;
    mod->process (registered.get());
    EXPECT_EQ (mod->displayQueue.getNumReady(), 0);

    registered->isDisplaySource = true;
    mod->process (registered.get());
    // The one block of 8 samples queues a single value, and the two earlier calls queued none.
    EXPECT_EQ (mod->displayQueue.getNumReady(), 1);
    EXPECT_EQ (mod->getCurrentState(), registered);

    mod->removeState (registered.get());
    EXPECT_EQ (mod->getCurrentState(), nullptr) << "a state that left is no longer shown";
}

TEST (AutoMod, DisplayHistoryKeepsTheNewestSeventyOldestFirst)
{
    AutoMod::Ptr mod (new AutoMod());
    const auto push = [&mod] (int from, int count)
    {
        for (int i = from; i < from + count; ++i)
            mod->displayQueue.writeValue ((float) i);
    };

    push (1, 2);
    auto history = mod->getDisplayHistory();
    EXPECT_EQ (mod->displayQueue.getNumReady(), 2) << "two waiting values are left for later";
    EXPECT_EQ (history.back(), 0.0f);

    mod->displayQueue.clear();
    // A full queue drops the new values 100 to 150 instead of overwriting old ones. Of the 99
    // kept, the newest 70 run from 99 - 70 + 1 = 30 to 99.
    push (1, 150); // the queue holds 99 of them: 1..99
    history = mod->getDisplayHistory();
    EXPECT_EQ (history.front(), 30.0f);
    EXPECT_EQ (history.back(), 99.0f);

    // Reads go on around the ring.
    push (100, 10);
    history = mod->getDisplayHistory();
    EXPECT_EQ (history.front(), 40.0f);
    EXPECT_EQ (history.back(), 109.0f);
    for (size_t i = 1; i < history.size(); ++i)
        EXPECT_EQ (history[i], history[i - 1] + 1.0f);
}

TEST (AutoMod, LinkEditsAndLoading)
{
    juce::OwnedArray<MidiParam> params;
    auto* a = makeParam (params);
    auto* b = makeParam (params);
    AutoMod::Ptr mod (new AutoMod());
    mod->addLink (a, 0.5f);
    mod->addLink (b, 0.5f);
    // A second link to the same target is kept as its own entry, so removing by target later
    // returns 2.
    mod->addLink (a, 0.25f);
    mod->setLinkDepth (1, 1.0f);
    // An index past the end changes nothing, and reading one gives a link without a target.
    mod->setLinkDepth (7, 1.0f);
    EXPECT_EQ (mod->getLink (1).depth, 1.0f);
    EXPECT_EQ (mod->getLink (9).target.get(), nullptr);

    EXPECT_EQ (mod->removeLinksIf ([a] (const ModLink& l) { return l.target.get() == a; }), 2);
    ASSERT_EQ (mod->getNumLinks(), 1);
    EXPECT_EQ (mod->getLink (0).target.get(), b);

    mod->removeLink (0);
    EXPECT_EQ (mod->getNumLinks(), 0);

    mod->addLink (a, 1.0f);
    mod->loadState (juce::ValueTree ("mod"));
    EXPECT_EQ (mod->getNumLinks(), 0) << "loading starts without links";
}

TEST (AutoModThreads, LinkReadersNeverSeeAnArrayBeingReplaced)
{
    juce::OwnedArray<MidiParam> params;
    // Flagged parameters make the audio thread write per-sample buffers as well while the links
    // change.
    for (int i = 0; i < 4; ++i)
        makeParam (params, true);

    ModList list;
    list.add (new ConstantMod (0.5f));
    auto* mod = list.mods[0].get();

    std::atomic<bool> stop { false };
    std::thread audio ([&]
                       {
                           while (! stop.load())
                               list.run (64);
                       });

    for (int round = 0; round < 2000; ++round)
    {
        // Links are added up to seven, then one is removed, so the count swings between six and
        // seven. The removed index is 0 to 2 and so always exists. Only this thread edits links,
        // so the count cannot change between the test and the edit.
        if (mod->getNumLinks() > 6)
            mod->removeLink (round % 3);
        else
            mod->addLink (params[round % 4], 0.1f * (float) (round % 5));
        if (round % 7 == 0 && mod->getNumLinks() > 0)
            mod->setLinkDepth (0, 0.3f);
    }

    stop = true;
    // The thread uses the list and parameters by reference, so it must end before they are
    // destroyed.
    audio.join();
    EXPECT_LE (mod->getNumLinks(), 7);
}
