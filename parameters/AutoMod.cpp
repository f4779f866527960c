/*
 * Carries modulator output to parameters and to the editors' displays. syncStates pairs each
 * modulator slot with a state, applyLinks adds the state outputs to the linked targets, and
 * pushDisplayValue passes a state's values on through atomics and a queue that getDisplayHistory
 * later drains. Link edits copy the current array, change the copy and swap it in with
 * replaceLinks, which waits until no LinkReader is left. linkEditLock keeps editors apart and
 * stateLock guards the registered and current states. clearPerSampleTargets has to run before a
 * per-sample applyLinks, because that one only adds.
 */
#include "parameters/AutoMod.h"

#include "parameters/ParameterHost.h"
#include "parameters/ProgramLook.h"

#include <mutex>
#include <thread>

namespace
{
constexpr int basePaletteColourId = 10020;
constexpr float linkTintScale = 0.4f;

// Raised by every constructor, so modulators get successively shifted hues.
std::atomic<int> modulatorsCreated { 0 };

// Can return null, so callers test the result and fall back or leave icons out.
ProgramLook* findLook()
{
    return ProgramLook::findDefault();
}

std::mutex editorMakerLock;
AutoMod::EditorMaker editorMaker;

juce::Colour basePaletteColour()
{
    if (auto* sheet = findLook())
        return sheet->getPaletteColour (basePaletteColourId);

    auto& laf = juce::LookAndFeel::getDefaultLookAndFeel();
    return laf.isColourSpecified (basePaletteColourId) ? laf.findColour (basePaletteColourId) : juce::Colours::orange;
}

// An axis with a plus sign: unipolar output.
juce::Path makeUnipolarIcon()
{
    // JUCE's y axis points down, so the line at y 20 is the bottom axis here, while the bipolar
    // icon draws it at mid-height, y 10. Both icons fill the same 16 by 20 area.
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (0.0f, 20.0f);
    p.lineTo (16.0f, 20.0f);
    p.startNewSubPath (6.0f, 8.0f);
    p.lineTo (14.0f, 8.0f);
    p.startNewSubPath (10.0f, 4.0f);
    p.lineTo (10.0f, 12.0f);
    return p;
}

// A centre axis with a plus sign above and a minus sign below: bipolar output.
juce::Path makeBipolarIcon()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (0.0f, 20.0f);
    p.startNewSubPath (0.0f, 10.0f);
    p.lineTo (16.0f, 10.0f);
    p.startNewSubPath (7.0f, 3.0f);
    p.lineTo (13.0f, 3.0f);
    p.startNewSubPath (10.0f, 0.0f);
    p.lineTo (10.0f, 6.0f);
    p.startNewSubPath (6.0f, 16.0f);
    p.lineTo (14.0f, 16.0f);
    return p;
}
} // namespace

//==============================================================================
AutoMod::ModState::ModState()
{
    // Only capacity is reserved: the size stays 0, so getCurrentValue returns 0 until the output
    // is grown.
    output.reserve ((size_t) reservedLength);
}

float AutoMod::ModState::getCurrentValue() const noexcept
{
    if (output.empty())
        return 0.0f;

    // The output never shrinks, so after a shorter block its end holds an older block's value.
    const auto size = (int) output.size();
    // With 512 stored values, a block of 128 reads index 127. A numSamples of 0 reads the very
    // end, 511, and one of 1024 is held to 511 as well.
    const auto last = numSamples > 0 ? juce::jmin (numSamples, size) - 1 : size - 1;
    return output[(size_t) last];
}

void AutoMod::ModState::ensureOutputLength (int n)
{
    // Lengths above reservedLength reallocate here, on whichever thread calls.
    if (n > (int) output.size())
        output.resize ((size_t) n, 0.0f);
}

//==============================================================================
AutoMod::LinkReader::LinkReader (const AutoMod& modulator) noexcept
    : owner (modulator)
{
    // The count must rise before the pointer is loaded. The other way round, a writer could swap
    // the array, find no readers and free it between the two steps. Both use the default
    // sequentially consistent order, which this handshake with replaceLinks relies on.
    owner.linkReaders.fetch_add (1);
    links = owner.liveLinks.load();
}

AutoMod::LinkReader::~LinkReader()
{
    // From here on a waiting writer may free the array, so no reference or iterator taken from
    // this reader may outlive it.
    owner.linkReaders.fetch_sub (1);
}

//==============================================================================
AutoMod::AutoMod()
{
    // The shared state installs the look-and-feel whose palette and icons are read below.
    sharedData = ParameterHost::acquire();

    // The first modulator gets 1 and a hue turned by a tenth of the circle. The tenth is back at
    // the base hue and the eleventh repeats the first.
    const auto count = ++modulatorsCreated;
    colour = basePaletteColour()
                 .withSaturation (0.9f)
                 .withAlpha (1.0f)
                 .withBrightness (0.9f)
                 .withRotatedHue ((float) (0.1 * (double) count));

    displayQueue.setCapacity (displayQueueSize);

    configureToggle (syncParam, 0.0f);
    configureToggle (rangeParam, 1.0f);
    configureToggle (loopModeParam, 1.0f);

    if (auto* sheet = findLook())
    {
        const auto sync = sheet->getIconPath (ProgramLook::syncIconIndex);
        syncParam.getValueObject()->setOffIcon (sync);
        syncParam.getValueObject()->setOnIcon (sync);
    }
    rangeParam.getValueObject()->setOffIcon (makeUnipolarIcon());
    rangeParam.getValueObject()->setOnIcon (makeBipolarIcon());
}

AutoMod::~AutoMod()
{
    // Weak references turn null before any other teardown, so nobody reaches a half-destroyed
    // modulator through one.
    masterReference.clear();
    clearLinks();
    boundParam = nullptr;
    delete liveLinks.exchange (nullptr);
}

// Turns a parameter into a switch: in a range of 0 to 1 with whole numbers only, 0 and 1 are the
// values left.
void AutoMod::configureToggle (MidiParam& param, float value)
{
    param.setRange (0.0f, 1.0f);
    param.setRanges (0.0f, 1.0f);
    param.getValueObject()->setCurrentRange (0.0f, 1.0f);
    // Beat type 6 is the value object's "whole numbers only" switch.
    param.getValueObject()->setBeatQuantisation (6);
    param.setDefault (value, true);
    param.setRealValue (value);
}

//==============================================================================
void AutoMod::trigger (ModState* state, bool hard)
{
    if (state != nullptr)
    {
        // A busy lock is not waited for: the state then stays as it was, but the retrigger below
        // still happens. States that were never registered with addState are ignored.
        const juce::ScopedTryLock stl (stateLock);
        if (stl.isLocked() && state != currentState.get() && states.contains (state))
            currentState = state;
    }

    retrigger (hard);
}

void AutoMod::retrigger (bool) {}
void AutoMod::process (ModState*) {}

void AutoMod::loadState (juce::ValueTree)
{
    clearLinks();
}

void AutoMod::saveState (juce::ValueTree) {}

juce::Component* AutoMod::createEditor()
{
    // The maker is copied under the lock and called outside it, so it may itself call
    // setEditorMaker without deadlocking on the non-recursive mutex.
    EditorMaker maker;
    {
        const std::lock_guard<std::mutex> sl (editorMakerLock);
        maker = editorMaker;
    }
    return maker ? maker (*this) : nullptr;
}

void AutoMod::setEditorMaker (EditorMaker maker)
{
    const std::lock_guard<std::mutex> sl (editorMakerLock);
    editorMaker = std::move (maker);
}

void AutoMod::processAudioRate (juce::AudioBuffer<float>&, double, double) {}

//==============================================================================
void AutoMod::setModType (int newKind)
{
    // The exchange returns the previous kind, so storing and comparing are one step and setting
    // the same kind again notifies nobody.
    if (kind.exchange (newKind) != newKind)
        sendChangeMessage();
}

juce::String AutoMod::getKindName (int kindToName)
{
    switch (kindToName)
    {
        case lfo: return "LFO";
        case envelopeFollower: return "ENV";
        case adsr: return "ADSR";
        case sequencer: return "SEQ";
        case meta: return "META";
        case curve: return "CURVE";
        case midi: return "MIDI";
        case audioRate: return "AUDIO RATE";
        default: return "MOD";
    }
}

juce::String AutoMod::getDisplayName() const
{
    return name.isNotEmpty() ? name : getKindName (getType());
}

juce::Path AutoMod::getIconPath() const
{
    // The kind is read once, so the range check and the table index use the same value even if
    // another thread changes it meanwhile.
    const auto k = getType();
    auto* sheet = findLook();
    if (sheet == nullptr || ! juce::isPositiveAndBelow (k, ProgramLook::numModulatorKinds))
        return {};
    return sheet->getIconPath (ProgramLook::modulatorKindIconIndexes[(size_t) k]);
}

//==============================================================================
void AutoMod::addState (ModState* state)
{
    if (state == nullptr)
        return;
    const juce::ScopedLock sl (stateLock);
    states.addIfNotAlreadyThere (state);
}

void AutoMod::removeState (ModState* state)
{
    const juce::ScopedLock sl (stateLock);
    // The current state is always one of the registered ones, so the audio thread, which
    // replaces it, never drops the last reference to a state.
    if (currentState.get() == state)
        currentState = nullptr;
    states.removeObject (state);
}

int AutoMod::getNumStates() const
{
    const juce::ScopedLock sl (stateLock);
    return states.size();
}

AutoMod::ModState::Ptr AutoMod::getCurrentState() const
{
    // Waits for the lock, unlike pushDisplayValue. The counted pointer keeps the state alive after
    // the lock is released.
    const juce::ScopedLock sl (stateLock);
    return currentState;
}

void AutoMod::pushDisplayValue (ModState* state)
{
    if (state == nullptr)
        return;

    const juce::ScopedTryLock stl (stateLock);
    // When any of these tests fails, the snapshot keeps its earlier values and nothing is queued
    // for this block.
    if (! stl.isLocked() || states.isEmpty() || ! state->isDisplaySource || ! states.contains (state))
        return;

    if (currentState.get() != state)
        currentState = state;

    // Relaxed stores are enough for independent display values. The release store of valid at the
    // end makes the first full set visible to a reader that acquires it; valid stays true
    // afterwards, so later reads may mix fields of neighbouring blocks.
    constexpr auto order = std::memory_order_relaxed;
    snapshot.output.store (state->getCurrentValue(), order);
    snapshot.phase.store (displayPhaseOf (*state), order);
    snapshot.stage.store (state->stage, order);
    snapshot.stageTime.store (state->stageTime, order);
    snapshot.inputLevel.store (state->inputLevel, order);
    // The raw phase goes out a second time as the follower's output, since displayPhaseOf may be
    // overridden to show something else.
    snapshot.followerOutput.store (state->phase, order);
    snapshot.followerInput.store (state->followerTarget, order);
    snapshot.valid.store (true, std::memory_order_release);

    // A full queue drops the new value and keeps the older ones.
    if (displayQueue.getFreeSpace() > 0)
        displayQueue.writeValue (state->getCurrentValue());
}

std::array<float, AutoMod::displayHistorySize> AutoMod::getDisplayHistory()
{
    const auto waiting = displayQueue.getNumReady();
    // One or two waiting values are left for a later call; the history moves on once at least
    // three have gathered.
    if (waiting > 2 && historyWriteIndex >= 0)
    {
        // Only the newest 70 can be shown: with 90 waiting, the oldest 20 are skipped.
        if (waiting > displayHistorySize)
            displayQueue.skip (waiting - displayHistorySize);

        const auto toRead = juce::jmin (waiting, displayHistorySize);
        // The history is a ring, so a read may wrap. With the write index at 60 and 25 values to
        // read, 10 go to slots 60 to 69 and 15 to slots 0 to 14, and the index becomes 15.
        const auto firstPart = juce::jmin (toRead, displayHistorySize - historyWriteIndex);
        auto read = displayQueue.readBlock (displayHistory.data() + historyWriteIndex, firstPart);
        // The wrapped part is read only after a complete first part; otherwise the ring would have
        // a gap.
        if (read == firstPart && toRead > firstPart)
            read += displayQueue.readBlock (displayHistory.data(), toRead - firstPart);

        historyWriteIndex = (historyWriteIndex + read) % displayHistorySize;
    }

    // The slot to be written next holds the oldest value, so copying starts there.
    std::array<float, displayHistorySize> ordered {};
    for (int i = 0; i < displayHistorySize; ++i)
        ordered[(size_t) i] = displayHistory[(size_t) ((historyWriteIndex + i) % displayHistorySize)];
    return ordered;
}

//==============================================================================
int AutoMod::getNumLinks() const
{
    // Takes no edit lock, so the count may be outdated as soon as it is returned.
    return LinkReader (*this).size();
}

ModLink AutoMod::getLink (int index) const
{
    // The edit lock is taken before the reader. In the opposite order a writer holding the lock
    // would wait for this reader while the reader waited for the lock.
    const juce::ScopedLock sl (linkEditLock);
    const LinkReader links (*this);
    return juce::isPositiveAndBelow (index, links.size()) ? links[index] : ModLink {};
}

juce::Array<ModLink> AutoMod::getLinks() const
{
    const juce::ScopedLock sl (linkEditLock);
    const LinkReader links (*this);
    juce::Array<ModLink> copy;
    for (const auto& link : links)
        copy.add (link);
    return copy;
}

void AutoMod::addLink (MidiParam* target, float depth)
{
    const juce::ScopedLock sl (linkEditLock);
    // getLinks takes linkEditLock again, which works because CriticalSection is re-entrant. Its
    // LinkReader is gone when it returns; one still alive here would make replaceLinks wait
    // forever.
    auto next = std::make_unique<juce::Array<ModLink>> (getLinks());
    // Duplicates are not merged: depths of 0.3 and 0.2 to one target add up to 0.5 in applyLinks.
    // A null target is accepted here and skipped there.
    next->add ({ target, depth });
    replaceLinks (std::move (next));
}

void AutoMod::setLinkDepth (int index, float depth)
{
    const juce::ScopedLock sl (linkEditLock);
    auto next = std::make_unique<juce::Array<ModLink>> (getLinks());
    if (! juce::isPositiveAndBelow (index, next->size()))
        return;
    // Only the private copy changes, so a reader sees either the old array or the new one, never a
    // partial edit.
    next->getReference (index).depth = depth;
    replaceLinks (std::move (next));
}

void AutoMod::removeLink (int index)
{
    const juce::ScopedLock sl (linkEditLock);
    auto next = std::make_unique<juce::Array<ModLink>> (getLinks());
    if (! juce::isPositiveAndBelow (index, next->size()))
        return;
    next->remove (index);
    replaceLinks (std::move (next));
}

void AutoMod::setLinks (const juce::Array<ModLink>& newLinks)
{
    const juce::ScopedLock sl (linkEditLock);
    replaceLinks (std::make_unique<juce::Array<ModLink>> (newLinks));
}

int AutoMod::removeLinksIf (const std::function<bool (const ModLink&)>& shouldRemove)
{
    const juce::ScopedLock sl (linkEditLock);
    auto next = std::make_unique<juce::Array<ModLink>> (getLinks());
    int removed = 0;
    // Walking backwards keeps the indexes still to be visited valid after a removal. The predicate
    // runs under linkEditLock, and a link edit made inside it would be overwritten by this copy if
    // anything is removed.
    for (int i = next->size(); --i >= 0;)
    {
        if (shouldRemove (next->getReference (i)))
        {
            next->remove (i);
            ++removed;
        }
    }

    // Without a removal the copy is discarded, which spares the swap and the wait for readers.
    if (removed > 0)
        replaceLinks (std::move (next));
    return removed;
}

void AutoMod::clearLinks()
{
    const juce::ScopedLock sl (linkEditLock);
    // Null stands for an empty list, which LinkReader reports as size 0.
    if (liveLinks.load() != nullptr)
        replaceLinks (nullptr);
}

void AutoMod::replaceLinks (std::unique_ptr<juce::Array<ModLink>> next)
{
    // The caller holds linkEditLock. The exchange comes first so that new readers get the new
    // array, and the old one is freed when this function returns, after the wait.
    std::unique_ptr<juce::Array<ModLink>> old (liveLinks.exchange (next.release()));

    // A reader that started before the exchange may still walk the old array.
    while (linkReaders.load() != 0)
        std::this_thread::yield();
}

//==============================================================================
bool AutoMod::takesPartInLinks() const noexcept
{
    const auto k = getType();
    return isEnabled() && k != none && k != audioRate;
}

void AutoMod::applyLinks (const juce::ReferenceCountedArray<AutoMod>& modulators,
                          const juce::ReferenceCountedArray<ModState>& modStates,
                          const juce::ReferenceCountedArray<ModState>* fallbackStates,
                          int numSamples, bool grow, bool perSample,
                          const ParameterValueObject* onlyTarget)
{
    for (int i = 0; i < modulators.size(); ++i)
    {
        auto* mod = modulators.getObjectPointerUnchecked (i);
        if (mod == nullptr || ! mod->takesPartInLinks())
            continue;

        // With 3 modulators and 2 states, the third takes fallback state 2, or is skipped when
        // there is none.
        auto* state = i < modStates.size() ? modStates.getObjectPointerUnchecked (i) : nullptr;
        if (state == nullptr && fallbackStates != nullptr && i < fallbackStates->size())
            state = fallbackStates->getObjectPointerUnchecked (i);
        if (state == nullptr)
            continue;

        if (grow)
            state->ensureOutputLength (numSamples);

        // Lives for this modulator's whole link walk, so an editor of these links waits at most
        // until the walk ends.
        const LinkReader links (*mod);
        for (const auto& link : links)
        {
            if (! link.isActive())
                continue;

            auto* param = link.target.get();
            if (param == nullptr)
                continue;

            const auto vo = param->getValueObject();
            if (vo == nullptr || (onlyTarget != nullptr && vo.get() != onlyTarget))
                continue;

            const auto d = link.depth;

            if (perSample && param->modulationOffsetEnabled.load (std::memory_order_relaxed))
            {
                // The addition below reads n values, so the output must be that long even without
                // grow. Added values are 0 and contribute nothing.
                state->ensureOutputLength (numSamples);
                // Samples beyond the target's modulation buffer get no per-sample modulation;
                // writing them would overrun it.
                const auto n = juce::jmin (numSamples, maxPerSampleLength);
                if (n > 0)
                    juce::FloatVectorOperations::addWithMultiply (vo->getModulationBuffer(), state->output.data(), d, n);
            }

            // Per-sample targets get this block value too. A depth of 0.5 and a current value of
            // 0.8 give 0.4, which joins the block sum.
            const auto v = d * state->getCurrentValue();
            // The sign is dropped, so -0.4 tints as strongly as 0.4: 16 percent of the way to the
            // modulator's colour. From 2.5 up the colour is reached fully. Successive links blend
            // onto each other's result, so their order affects the final tint.
            const auto tint = std::abs (v) * linkTintScale;
            if (tint > 0.0f)
                param->setRingColour (param->getRingColour().interpolatedWith (mod->colour, juce::jmin (1.0f, tint)));

            // The sum is only added to, never reset here, so contributions of several modulators,
            // links and calls accumulate.
            vo->setBlockModulationSum (vo->getBlockModulationSum() + v);
        }
    }
}

// Call it before the first per-sample applyLinks of a block; a call between two passes would wipe
// what the first one added. It ignores states, so a target is cleared even when its modulator has
// none.
void AutoMod::clearPerSampleTargets (const juce::ReferenceCountedArray<AutoMod>& modulators, int numSamples) noexcept
{
    const auto n = juce::jmin (numSamples, maxPerSampleLength);
    if (n <= 0)
        return;

    for (auto* mod : modulators)
    {
        if (mod == nullptr || ! mod->takesPartInLinks())
            continue;

        const LinkReader links (*mod);
        for (const auto& link : links)
        {
            auto* param = link.isActive() ? link.target.get() : nullptr;
            if (param == nullptr || ! param->modulationOffsetEnabled.load (std::memory_order_relaxed))
                continue;
            // A buffer shared by several links is cleared once per link, which does no harm
            // because nothing is added during this pass.
            if (const auto vo = param->getValueObject())
                juce::FloatVectorOperations::clear (vo->getModulationBuffer(), n);
        }
    }
}

void AutoMod::syncStates (juce::ReferenceCountedArray<ModState>& modStates,
                          const juce::ReferenceCountedArray<AutoMod>& modulators)
{
    // Only the lengths are compared. With 2 states and 4 modulators, new states go to indexes 2
    // and 3 and are registered with the modulators there; existing pairs stay untouched.
    while (modStates.size() < modulators.size())
    {
        ModState::Ptr state (new ModState());
        modStates.add (state);
        // The state was just appended, so the last index is also its modulator's. An empty slot
        // still gets a state, which keeps the indexes aligned.
        if (auto* mod = modulators.getObjectPointer (modStates.size() - 1))
            mod->addState (state.get());
    }

    // Surplus states leave from the end. This drops only the list's own reference: a modulator
    // that registered the state keeps it until removeState.
    while (modStates.size() > modulators.size())
        modStates.removeLast();
}
