/*
 * Runs one turntable deck: motor, friction, touch, jog, vinyl and scratch input become a speed per
 * sample, and the sample players linked to the deck are mixed through a gain per sample. process
 * first catches up on pending actions, then reads the controllers, renders the platter speed,
 * advances loop and measure phase, and renders the players last. Parameter changes meet in
 * handleParameter, which acts at once on the audio thread and otherwise leaves requests for the
 * next block. Notices go the other way through pollMessageThreadWork. prepare has to size the
 * buffers before the first block.
 */
#include "turntable/Turntable.h"

#include "core/shared/MySharedData.h"
#include "online/LibraryManager.h"
#include "parameters/HostParameter.h"
#include "sampler/SamplePlayer.h"
#include "turntable/TurntableEffectsHost.h"
#include "turntable/TurntableManager.h"
#include "turntable/TurntableMidiAdaptor.h"
#include "turntable/VinylAdaptor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int deckToggle = 1, deckMomentary = 2;
constexpr double platterRampSeconds = 0.005;
constexpr double speedFilterHz = 25.0;
constexpr double speedFilterQ = 0.3536;
constexpr int historyStep = 32;
// The block length the friction is given for: 11.6 ms, 512 samples at 44.1 kHz.
constexpr double frictionReferenceSeconds = 512.0 / 44100.0;
// Switched off, the platter runs down ten times slower than the friction would stop it.
constexpr float poweredDownShare = 0.1f;
// The friction approach covers a share of the remaining way per block and so would creep towards
// the motor speed; within this distance the target is set to it exactly.
constexpr float motorSnap = 0.001f;
constexpr float transportSpeed = 4.0f;
constexpr float motorBandLow = 0.95f, motorBandHigh = 1.05f;
constexpr int cutDisplayStep = 100;
constexpr float silenceDb = -100.0f;
// The display level of a strip value: -48 dB and below at 0, +3 dB at 1.
constexpr float stripFloorDb = -48.0f, stripSpanDb = 51.0f;

const juce::Colour deckSyncColour { 0xff00b4ff };
const juce::Colour deckTouchColour { 0xffff8c00 };
const juce::Colour deckTickColour { 0xff9acd32 };
const juce::Colour deckCueColour { 0xff00ff40 };
const juce::Colour deckSliceColour { 0xffffd700 };
const juce::Colour deckTransportColour { 0xffe0e0e0 };

MidiParam* makeDeckParam (juce::OwnedArray<MidiParam>& owner, const juce::String& name, float minimum, float maximum, float initial)
{
    auto* p = owner.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    if (minimum != 0.0f || maximum != 1.0f)
        p->setRange (minimum, maximum);
    // The value goes in after the range, since it is given in real units of that range.
    p->setRealValue (initial);
    return p;
}

MidiParam* makeDeckButton (juce::OwnedArray<MidiParam>& owner, const juce::String& name, int mode, juce::Colour colour)
{
    auto* p = makeDeckParam (owner, name, 0.0f, 1.0f, 0.0f);
    p->setDefault (0.0f, false);
    if (mode != 0)
        p->setButtonMode (mode);
    if (colour != juce::Colour())
        p->getValueObject()->setColour (colour, true);
    return p;
}

// Maps a linear level to 0..1 for the strip. A level of 1 is 0 dB and shows as 48/51 = 0.94; a
// level of 0 is taken as -100 dB, which avoids the logarithm of zero and ends at 0.
float toDisplayLevel (float v) noexcept
{
    const auto db = v > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (v)) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, (db - stripFloorDb) / stripSpanDb);
}

/** Whether all n values equal the first (n > 0). */
bool allAsFirst (const float* values, int n) noexcept
{
    return std::all_of (values + 1, values + n, [first = values[0]] (float x)
                        { return x == first; });
}
} // namespace

//==============================================================================
Turntable::Turntable (TurntableManager* owningManager)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , shared (MySharedData::getInstance())
    , library (&shared->getLibraryManager())
    , manager (owningManager)
{
    for (auto& queue : displayQueues)
        queue = new LockFreeQueue();

    // The input is a control signal: fades and skipped blocks lead to silence, not to it.
    isInstrument = true;
    inNode.setName ("turntable");
    outNode.getMute().setButtonMode (deckMomentary);
    outNode.getVolume().getValueObject()->setTimedEventsEnabled (true);
    // The gain buffer carries Volume sample by sample; the node applies it no second time.
    outNode.setAppliesVolume (false);

    buildParameters();

    vinyl = std::make_unique<VinylAdaptor> (*this);
    controllerInput = std::make_unique<TurntableMidiAdaptor> (*this);
    auto host = std::make_unique<TurntableEffectsHost> (*this);
    // The deck takes the number after those the manager counts: with two counted this one is
    // "Turntable 3", and without a manager it is "Turntable 1".
    const auto number = juce::String (manager != nullptr ? manager->getNumTurntables() + 1 : 1);
    host->setType ("Turntable " + number);
    host->setName ("Turntable " + number);
    effectsHost = std::move (host);

    {
        // Change listeners may be added and removed on the message thread or under its lock, and a
        // deck may be built on another thread.
        const juce::MessageManagerLock lock;
        vinyl->addChangeListener (this);
        effectsHost->addChangeListener (this);
        for (auto& queue : displayQueues)
            queue->setCapacity (displayQueueCapacity);
    }
    registerParameters();
    messagePoll.startPolling();
}

Turntable::~Turntable()
{
    // Processing and polling stop before anything is taken apart. The listeners come off while
    // their broadcasters still exist, and the helpers, which were given a reference to this deck,
    // go in the reverse order of their making and before the parameters.
    shutDownProcessor();
    messagePoll.stopPolling();
    for (auto* p : getParameters())
        p->removeListener (this);
    {
        const juce::MessageManagerLock lock;
        vinyl->removeChangeListener (this);
        if (effectsHost != nullptr)
            effectsHost->removeChangeListener (this);
    }
    effectsHost.reset();
    controllerInput.reset();
    vinyl.reset();
    clearParams();
}

// Creates the deck's parameters in the order of the index constants used to reach them in
// ownParams. A parameter put in at the wrong place shifts those after it, so the constants and
// this order have to change together.
void Turntable::buildParameters()
{
    auto* play = makeDeckButton (ownParams, "Play", deckToggle, deckTransportColour);
    play->setRealValue (1.0f);
    play->setDefault (1.0f, false);
    play->persistenceMode = 1;

    makeDeckButton (ownParams, "Stop", 0, deckTransportColour);

    auto* sync = makeDeckButton (ownParams, "syncTrigger", deckToggle, deckSyncColour);
    sync->setName ("Sync", true);
    // A new deck stands in sync, as a loaded one does: its first saved state is the one a load gives back.
    sync->setRealValue (1.0f);
    sync->persistenceMode = 1;

    auto* syncLock = makeDeckButton (ownParams, "slipMode", deckToggle, deckSyncColour);
    syncLock->setName ("Sync Lock", true);
    syncLock->setRealValue (1.0f);
    syncLock->persistenceMode = 1;

    makeDeckButton (ownParams, "FF", 0, {});
    makeDeckButton (ownParams, "Rew", 0, {});

    auto* playSpeed = makeDeckParam (ownParams, "Play Speed", -12.0f, 12.0f, 0.0f);
    playSpeed->setUnits ("semis");
    playSpeed->setQuantisedRange (ParameterValueObject::pitchMode, juce::NormalisableRange<float> (-12.0f, 12.0f), 0, 0);
    playSpeed->setPitchQuantisation (4095);
    playSpeed->setDefault (0.5f, true);
    playSpeed->persistenceMode = 1;

    makeDeckButton (ownParams, "Touch", deckMomentary, deckTouchColour);

    auto* scratch = makeDeckParam (ownParams, "freqTarget", -16.0f, 16.0f, 1.0f);
    scratch->setName ("Scratch", true);

    auto* useTicks = makeDeckButton (ownParams, "Use Ticks", 0, deckTickColour);
    useTicks->setDefault (1.0f, false);
    useTicks->setRealValue (1.0f);

    // The controller input reads the jog ticks' learned messages itself.
    for (auto* name : { "Tick Forward", "Tick Back" })
        makeDeckButton (ownParams, name, deckMomentary, deckTickColour)->setMidiMappingDisabled (true);

    for (auto* name : { "Tempo Shift", "Pitch Shift" })
    {
        auto* shift = makeDeckParam (ownParams, name, 0.5f, 2.0f, 1.0f);
        // A skew change keeps the proportion: the value goes in after it.
        shift->setSkew (0.5f);
        shift->setRealValue (1.0f);
    }
    auto& pitchShift = *ownParams[pitchShiftIndex];
    pitchShift.setQuantisedRange (ParameterValueObject::pitchMode, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, 0);
    pitchShift.setPitchQuantisation (4095);
    pitchShift.setRealValue (1.0f);

    for (int i = 0; i < numCues; ++i)
        makeDeckButton (ownParams, "Cue" + juce::String (i + 1), deckMomentary, deckCueColour.withRotatedHue ((float) i / 12.0f))
            ->setName (juce::String (i + 1), true);
    for (int i = 0; i < numCues; ++i)
    {
        // A clear button has the hue of its cue, made pale and dark, so the pair can be
        // recognised.
        const auto cueColour = deckCueColour.withRotatedHue ((float) i / 12.0f);
        makeDeckButton (ownParams, "Clear Cue" + juce::String (i + 1), deckMomentary, cueColour.withSaturation (0.2f).withBrightness (0.2f))
            ->setName ("X", true);
    }

    makeDeckButton (ownParams, "Slice Trigger", 0, deckSliceColour);

    // Counted in measures: updateSlicer multiplies this value by the samples of one measure to get
    // the loop length.
    auto* sliceLength = makeDeckParam (ownParams, "Slice Length", 1.0f / 64.0f, 16.0f, 1.0f / 64.0f);
    sliceLength->setQuantisedRange (ParameterValueObject::beatMode, juce::NormalisableRange<float> (1.0f / 64.0f, 16.0f), 0, 0);
    sliceLength->setBeatQuantisation (3);
    sliceLength->setSkew (0.2f);
    sliceLength->setUnits ("meas");
    sliceLength->valueFormat = "1/";

    makeDeckParam (ownParams, "Slice Offset", 0.0f, 1.0f, 0.0f);

    for (int i = 0; i < numSlices; ++i)
        makeDeckButton (ownParams, "Slice " + juce::String (i + 1), deckMomentary, deckSliceColour)->setName (juce::String (i + 1), true);

    auto* sensitivity = makeDeckParam (ownParams, "Sensitivity", 1.0f, 200.0f, 100.0f);
    sensitivity->setUnits ("%");
    sensitivity->setSkewForCentre (25.0f);
    sensitivity->setDefault (100.0f, false);
    sensitivity->setRealValue (100.0f);
    sensitivity->persistenceMode = 2;

    auto* friction = makeDeckParam (ownParams, "Friction", 0.01f, 1.0f, 0.5f);
    friction->setSkewForCentre (0.2f);
    friction->setDefault (0.5f, true);
    friction->setRealValue (0.5f);
    friction->persistenceMode = 2;

    // Catches a missing or extra parameter in debug builds; two swapped ones would pass, as the
    // count stays the same.
    jassert (ownParams.size() == numParameters);
    for (auto* p : ownParams)
        addParam (p);
}

//==============================================================================
int Turntable::getIndex() const
{
    return manager != nullptr ? manager->indexOf (this) : 0;
}

TurntableEffectsHost& Turntable::getTurntableEffectsHost() noexcept
{
    // The cast holds because the constructor puts a TurntableEffectsHost here. The reference is
    // usable until the destructor resets the host.
    return *static_cast<TurntableEffectsHost*> (effectsHost.get());
}

void Turntable::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    if (effectsHost != nullptr && newPlayHead != nullptr)
        effectsHost->setPlayHead (newPlayHead);
}

void Turntable::setSamplePlayers (const juce::Array<SamplePlayer*>& newPlayers)
{
    // process tries the same lock and gives out a silent block when it is taken, so the player
    // list cannot change in the middle of a block.
    const juce::SpinLock::ScopedLockType sl (playersLock);
    players = newPlayers;
    currentPlayer = newPlayers.getFirst();
}

juce::Array<SamplePlayer*> Turntable::getAllSamplePlayers() const
{
    // The manager's list can hold players linked to other decks, so callers filter it with
    // drivesPlayer.
    if (manager != nullptr)
        return manager->getSamplePlayers();
    const juce::SpinLock::ScopedLockType sl (playersLock);
    return players;
}

bool Turntable::drivesPlayer (const SamplePlayer* player) const noexcept
{
    return player != nullptr && player->getLinkedTurntable() == this;
}

//==============================================================================
void Turntable::setScratchCurve (const float* rates, int numRates) noexcept
{
    if (rates == nullptr)
        return;
    // The rates are copied, cut to the two block lengths prepare made room for. They take effect
    // once, in renderPlatterSpeed, in a block whose length equals this count.
    scratchCount = juce::jlimit (0, (int) scratchRates.size(), numRates);
    std::copy (rates, rates + scratchCount, scratchRates.begin());
    scratchBlocks.fetch_add (1, std::memory_order_relaxed);
}

void Turntable::setPlatterSpeed (float speed) noexcept
{
    platterSmoother.setCurrentAndTargetValue (speed);
    // Held at a speed means played at it: the low-pass does not glide there from where the
    // platter was (the end of a scratch curve goes on at the curve's last rate).
    speedFilter.settleAt (speed);
}

void Turntable::SpeedLowPass::design (double rate) noexcept
{
    // A rate of zero or less leaves the filter off: process then returns the samples as they came
    // and passes on the caller's word on whether they are steady.
    designed = rate > 0.0;
    v1 = v2 = 0.0;
    if (! designed)
        return;
    // Bilinear low-pass with the cut-off warped to fit the rate. The b terms add up to 4c and so
    // do 1 + a1 + a2, which gives a gain of exactly 1 for a held speed. With Q below 0.5 both
    // poles are real, so the platter does not swing past a new speed.
    const auto n = 1.0 / std::tan (juce::MathConstants<double>::pi * speedFilterHz / rate);
    const auto nSquared = n * n;
    const auto c = 1.0 / (1.0 + n / speedFilterQ + nSquared);
    b0 = c;
    b1 = 2.0 * c;
    b2 = c;
    a1 = 2.0 * c * (1.0 - nSquared);
    a2 = c * (1.0 - n / speedFilterQ + nSquared);
}

// Filters the block in place and tells whether it came out as one constant value, which lets
// advanceLoop skip its work per sample. knownSteady spares the scan of the input when the caller
// already filled the block with one speed. A block that ran through the filter loop is reported as
// not constant, whatever its values.
bool Turntable::SpeedLowPass::process (float* samples, int numSamples, bool knownSteady) noexcept
{
    if (! designed)
        return knownSteady;
    auto s1 = v1, s2 = v2;

    // One speed the whole block on a filter at rest at it: every sample comes out as the
    // first. A filter that ran into a speed does not reach the exact rest: its double state
    // circles a few 1e-11 (relative) away from it, the low cut-off's rounding, far under
    // what a float output can show (6e-8); within 1e-9 it is put at the exact rest.
    const bool steadyInput = numSamples > 1 && (knownSteady || allAsFirst (samples, numSamples));
    if (steadyInput)
    {
        // The rest state follows from output equal to input: s2 settles at (b2 - a2) * in and s1
        // at (b1 - a1) * in + s2, the same formulas as in settleAt.
        const auto in = (double) samples[0];
        const auto restV2 = (b2 - a2) * in;
        const auto restV1 = (b1 - a1) * in + restV2;
        const auto tolerance = 1.0e-9 * std::max (1.0, std::abs (in));
        if (std::abs (s1 - restV1) <= tolerance && std::abs (s2 - restV2) <= tolerance)
        {
            std::fill (samples, samples + numSamples, (float) (b0 * in + s1));
            settleAt (samples[0]);
            return true;
        }
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto in = (double) samples[i];
        const auto out = b0 * in + s1;
        samples[i] = (float) out;
        s1 = b1 * in - a1 * out + s2;
        s2 = b2 * in - a2 * out;
    }
    v1 = s1;
    v2 = s2;
    return false;
}

void Turntable::SpeedLowPass::settleAt (float speed) noexcept
{
    // The state of a filter that has run at that speed for ever.
    v2 = (b2 - a2) * (double) speed;
    v1 = (b1 - a1) * (double) speed + v2;
}

void Turntable::setJogSpeeds (const float* newSpeeds, int numSpeeds) noexcept
{
    // The pointer is kept, not the values, so the caller's array has to live until
    // renderPlatterSpeed has read it later in the same block and dropped the pointer.
    jogSpeeds = newSpeeds;
    jogCount = newSpeeds != nullptr ? juce::jmax (0, numSpeeds) : 0;
}

// The share of the remaining way to cover in a block of this length, made independent of the block
// size. At 44.1 kHz a friction of 0.5 gives 0.5 for 512 samples and 1 - 0.5^0.5 = 0.293 for 256;
// two such steps leave 0.707 * 0.707 = 0.5, the same as one long one. A friction of 1 gets there
// in one step.
float Turntable::frictionStep (float friction, int numSamples, double rate) noexcept
{
    if (numSamples <= 0)
        return 0.0f;
    const auto reference = (rate > 0.0 ? rate : 44100.0) * frictionReferenceSeconds;
    const auto share = juce::jlimit (0.0, 1.0, (double) friction);
    return (float) (1.0 - std::pow (1.0 - share, (double) numSamples / reference));
}

float Turntable::getSpeedHistoryValue (int indexFromOldest) const noexcept
{
    const int count = historyCount.load (std::memory_order_acquire);
    if (! juce::isPositiveAndBelow (indexFromOldest, count))
        return 0.0f;
    // historyNext is the slot written next, so the oldest value lies count slots behind it. With 3
    // values written, next is 3 and the oldest is slot 0; in a full ring the oldest is the slot
    // about to be overwritten.
    const int oldest = (historyNext.load (std::memory_order_acquire) - count + speedHistorySize) % speedHistorySize;
    return speedHistory[(size_t) ((oldest + indexFromOldest) % speedHistorySize)].load (std::memory_order_relaxed);
}

const float* Turntable::getSpeeds (int numSamples) const noexcept
{
    // Null when more samples are asked for than the last block rendered, so a caller cannot read
    // old speeds beyond its end.
    return numSamples <= speedCount && ! speeds.empty() ? speeds.data() : nullptr;
}

float Turntable::getSpeedAt (int sampleIndex) const noexcept
{
    return juce::isPositiveAndBelow (sampleIndex, speedCount) ? speeds[(size_t) sampleIndex] : 0.0f;
}

bool Turntable::isTouched() const noexcept
{
    return ownParams[touchIndex]->getRealValue() != 0.0f;
}

float Turntable::getMotorSpeed() const noexcept
{
    if (ownParams[playIndex]->getRealValue() == 0.0f)
        return 0.0f;
    // Twelve semitones double the speed: +12 gives 2, 0 gives 1 and -12 gives 0.5.
    return std::pow (2.0f, ownParams[playSpeedIndex]->getRealValue() / 12.0f);
}

bool Turntable::isAtMotorSpeed() const noexcept
{
    return std::abs (lastSpeed.load (std::memory_order_relaxed) - getMotorSpeed()) <= 0.05f;
}

void Turntable::setMidiTouch (bool touched)
{
    // Writes Touch when the controller's state changes and not on a repeat, so a controller that
    // keeps sending "not touched" does not undo a touch made with the mouse.
    if (midiTouch.exchange (touched) != touched)
        setParam (touchIndex, touched ? 1.0f : 0.0f);
}

void Turntable::setMouseTouch (bool touched)
{
    mouseTouch = touched;
    setParam (touchIndex, touched ? 1.0f : 0.0f);
}

void Turntable::downloadURL (const juce::String& address)
{
    if (library != nullptr && address.isNotEmpty())
        library->downloadURL (address);
}

void Turntable::rescanLibrary (const juce::File& folder)
{
    if (library != nullptr && folder.isDirectory())
        library->rescanFolders (folder.getFullPathName());
}

//==============================================================================
bool Turntable::onAudioThread() const noexcept
{
    // The audio thread is whichever thread last entered process, which notes its id there first.
    // setParam and handleParameter choose their path by this.
    return audioThread.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
}

// Sets a deck parameter from whichever thread is calling. Off the audio thread it is a plain
// setRealValue. On the audio thread the value goes in quietly, a notice is left for the message
// thread, and handleParameter is called directly to carry out the effects.
void Turntable::setParam (int parameterIndex, float realValue)
{
    auto* p = ownParams[parameterIndex];
    if (p == nullptr)
        return;

    if (! onAudioThread())
    {
        p->setRealValue (realValue);
        return;
    }

    const auto before = p->getRealValue();
    setOtherParam (*p, realValue);
    // An unchanged value stops here. This also ends the recursion, since handleParameter sets
    // other parameters through setParam.
    if (p->getRealValue() == before)
        return;
    // One bit per parameter in a 64-bit mask, so the indices have to stay below 64. Several
    // changes before the next poll become one notice with the latest value.
    pendingNotices.fetch_or ((juce::uint64) 1 << parameterIndex);
    handleParameter (parameterIndex, p->getRealValue());
}

void Turntable::setOtherParam (MidiParam& param, float realValue)
{
    if (! onAudioThread())
    {
        param.setRealValue (realValue);
        return;
    }
    const auto proportion = param.convertTo0to1 (realValue);
    // An inverted parameter stores the complement of its proportion: 0.25 goes in as 0.75.
    param.setValueNormalised (param.isInverted() ? 1.0f - proportion : proportion, false);
}

void Turntable::parameterValueChanged (int parameterIndex, float)
{
    // The late notices of values the audio thread set were acted on there already.
    if (tellingHostLate || ! juce::isPositiveAndBelow (parameterIndex, ownParams.size()))
        return;
    handleParameter (parameterIndex, ownParams[parameterIndex]->getRealValue());
}

// Carries out what a parameter change means for the deck. Work on the players, the loop and the
// phase belongs to the audio thread, so from elsewhere it is left as a flag or slice number that
// runPendingActions picks up at the start of the next block. Cases that return tell the panels
// nothing; the others go on to announceChange at the end.
void Turntable::handleParameter (int parameterIndex, float value)
{
    const bool audio = onAudioThread();
    const auto requestAction = [this] (int action)
    { pendingActions.fetch_or (action); };

    switch (parameterIndex)
    {
        case playIndex:
            return;

        case stopIndex:
            if (value == 0.0f)
                return;
            if (audio)
                stopPlayers();
            else
                requestAction (pendingStop);
            // Stop springs back by itself. Setting 0 comes in here again and ends at the test for
            // 0 above.
            setParam (stopIndex, 0.0f);
            return;

        case syncIndex:
            if (value == 0.0f)
                return;
            if (! audio)
            {
                requestAction (pendingResync);
                return;
            }
            resync();
            if (isInSync())
                setParam (syncIndex, 1.0f);
            return;

        case playSpeedIndex:
            // A pitched deck runs away from the host, so it gives up Sync. Going back to 0 does
            // not bring Sync back here; that takes a resync.
            if (value != 0.0f)
                setParam (syncIndex, 0.0f);
            return;

        case sliceTriggerIndex:
        case sliceLengthIndex:
        {
            // The difference matters in updateSlicer: the trigger gives the loop a new position,
            // while a change of length leaves the running position as it is.
            const bool fromTrigger = parameterIndex == sliceTriggerIndex;
            if (audio)
                updateSlicer (fromTrigger);
            else
                requestAction (fromTrigger ? pendingSliceTriggerUpdate : pendingSliceUpdate);
            // Switching the loop off is the only change that leaves the panels alone.
            if (fromTrigger && value == 0.0f)
                return;
            break;
        }

        default:
            break;
    }

    if (parameterIndex >= firstCueIndex && parameterIndex < firstCueIndex + numCues && value == 1.0f)
    {
        if (auto* player = getCurrentPlayer())
        {
            const auto length = (double) player->getClipLength();
            // The cue is given as a part of the clip, 0 to 1; an empty clip gives 0 instead of a
            // division by zero.
            const auto fraction = length > 0.0 ? player->getPlayPosition() / length : 0.0;
            player->getCueControl().triggerCue (parameterIndex - firstCueIndex, (float) fraction, value);
        }
    }
    else if (parameterIndex >= firstClearCueIndex && parameterIndex < firstClearCueIndex + numCues && value == 1.0f)
    {
        if (auto* player = getCurrentPlayer())
        {
            player->getCueControl().clearCue (parameterIndex - firstClearCueIndex);
            // Elsewhere the cue list's own poll tells the panels.
            if (juce::MessageManager::existsAndIsCurrentThread())
                player->sendChangeMessage();
        }
    }
    else if (parameterIndex >= firstSliceIndex && parameterIndex < firstSliceIndex + numSlices)
    {
        // Counted from 1, because 0 in pendingSlice stands for no press.
        const int slice = parameterIndex - firstSliceIndex + 1;
        if (audio)
            pressSlice (slice);
        else
            pendingSlice.store (slice);
        // The offset has to be in place before the trigger: switching the trigger on starts the
        // loop, and updateSlicer reads the offset for its position.
        setParam (sliceOffsetIndex, (float) (slice - 1) / (float) numSlices);
        setParam (sliceTriggerIndex, value != 0.0f ? 1.0f : 0.0f);
    }

    announceChange();
}

void Turntable::announceChange()
{
    // Change messages go out directly from the message thread; from elsewhere a flag waits for
    // pollMessageThreadWork.
    if (juce::MessageManager::existsAndIsCurrentThread())
        sendChangeMessage();
    else
        changePending = true;
}

void Turntable::runPendingActions() noexcept
{
    // The slice press first: the loop it starts takes its position from the new phase.
    if (const int slice = pendingSlice.exchange (0); slice > 0)
        pressSlice (slice);

    // exchange takes the requests and clears them in one step, so one that arrives while these are
    // carried out is kept for the next block.
    const auto actions = pendingActions.exchange (0);
    if ((actions & (pendingSliceUpdate | pendingSliceTriggerUpdate)) != 0)
        updateSlicer ((actions & pendingSliceTriggerUpdate) != 0);
    if ((actions & pendingStop) != 0)
        stopPlayers();
    // Sync may have been switched off again since the request was made; the resync is then
    // dropped.
    if ((actions & pendingResync) != 0 && ownParams[syncIndex]->getRealValue() != 0.0f)
    {
        resync();
        if (isInSync())
            setParam (syncIndex, 1.0f);
    }
}

void Turntable::stopPlayers() noexcept
{
    // The list is read without a lock here: on the way through runPendingActions, process already
    // holds playersLock, which cannot be taken twice.
    for (int i = players.size(); --i >= 0;)
        if (auto* player = players.getUnchecked (i); drivesPlayer (player) && player->isActive())
            player->queueStop (-1);
}

void Turntable::pressSlice (int sliceNumber) noexcept
{
    const auto fraction = (float) (sliceNumber - 1) / (float) numSlices;
    for (auto* player : players)
        if (drivesPlayer (player) && player->isActive())
            player->jumpWithinMeasure (fraction);
    // The deck's phase follows the jump, so the players and the deck stand at the same part of the
    // measure.
    measurePhase.store ((double) fraction, std::memory_order_relaxed);
}

// Starts, resizes or ends the slice loop from the current parameters. A length of 0 is the mark
// for no loop that advanceLoop checks. Ending the loop under Sync Lock takes the deck straight
// back to the host's position.
void Turntable::updateSlicer (bool fromTrigger) noexcept
{
    if (ownParams[sliceTriggerIndex]->getRealValue() == 0.0f)
    {
        loopLength.store (0.0, std::memory_order_relaxed);
        if (ownParams[syncLockIndex]->getRealValue() != 0.0f)
            resync();
        return;
    }

    const auto measure = getSamplesPerMeasure();
    // With 88200 samples in a measure, a slice length of 1/64 makes a loop of 1378.125 samples.
    const auto length = measure * (double) ownParams[sliceLengthIndex]->getRealValue();
    loopLength.store (length, std::memory_order_relaxed);
    // A length under one sample would become 0 in the whole-number remainder below, which is a
    // division by zero.
    if (fromTrigger && length >= 1.0)
    {
        const auto start = (juce::int64) (getMeasurePhase() * measure + (double) ownParams[sliceOffsetIndex]->getRealValue() * measure);
        loopPosition.store ((double) (start % (juce::int64) length), std::memory_order_relaxed);
    }
    // A looping deck no longer follows the host's measure, so Sync goes off.
    setParam (syncIndex, 0.0f);
}

//==============================================================================
double Turntable::getSamplesPerMeasure() const
{
    // Before the deck has been prepared its own rate is 0, and the shared rate stands in.
    const auto rate = sampleRate > 0.0f ? (double) sampleRate : shared->getSampleRate();
    return samplesPerMeasure (rate, shared->getTransport().getPosition());
}

double Turntable::getHostMeasurePhase() const
{
    return ::measurePhase (shared->getTransport().getPosition());
}

// Brings the deck back to the host: normal speed, no mute, no pitch or tempo shift, the host's
// measure phase and no slice loop. Loop players are resynced in any case, even when the deck
// itself turns out to be in sync already and the rest is left out.
void Turntable::resync()
{
    if (ownParams[syncIndex]->getRealValue() != 0.0f)
        setParam (syncIndex, 1.0f);

    for (auto* player : players)
        if (drivesPlayer (player) && player->getPlayMode() == SamplePlayer::loopMode)
            player->resync();

    if (isInSync())
        return;

    setPlatterSpeed (1.0f);
    setOtherParam (outNode.getMute(), 0.0f);
    setParam (pitchShiftIndex, 1.0f);
    setParam (tempoShiftIndex, 1.0f);
    setParam (playSpeedIndex, 0.0f);
    measurePhase.store (getHostMeasurePhase(), std::memory_order_relaxed);
    // Comes last, because ending the loop runs updateSlicer, which under Sync Lock calls resync
    // again. That inner call tests isInSync, so the speed, the shifts and the phase have to be set
    // by now for it to stop there.
    setParam (sliceTriggerIndex, 0.0f);
}

// Tells whether nothing sets the deck apart from the host, and as a side effect switches Sync on
// if so. The phases are compared exactly, which fits the use right after resync has stored the
// host's own phase; a phase that was added up block by block may differ in its last digits.
bool Turntable::isInSync()
{
    const bool inSync = ownParams[playSpeedIndex]->getRealValue() == 0.0f
                        && ownParams[tempoShiftIndex]->getRealValue() == 1.0f
                        && ownParams[pitchShiftIndex]->getRealValue() == 1.0f
                        && ownParams[sliceTriggerIndex]->getRealValue() == 0.0f
                        && getMeasurePhase() == getHostMeasurePhase();
    if (inSync && ownParams[syncIndex]->getRealValue() == 0.0f)
        setParam (syncIndex, 1.0f);
    return inSync;
}

// Moves the loop position and the measure phase on by the distance the platter travelled in this
// block. Crossing either end of the loop wraps the position and relaunches the players at that
// very sample. constantSpeed promises that the first speed holds for the whole block.
void Turntable::advanceLoop (const float* blockSpeeds, int numSamples, bool constantSpeed) noexcept
{
    auto position = loopPosition.load (std::memory_order_relaxed);
    const auto length = loopLength.load (std::memory_order_relaxed);
    double travel = 0.0;

    // One speed without a loop: the position only runs on (a loop that starts sets its own),
    // so it takes the block's travel at once. The travel of whole samples (the motor's 1, a
    // stopped platter's 0) sums exactly, so it is the same sum as sample by sample.
    if (constantSpeed && length == 0.0 && numSamples > 0)
    {
        const auto speed = (double) blockSpeeds[0];
        // A fractional speed is still added one by one, so that travel rounds as it does in the
        // loop below; a single multiplication could differ in the last digits.
        if (speed == std::trunc (speed) && std::abs (speed) < 1.0e6)
            travel = speed * (double) numSamples;
        else
            for (int s = 0; s < numSamples; ++s)
                travel += speed;
        position += travel;
        // The block is dealt with, so the loop below has nothing left to do.
        numSamples = 0;
    }

    for (int s = 0; s < numSamples; ++s)
    {
        const auto speed = (double) blockSpeeds[s];
        position += speed;
        travel += speed;
        if (length == 0.0)
            continue;
        // The relaunch plays from sample s on: the travel up to s, not through it.
        if (length <= position)
        {
            // Take a length of 100, a position of 99.5 and speed 1 at the first sample: the
            // position runs to 100.5 and wraps to 0.5, travel becomes 1 - 100 = -99, and the
            // players are relaunched at -99 - 1 = -100, one loop back.
            position -= length;
            travel -= length;
            relaunchPlayers (s, travel - speed);
        }
        else if (position < 0.0)
        {
            position += length;
            travel += length;
            relaunchPlayers (s, travel - speed);
        }
    }
    loopPosition.store (position, std::memory_order_relaxed);

    // Kept inside 0..1 both ways: a platter running backwards takes the phase down.
    auto phase = getMeasurePhase() + travel / getSamplesPerMeasure();
    // floor rounds downwards, so a phase of 1.25 becomes 0.25 and one of -0.25 becomes 0.75.
    phase -= std::floor (phase);
    measurePhase.store (phase, std::memory_order_relaxed);
}

void Turntable::relaunchPlayers (int offset, double travel) noexcept
{
    // A player moves "Tempo" clip samples per platter sample: after the jump it stands where
    // the block's net travel, loops taken off, brings it from its position at the block start.
    // Only atomics are read here: the clip lock and the file system may keep a thread waiting.
    for (auto* player : players)
    {
        if (! drivesPlayer (player) || ! player->isActive())
            continue;
        const auto clipLength = (double) player->getClipLength();
        if (clipLength <= 0.0)
            continue;
        const auto tempo = (double) player->getPlayerParam (SamplePlayer::tempoIndex).getRealValue();
        // The target wraps by one clip length at either end: in a clip of 1000 samples, position
        // 50 with a travel of -100 at tempo 1 gives -50, which becomes 950.
        auto target = player->getPlayPosition() + tempo * travel;
        if (target < 0.0)
            target += clipLength;
        else if (target >= clipLength)
            target -= clipLength;
        player->queueLaunch (target, (double) offset, player->getLaunchVelocity());
    }
}

//==============================================================================
void Turntable::prepare (double newSampleRate, int blockSize)
{
    blockSize = juce::jmax (1, blockSize);
    sampleRate = (float) newSampleRate;
    vinyl->prepare (newSampleRate, blockSize);

    // Room for two blocks is made here so that setScratchCurve can copy on the audio thread
    // without allocating; a longer curve is cut there.
    scratchRates.assign ((size_t) (2 * blockSize), 0.0f);
    effectsHost->prepare (newSampleRate, blockSize);
    controllerInput->prepare (newSampleRate, blockSize);

    mixBuffer.setSize (2, blockSize, false, true, false);
    inputCopy.setSize (2, blockSize, false, true, false);
    speeds.assign ((size_t) blockSize, 0.0f);
    gainBuffer.assign ((size_t) blockSize, 1.0f);
    // A gain rendered before this call belongs to the old block size; the next block has to make a
    // new one.
    gainReady = false;
    historyCount.store (0);
    historyNext.store (0);
    auto volume = outNode.getVolume().getValueObject();
    volume->prepareSmoothedBlock (blockSize);
    volume->settleSmoothedBlock();
    deckMidi.ensureSize (midiReserveBytes);
    scratchCount = 0;
    speedCount = 0;
    setJogSpeeds (nullptr, 0);

    // 5 ms rounded down to whole samples: 220 at 44.1 kHz. Both ramps then start at rest on their
    // targets, so a ramp that was under way does not go on at the new rate.
    const int rampSamples = (int) std::floor (newSampleRate * platterRampSeconds);
    for (auto* smoother : { &cutSmoother, &platterSmoother })
    {
        smoother->reset (rampSamples);
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());
    }

    // The order counts: design sets the coefficients and clears the state, and settleAt works out
    // the resting state from those coefficients. Without it the speed would glide up from 0 after
    // each prepare.
    speedFilter.design (newSampleRate);
    speedFilter.settleAt (platterSmoother.getCurrentValue());
}

// Chooses the speed the platter heads for in this block and renders it. The mouse takes the
// platter over completely; without it the speed runs down when the deck is disabled, or else moves
// towards the motor speed by the friction. Rew and FF then override that choice, FF last, so it
// wins when both are held.
void Turntable::updatePlatter (int numSamples) noexcept
{
    const float motor = getMotorSpeed();
    const bool touched = isTouched();
    // Each step leaves from where the last one was heading: with blocks shorter than the
    // 5 ms ramp, stepping from the ramp's midway value would slow the spin-up down to the
    // ramp's pace instead of the friction's.
    const float from = platterSmoother.getTargetValue();
    const float friction = ownParams[frictionIndex]->getRealValue();
    float target;

    if (mouseTouch.load (std::memory_order_relaxed))
    {
        const auto sensitivity = (double) ownParams[sensitivityIndex]->getRealValue();
        // At a sensitivity of 100 the platter follows half the mouse speed times the motor speed,
        // at 200 the full product. A mouse hold whose Touch has been switched off stands still.
        target = touched ? (float) ((double) mouseSpeed.load (std::memory_order_relaxed) * sensitivity / 200.0 * (double) motor) : 0.0f;
    }
    else if (enabledParam.getRealValue() == 0.0f)
    {
        // A friction of 0.5 becomes 0.05 here, so the platter loses about 5% of its speed per 11.6
        // ms.
        target = from + frictionStep (friction * poweredDownShare, numSamples, sampleRate) * (0.0f - from);
        setParam (syncIndex, 0.0f);
    }
    else
    {
        // No dead band: the approach goes on until the snap below takes it to the motor.
        target = from + frictionStep (friction, numSamples, sampleRate) * (motor - from);
    }

    if (ownParams[rewIndex]->getRealValue() != 0.0f)
        target = -transportSpeed;
    if (ownParams[ffIndex]->getRealValue() != 0.0f)
        target = transportSpeed;

    // Setting the target exactly lets the ramp finish, and with it the steady path of
    // renderPlatterSpeed can begin. With the motor at 1, a target of 0.9995 becomes 1.
    if (std::abs (motor - target) < motorSnap)
        target = motor;

    if (touched && ownParams[syncIndex]->getRealValue() != 0.0f)
        setParam (syncIndex, 0.0f);

    platterSmoother.setTargetValue (target);
    renderPlatterSpeed (numSamples);
}

void Turntable::pushHistory (float speed) noexcept
{
    const int next = historyNext.load (std::memory_order_relaxed);
    // The value is stored before the index is released, so a reader that sees the new index also
    // finds the value behind it.
    speedHistory[(size_t) next].store (speed, std::memory_order_relaxed);
    historyNext.store ((next + 1) % speedHistorySize, std::memory_order_release);
    if (const int count = historyCount.load (std::memory_order_relaxed); count < speedHistorySize)
        historyCount.store (count + 1, std::memory_order_release);
}

// Fills the speed buffer for this block and passes it on. The ramp and the low-pass give the
// platter's own speed; the vinyl then multiplies it, a touched jog wheel adds to it, and a scratch
// curve multiplies the result, so the scratch also scales the jog. The finished speeds feed the
// history, the sync checks and the loop.
void Turntable::renderPlatterSpeed (int numSamples) noexcept
{
    numSamples = juce::jlimit (0, (int) speeds.size(), numSamples);
    auto* out = speeds.data();

    // A platter at its target fills the block with it, as the smoother would sample by sample.
    const bool steady = ! platterSmoother.isSmoothing();
    if (steady)
        std::fill (out, out + numSamples, platterSmoother.getCurrentValue());
    else
        for (int i = 0; i < numSamples; ++i)
            out[i] = platterSmoother.getNextValue();
    bool constant = speedFilter.process (out, numSamples, steady);

    // Outside sources join only in a block of their own length.
    if (vinyl->getVinylType() != 0 && vinyl->getSpeedBuffer() != nullptr && vinyl->getSpeedBufferSize() == numSamples)
    {
        juce::FloatVectorOperations::multiply (out, vinyl->getSpeedBuffer(), numSamples);
        // An outside source may vary within the block, so the first sample can no longer speak for
        // the rest in advanceLoop.
        constant = false;
    }
    if (midiTouch.load (std::memory_order_relaxed) && jogSpeeds != nullptr && jogCount == numSamples)
    {
        juce::FloatVectorOperations::add (out, jogSpeeds, numSamples);
        constant = false;
    }
    // Dropped whether used or not. process takes a null pointer as the sign to fetch the
    // controller's own speeds, so an array left here would be read again in the next block.
    setJogSpeeds (nullptr, 0);
    if (scratchCount == numSamples && numSamples > 0)
    {
        juce::FloatVectorOperations::multiply (out, scratchRates.data(), numSamples);
        // A curve is used up by one block; one of another length stays until a block of its length
        // comes or a new curve replaces it.
        scratchCount = 0;
        constant = false;
    }
    speedCount = numSamples;

    // One value for each full 32 samples: a block of 100 gives the samples 0, 32 and 64, and a
    // rest shorter than 32 adds none. The display value is a quarter of the speed, so the
    // transport speed of 4 reaches its limit of 1.
    for (int k = 0; k + historyStep <= numSamples; k += historyStep)
    {
        pushHistory (out[k]);
        if (displayQueues[0]->getFreeSpace() >= 2)
            displayQueues[0]->writeValue (juce::jlimit (-1.0f, 1.0f, out[k] * 0.25f));
    }

    // The block is judged by its first sample. Within 0.95..1.05 its length counts towards the
    // time autoResync asks for; outside, the count starts again and Sync goes off.
    const float first = numSamples > 0 ? out[0] : 0.0f;
    if (first >= motorBandLow && first <= motorBandHigh)
    {
        samplesAtMotorSpeed += (float) numSamples;
    }
    else
    {
        if (ownParams[syncIndex]->getRealValue() == 1.0f)
            setParam (syncIndex, 0.0f);
        samplesAtMotorSpeed = 0.0f;
    }

    // Comes before advanceLoop, because a resync sets the phase to the host's, and this block's
    // travel has to be added to that new phase.
    autoResync();
    advanceLoop (out, numSamples, constant);

    // Written every block: the host and the listeners are not told of it.
    const float last = numSamples > 0 ? out[numSamples - 1] : 0.0f;
    auto& scratch = *ownParams[freqTargetIndex];
    const auto proportion = scratch.convertTo0to1 (juce::jlimit (-16.0f, 16.0f, last));
    scratch.setValueNormalised (scratch.isInverted() ? 1.0f - proportion : proportion, false);
    lastSpeed.store (last, std::memory_order_relaxed);
}

// Brings a deck with Sync Lock back into sync by itself once it runs at motor speed again. It does
// nothing while the deck is in sync or a slice loop runs. Setting Sync on the audio thread leads
// through handleParameter straight to resync.
void Turntable::autoResync() noexcept
{
    if (ownParams[syncLockIndex]->getRealValue() == 0.0f || ownParams[syncIndex]->getRealValue() != 0.0f
        || ownParams[sliceTriggerIndex]->getRealValue() != 0.0f)
        return;

    const auto position = shared->getTransport().getPosition();
    const auto quarter = position.hasValue() ? position->getPpqPosition().orFallback (0.0) : 0.0;
    // A new two-beat step after an eighth of a measure spent at the motor speed.
    const auto step = (juce::int64) std::trunc (quarter) / 2;
    // The whole quarters are halved without a remainder: 3.9 gives step 1 and 4.0 gives step 2, so
    // a resync waits for a two-beat boundary. With 88200 samples in a measure, more than 11025
    // have to have passed at motor speed.
    const auto lastStep = (juce::int64) std::trunc ((double) lastQuarterPosition) / 2;
    if (step != lastStep && (double) samplesAtMotorSpeed > getSamplesPerMeasure() * 0.125)
        setParam (syncIndex, 1.0f);
    lastQuarterPosition = (float) quarter;
}

float Turntable::getCutGain (float position) const noexcept
{
    if (manager == nullptr)
        return 1.0f;
    return manager->getCutGain (getIndex(), position);
}

// Fills the gain buffer with the smoothed crossfader cut times the volume and marks it ready for
// the next process call. Null positions, or a deck without a manager, mean a cut of 1.
// positionsSteady is the caller's word that the fader did not move, which spares the scan.
void Turntable::updateCrossfadeGain (const float* positions, int numSamples, bool positionsSteady) noexcept
{
    numSamples = juce::jlimit (0, (int) gainBuffer.size(), numSamples);
    auto& volumeValue = *outNode.getVolume().getValueObject();
    const auto* volumes = volumeValue.renderSmoothedBlock (numSamples, (int) sampleRate);
    const bool volumesSteady = volumeValue.isSmoothedBlockSteady();
    const int index = getIndex();
    auto& cutQueue = *displayQueues[1];
    // Starts below the silence level, so the first volume counts as new and gets its gain worked
    // out.
    float lastDb = silenceDb - 1.0f, volumeGain = 0.0f;

    // The fader's shape is read once a block, and the curve's pow only runs where the fader moved.
    const bool faded = positions != nullptr && manager != nullptr;
    const float offset = faded ? manager->getCrossfadeOffsetParam().getRealValue() : 0.0f;
    const float curve = faded ? manager->getCrossfadeCurveParam().getRealValue() : 0.0f;
    float cut = 1.0f;

    // Nothing moving (the fader, its cut ramp, the volume): one gain for the block, and the
    // display hears of it every cutDisplayStep samples as the loop below would tell it.
    if (numSamples > 0 && (! faded || positionsSteady || allAsFirst (positions, numSamples))
        && (volumesSteady || allAsFirst (volumes, numSamples)))
    {
        if (faded)
            cut = TurntableManager::cutGainFor (index, positions[0], offset, curve);
        const float db = volumes[0];
        // Decibels to a linear factor: 0 dB gives 1 and -20 dB gives 0.1. At -100 dB or below the
        // gain is exactly 0 rather than a tiny rest.
        volumeGain = db > silenceDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
        const float shown = volumeGain * cut;
        // The shortcut also needs the ramp to be at rest on this very cut, or the fade under way
        // would be broken off with a jump. shown == shown is false for a NaN, which is left to the
        // loop below.
        if (! cutSmoother.isSmoothing() && cutSmoother.getTargetValue() == cut && shown == shown)
        {
            std::fill (gainBuffer.begin(), gainBuffer.begin() + numSamples, cut * volumeGain);
            for (int i = 0; i < numSamples; i += cutDisplayStep)
                if (cutQueue.getFreeSpace() >= 2)
                    cutQueue.writeValue ((2.0f * cut - 1.0f) * 0.9f);
            lastCutDisplay = shown;
            gainReady = true;
            return;
        }
    }

    for (int i = 0; i < numSamples; ++i)
    {
        if (faded && (i == 0 || positions[i] != positions[i - 1]))
            cut = TurntableManager::cutGainFor (index, positions[i], offset, curve);
        cutSmoother.setTargetValue (cut);
        const float smoothed = cutSmoother.getNextValue();

        if (const float db = volumes[i]; db != lastDb)
        {
            lastDb = db;
            volumeGain = db > silenceDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
        }
        gainBuffer[(size_t) i] = smoothed * volumeGain;

        const float shown = volumeGain * cut;
        // The display hears of a change at once and otherwise at every hundredth sample, so a
        // still fader goes on drawing its line. A cut of 1 is drawn at 0.9 and a cut of 0 at -0.9;
        // a full queue loses the value instead of waiting.
        if (shown != lastCutDisplay || i % cutDisplayStep == 0)
        {
            if (cutQueue.getFreeSpace() >= 2)
                cutQueue.writeValue ((2.0f * cut - 1.0f) * 0.9f);
            lastCutDisplay = shown;
        }
    }
    gainReady = true;
}

void Turntable::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Comes first, because the setParam calls further down ask onAudioThread which way to go.
    audioThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    const juce::SpinLock::ScopedTryLockType sl (playersLock);
    if (! sl.isLocked())
    {
        buffer.clear();
        return;
    }

    const int numSamples = juce::jmin (buffer.getNumSamples(), (int) speeds.size());
    const auto& input = blockInput != nullptr ? *blockInput : buffer;

    // Runs before the platter, so a resync or a new loop already counts for this block's speeds
    // and positions.
    runPendingActions();

    // The adaptors work on a copy and leave the caller's MIDI as it was; -1 takes the events to
    // the end of the buffer.
    deckMidi.clear();
    deckMidi.addEvents (midi, 0, -1, 0);
    vinyl->process (input, deckMidi);
    controllerInput->processMidi (deckMidi, numSamples);
    // A block of jog speeds handed in for this block stands; else the controller's own.
    if (jogSpeeds == nullptr)
        setJogSpeeds (controllerInput->getOutput(), controllerInput->getNumOutputSamples());
    updatePlatter (numSamples);

    // Run without the manager's crossfader this block: no cut, the volume alone.
    if (! gainReady)
        updateCrossfadeGain (nullptr, numSamples);
    // The gain serves one block. Unless it is rendered again before the next one, that block falls
    // back to the volume alone.
    gainReady = false;
    renderPlayers (buffer, input, deckMidi);
}

// Runs the deck's players one after the other, adds their outputs in the mix, applies the gain and
// writes the result to the host's buffer. A block shorter than the prepared one works through
// views of the right length on the same memory, so nothing is allocated for the samples.
void Turntable::renderPlayers (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& input, juce::MidiBuffer& midi)
{
    const int numSamples = juce::jmin (buffer.getNumSamples(), inputCopy.getNumSamples());
    // A block of the prepared length mixes in the buffers themselves, which keep their mark
    // of silence from block to block: an idle deck clears nothing twice.
    const auto viewOf = [numSamples] (juce::AudioBuffer<float>& whole)
    { return juce::AudioBuffer<float> (const_cast<float* const*> (whole.getArrayOfReadPointers()), 2, numSamples); };
    const bool whole = numSamples == mixBuffer.getNumSamples() && numSamples == inputCopy.getNumSamples();
    juce::AudioBuffer<float> mixView, inputView;
    if (! whole)
    {
        mixView = viewOf (mixBuffer);
        inputView = viewOf (inputCopy);
    }
    auto& mix = whole ? mixBuffer : mixView;
    auto& playerInput = whole ? inputCopy : inputView;
    mix.clear();

    // Four inputs: "Vinyl L/R" then "REC L/R", and the recording input is the second pair.
    const int firstChannel = input.getNumChannels() >= 4 ? 2 : 0;
    const int inputSamples = juce::jmin (numSamples, input.getNumSamples());
    // True when the copy below overwrites both channels in full; clearing them first would then be
    // wasted work.
    const bool copyFills = ! input.hasBeenCleared() && inputSamples == numSamples && firstChannel + 1 < input.getNumChannels();

    for (auto* player : players)
    {
        if (! drivesPlayer (player))
            continue;
        // Each player gets the input afresh: the last one left its output here.
        if (! copyFills)
            playerInput.clear();
        if (! input.hasBeenCleared())
            for (int ch = 0; ch < 2; ++ch)
                if (firstChannel + ch < input.getNumChannels())
                    playerInput.copyFrom (ch, 0, input, firstChannel + ch, 0, inputSamples);
        player->processBlock (playerInput, midi);
        player->addOutputTo (mix);
    }

    const int gained = juce::jmin (numSamples, (int) gainBuffer.size());
    // A silent mix is left alone: multiplying would change nothing, and asking for a write pointer
    // would take away its mark of silence.
    if (! mix.hasBeenCleared())
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::multiply (mix.getWritePointer (ch), gainBuffer.data(), gained);

    // Cleared only now, since the input may be this same buffer and the players had to read it
    // first. Samples beyond the prepared length stay silent.
    buffer.clear();
    // The mix is stereo: channel 0 gets the left side, channel 1 and those after it the right.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, mix, juce::jmin (ch, 1), 0, numSamples);
}

//==============================================================================
const std::vector<float>& Turntable::getWaveformStrip (int points, float measures)
{
    // Builds a strip of levels around the play position, which lies in its middle. The returned
    // vector belongs to the deck and is overwritten by the next call. Without a play head, a rate
    // or points, the strip stays at 0.
    waveformStrip.assign ((size_t) juce::jmax (0, points), 0.0f);
    stripStarts.resize (waveformStrip.size());
    if (getPlayHead() == nullptr || shared->getSampleRate() <= 0.0 || points <= 0)
        return waveformStrip;

    auto window = (juce::int64) ((double) measures * (double) shared->getSamplesPerBar());
    if (window == 0)
        window = (juce::int64) (shared->getSampleRate() * 16.0);
    // Clip samples per point: a window of 88200 over 441 points gives 200. More points than
    // samples would give 0, and the strip is then returned empty.
    const auto step = (int) (window / points);
    if (step <= 0)
        return waveformStrip;

    for (auto* player : getAllSamplePlayers())
    {
        if (! drivesPlayer (player) || ! player->isActive() || player->isRecording())
            continue;
        const auto length = (juce::int64) player->getClipLength();
        if (length <= 0)
            continue;
        const bool looping = player->getPlayMode() == SamplePlayer::loopMode;
        const auto start = (juce::int64) player->getPlayPosition() - window / 2;
        for (int j = 0; j < points; ++j)
        {
            auto position = start + (juce::int64) j * step;
            // A looping clip wraps at both ends: with a length of 1000, position -30 becomes 970
            // and 1020 becomes 20. Outside a clip that does not loop, the point gets the mark -1.
            if (position < 0 || position >= length)
                position = looping ? (length + position % length) % length : -1;
            stripStarts[(size_t) j] = (int) position;
        }
        // One lock of the clip's peaks for the whole strip, not one per point.
        player->getClip().addPeakLevels (stripStarts.data(), points, step, waveformStrip.data());
    }

    for (auto& v : waveformStrip)
        v = toDisplayLevel (v);
    return waveformStrip;
}

//==============================================================================
void Turntable::pollMessageThreadWork()
{
    // The host and the panels heard of these at this pace when the deck had a timer of its own.
    const auto now = juce::Time::getMillisecondCounter();
    // The unsigned difference stays right when the millisecond counter wraps: from 0xfffffff0 to
    // 0x10 it gives 32.
    if (now - lastPollMs < (juce::uint32) noticeIntervalMs)
        return;
    lastPollMs = now;

    if (auto* focused = SamplePlayer::getFocused())
    {
        if (drivesPlayer (focused) && focused != getCurrentPlayer())
        {
            // The focused player becomes the deck's current one if the deck drives it. The flag
            // set here still goes out in this same poll, as changePending is read last.
            currentPlayer = focused;
            changePending = true;
        }
    }

    if (const auto notices = pendingNotices.exchange (0); notices != 0)
    {
        const juce::ScopedValueSetter<bool> late (tellingHostLate, true);
        for (int i = 0; i < ownParams.size(); ++i)
        {
            if ((notices & ((juce::uint64) 1 << i)) == 0)
                continue;
            auto* p = ownParams[i];
            // The flag above makes parameterValueChanged ignore this call, so an action the audio
            // thread has already carried out is not done a second time.
            if (auto* face = p->getHostParameter())
                face->sendValueChangedMessageToListeners (p->getValue());
            p->sendChangeMessage();
        }
    }

    if (changePending.exchange (false))
        sendChangeMessage();
}

void Turntable::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == vinyl.get())
        sendChangeMessage();
    InternalPlugin::changeListenerCallback (source);
}

//==============================================================================
void Turntable::saveExtraState (juce::ValueTree tree)
{
    // The child's name carries the deck's index, so several decks can share one tree. A deck has
    // to hold the same index when loading to find its own state.
    auto child = tree.getOrCreateChildWithName ("Turntable" + juce::String (getIndex()), nullptr);
    outNode.saveState (child);
    effectsHost->saveChain (child);
    saveParams (child);
    enabledParam.saveState (child);
}

void Turntable::loadExtraState (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName ("Turntable" + juce::String (getIndex()), nullptr);
    outNode.loadState (child);
    effectsHost->loadChain (child);
    if (switchOnWhenLoaded.load())
        setOtherParam (enabledParam, 1.0f);
    // Comes before the resets below, which would otherwise be overwritten by the saved values. A
    // loaded deck therefore starts in sync, without a loop, at pitch 0 and untouched, whatever was
    // saved for these.
    loadParams (child);

    // A loaded value tells nobody: the resync and the end of the loop are asked for here.
    setParam (syncIndex, 1.0f);
    setParam (sliceTriggerIndex, 0.0f);
    setParam (playSpeedIndex, 0.0f);
    setParam (touchIndex, 0.0f);
    // On the audio thread both steps can run at once; elsewhere the next block does them, in the
    // same order: the slicer first, then the resync.
    if (onAudioThread())
    {
        updateSlicer (true);
        resync();
    }
    else
    {
        pendingActions.fetch_or (pendingSliceTriggerUpdate | pendingResync);
    }
}

void Turntable::saveMidiMap (juce::ValueTree tree)
{
    // Spelled with a small t, unlike the child of saveExtraState. The names of a ValueTree tell
    // the two apart, so this spelling has to match the one in loadMidiMap.
    auto child = tree.getOrCreateChildWithName ("turntable" + juce::String (getIndex()), nullptr);
    vinyl->saveState (child);
    controllerInput->saveState (child);
    // Each deck keeps its mappings in its own child: keyed by name in the shared tree, a
    // second deck would overwrite the first.
    saveMappingStates (child);
    effectsHost->saveMidiMap (child);
}

void Turntable::loadMidiMap (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName ("turntable" + juce::String (getIndex()), nullptr);
    vinyl->loadState (child);
    controllerInput->loadState (child);
    loadMappingStates (child);
    effectsHost->loadMidiMap (child);
    outNode.restoreMidiMappings (child);
    // Comes after the mappings have been read, so the sync and transport buttons end up in their
    // fixed colours.
    applyButtonLooks();
}

void Turntable::applyButtonLooks()
{
    ownParams[syncIndex]->getValueObject()->setColour (deckSyncColour, true);
    for (auto i : { playIndex, stopIndex, ffIndex, rewIndex })
        ownParams[i]->getValueObject()->setColour (deckTransportColour, true);
}
