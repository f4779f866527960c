/*
 * Keeps a parameter's value in a reference-counted store that several parameters can share, and
 * carries changes between the host, controls, keys, mapped MIDI and saved trees. Ordinary sets
 * meet in setValueNormalisedInternal, which takes a host-space proportion, undoes the inversion,
 * quantises, stores the proportion and then sets the real value with modulation added. Frequent
 * reads look at the store under a reader count, and publishStore waits for that count before it
 * hands an old store to the housekeeper. Mapped MIDI sets the value on the audio thread and leaves
 * flags, from which finishAudioThreadWork tells the host and listeners on the message thread.
 * Learning calls go to the master parameter when one is linked.
 */
#include "parameters/MidiParam.h"

#include "parameters/HostParameter.h"
#include "parameters/ParameterNotices.h"

#include <cmath>
#include <thread>

// While true, beginGesture, endGesture and mapped MIDI tell the host of gestures themselves. While
// false, valueChanged passes them on and the timer sends the end.
std::atomic<bool> MidiParam::hostGestureNotifications { true };

namespace
{
const auto initialRingColour = juce::Colour (0xffff8a3d);
// getNormalisableRange returns this by reference when there is no store, so it has to outlive the
// call.
const juce::NormalisableRange<float> fallbackRange { 0.0f, 1.0f };

constexpr int lateGestureEndTickMs = 10;
// A late gesture end goes out once no value has been set for this long; the timer looks every
// lateGestureEndTickMs.
constexpr int lateGestureEndDelayMs = 100;
constexpr int beatSteps = 32767;
// Bounds the walk up the master links, so links that form a ring still end.
constexpr int longestMasterChain = 16;
// A default that the proportion round trip brings back within this share of the range is
// stored as exactly the default.
constexpr float defaultRoundTripTolerance = 1.0e-5f;

// These names are the saved format: renaming one makes values saved under the old name read as
// missing.
const juce::Identifier valueId { "value" };
const juce::Identifier unitsId { "units" };
const juce::Identifier beatTypeId { "QIndex" };
const juce::Identifier pitchMaskId { "pitch_QIndex" };
const juce::Identifier freeCurrentMinId { "UnQ_Prop_CurrentRange_min" };
const juce::Identifier freeCurrentMaxId { "UnQ_Prop_CurrentRange_max" };
const juce::Identifier freeMaxMinId { "UnQ_Prop_MaxRange_min" };
const juce::Identifier freeMaxMaxId { "UnQ_Prop_MaxRange_max" };
const juce::Identifier beatCurrentMinId { "Beat_Prop_CurrentRange_min" };
const juce::Identifier beatCurrentMaxId { "Beat_Prop_CurrentRange_max" };
const juce::Identifier pitchCurrentMinId { "Pitch_Prop_CurrentRange_min" };
const juce::Identifier pitchCurrentMaxId { "Pitch_Prop_CurrentRange_max" };
const juce::Identifier automatorId { "Automator" };
const juce::Identifier invertedId { "inverted" };

// The base class needs an ID at construction, before copyFrom can supply a name. A given name
// comes first, then the source's identifier, then a fixed word, so the ID is never empty.
juce::String aliasIdentifierSource (const juce::String& name, const MidiParam* source)
{
    if (name.isNotEmpty())
        return name;
    if (source != nullptr && source->getIdentifier().isValid() && source->getIdentifier().toString().isNotEmpty())
        return source->getIdentifier().toString();
    return "invalid";
}

float readFloat (const juce::ValueTree& tree, const juce::Identifier& id, float fallback)
{
    return (float) (double) tree.getProperty (id, (double) fallback);
}

// Blocks read the ranges while a load runs, so a load writes only what the session changes.
void loadBound (float& bound, const juce::ValueTree& child, const juce::Identifier& id)
{
    // A property missing from the tree gives back the present bound, so nothing is written.
    if (const auto loaded = readFloat (child, id, bound); loaded != bound)
        bound = loaded;
}

// The current range becomes the maximum range with the saved bounds. A mode's two ranges get
// their conversion functions together (setQuantisedRange), so equal numbers are an equal range.
void loadCurrentRange (juce::NormalisableRange<float>& current, const juce::NormalisableRange<float>& maximum,
                       const juce::ValueTree& child, const juce::Identifier& startId, const juce::Identifier& endId)
{
    // Starting from the maximum brings its skew, interval and conversion functions along. A bound
    // missing from the tree becomes the maximum's, which is what writeBoundIfNarrowed means by
    // leaving it out.
    auto loaded = maximum;
    loaded.start = readFloat (child, startId, maximum.start);
    loaded.end = readFloat (child, endId, maximum.end);

    if (loaded.start != current.start || loaded.end != current.end || loaded.interval != current.interval
        || loaded.skew != current.skew || loaded.symmetricSkew != current.symmetricSkew)
        current = loaded;
}

// Writes a current-range bound only when it differs from the maximum range's.
void writeBoundIfNarrowed (juce::ValueTree& child, const juce::Identifier& id, float current, float maximum)
{
    // Removing the property matters when the tree was saved into before: a narrower bound left
    // there would narrow the range again on loading.
    if (current != maximum)
        child.setProperty (id, (double) current, nullptr);
    else
        child.removeProperty (id, nullptr);
}
} // namespace

//==============================================================================
MidiParam::MidiParam (const juce::String& name, const juce::NormalisableRange<float>& range)
    : juce::RangedAudioParameter (juce::ParameterID { name, 1 }, name)
    , ringColour (initialRingColour.getARGB())
{
    setParamID (name);
    housekeeper->add (*this);
    publishStore (new ParameterValueObject());
    // Set before attachToValueObject, so the parameter does not hear its own first range as a
    // change.
    getValueObject()->setQuantisedRange (ParameterValueObject::freeMode, range, 0, 1);
    attachToValueObject();
    holdValueProperty();
}

// Shares the source's store through copyFrom, so both parameters read and set one value, while
// inversion, ring colour and trigger mode belong to each. Without a source, copyFrom makes a new
// store.
MidiParam::MidiParam (const juce::String& name, MidiParam* source)
    : juce::RangedAudioParameter (juce::ParameterID { aliasIdentifierSource (name, source), 1 }, aliasIdentifierSource (name, source))
    , ringColour (initialRingColour.getARGB())
{
    setParamID (aliasIdentifierSource (name, source));
    housekeeper->add (*this);

    if (source != nullptr)
        persistenceMode = source->persistenceMode.load();

    copyFrom (source, true);
    attachToValueObject();
    holdValueProperty();
}

// Gives paramState a value property from the start, before a set has gone through
// publishStateValue.
void MidiParam::holdValueProperty()
{
    stateValue.store (getValue());
    paramState.setProperty (valueId, stateValue.load(), nullptr);
}

MidiParam::~MidiParam()
{
    // The order matters. Timers and housekeeper stop first, because their work reads the store;
    // the listeners are removed while the store is still held; publishStore comes last and gives
    // up this parameter's reference.
    stopMessageThreadWork();
    stopTimer();
    housekeeper->remove (*this);
    detachFromValueObject();
    masterReference.clear();
    masterLink = nullptr;
    publishStore (nullptr);
}

//==============================================================================
std::unique_ptr<juce::HostedAudioProcessorParameter> MidiParam::createHostParameter()
{
    // The caller owns the face. hostFace only refers to it, and its users test for null because a
    // parameter need not have a face.
    auto face = std::make_unique<HostParameter> (*this);
    hostFace = face.get();
    return face;
}

HostParameter* MidiParam::getHostParameter() const
{
    return hostFace.get();
}

int MidiParam::getHostIndex() const
{
    auto* face = hostFace.get();
    return face != nullptr ? face->getParameterIndex() : -1;
}

// An index of -1 means there is no face, or that the face belongs to no processor yet; gestures
// are then not sent to the host.
bool MidiParam::hostGestureMessagesGoDirect() const
{
    return hostGestureNotifications.load() && getHostIndex() != -1;
}

void MidiParam::tellHostGestureBegins()
{
    // The exchange pairs begins with ends: a second begin finds the flag already raised and sends
    // nothing. The index is tested first, so the flag does not rise for a begin that was not sent.
    if (auto* face = hostFace.get())
        if (face->getParameterIndex() != -1 && ! hostGestureOpen.exchange (true))
            face->beginChangeGesture();
}

void MidiParam::tellHostGestureEnds()
{
    if (auto* face = hostFace.get())
        if (face->getParameterIndex() != -1 && hostGestureOpen.exchange (false))
            face->endChangeGesture();
}

//==============================================================================
void MidiParam::attachToValueObject()
{
    const auto vo = getValueObject();
    if (vo == nullptr)
        return;

    // The store reports through valueObjectChanged, its gesture and active Values through
    // valueChanged. Registrations belong to one store, so detachFromValueObject has to run before
    // another store is published.
    vo->addListener (this);
    vo->getGestureValue().addListener (this);
    vo->getActiveValue().addListener (this);
}

void MidiParam::detachFromValueObject()
{
    const auto vo = getValueObject();
    if (vo == nullptr)
        return;

    vo->removeListener (this);
    vo->getGestureValue().removeListener (this);
    vo->getActiveValue().removeListener (this);
}

ParameterValueObject::Ptr MidiParam::getValueObject() const
{
    // While the count is raised a replacement holds back from retiring the store it took
    // out, so the reference is taken before anyone may let go of the store.
    const ReaderScope scope (valueObjectReaders);
    return ParameterValueObject::Ptr (valueObject.load());
}

// Swaps the store held by the atomic pointer. Publishing the store already held does nothing, and
// null leaves the parameter without one, which the other methods test for.
void MidiParam::publishStore (ParameterValueObject::Ptr newValueObject)
{
    auto* incoming = newValueObject.get();
    if (incoming == valueObject.load())
        return;

    // The raw pointer owns one reference. It is taken before the exchange, so readers that find
    // the new store find it already held; the old store's reference goes to the housekeeper.
    if (incoming != nullptr)
        incoming->incReferenceCount();

    auto* old = valueObject.exchange (incoming);
    // A reader raises the count before it loads the pointer. Once the count has been 0 after the
    // exchange, later readers load the new store and nobody is halfway through taking a reference
    // to the old one.
    while (valueObjectReaders.load() != 0)
        std::this_thread::yield();

    // The audio thread may still be using the old store: the message thread frees it.
    housekeeper->retire (old);
}

//==============================================================================
float MidiParam::getValue() const
{
    // Value reads run per block on the audio thread: no reference taken (nor dropped).
    return readValueObject ([this] (const ParameterValueObject* vo) { return vo != nullptr ? hostValueOf (*vo) : 0.0f; });
}

// Host space is the stored proportion, mirrored when the parameter is inverted: 0.25 reads as
// 0.75. Modulation is not part of it.
float MidiParam::hostValueOf (const ParameterValueObject& store) const noexcept
{
    const auto n = store.getNormalisedValue();
    return isInverted() ? 1.0f - n : n;
}

void MidiParam::setValue (float newValue)
{
    const auto vo = getValueObject();
    // While a gesture runs, values from the host are dropped, so playback cannot move a value that
    // a control is holding.
    if (vo == nullptr || vo->isGestureRunning() || newValue == getValue())
        return;
    // A host hands told values back later (queued on its side): one told before a restore that
    // has set this value since would undo the restore.
    if (newValue == toldHostValue.load() && vo->getHostRestore() > toldAtRestore.load())
        return;

    // Set without notice, so the value is not sent back to the host it came from.
    setValueNormalised (newValue, false, 0.0);
}

float MidiParam::valueToTellHost()
{
    // The restore's number first: a restore landing between the two reads leaves its own value
    // noted under the older number, which only ever matches the value already set.
    const auto vo = getValueObject();
    const auto restore = vo != nullptr ? vo->getHostRestore() : 0;
    const auto value = getValue();
    toldAtRestore = restore;
    toldHostValue = value;
    return value;
}

float MidiParam::getDefaultValue() const
{
    // Hosts read the default in their own (skewed, possibly inverted) space, like getValue.
    const auto vo = getValueObject();
    if (vo == nullptr)
        return 0.0f;
    // The default is stored as a linear proportion. On 0..100 with a skew of 0.5, a stored 0.25 is
    // the real value 25, which the host reads as 0.25 to the power 0.5, or 0.5.
    const auto& range = vo->getMaxRange();
    const auto realDefault = range.start + vo->getDefault() * (range.end - range.start);
    const auto proportion = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (realDefault));
    return isInverted() ? 1.0f - proportion : proportion;
}

juce::String MidiParam::getName (int) const
{
    return displayName;
}

juce::String MidiParam::getLabel() const
{
    const auto vo = getValueObject();
    return vo != nullptr ? vo->getUnits() : juce::String();
}

int MidiParam::getNumSteps() const
{
    if (isBoolean())
        return 2;

    if (const auto vo = getValueObject())
    {
        if (vo->isInteger())
        {
            // Both ends count: an integer range of 0..10 has 11 steps.
            const auto& range = vo->getMaxRange();
            return (int) (range.end - range.start) + 1;
        }

        if (vo->getActiveMode() != ParameterValueObject::freeMode)
            return beatSteps;
    }

    return juce::RangedAudioParameter::getNumSteps();
}

bool MidiParam::isBoolean() const
{
    const auto vo = getValueObject();
    if (vo == nullptr)
        return false;

    // The range alone does not make a switch: a continuous 0..1 parameter has the same bounds, so
    // the integer flag is needed too.
    const auto& range = vo->getMaxRange();
    return range.start == 0.0f && range.end == 1.0f && vo->isInteger();
}

bool MidiParam::isDiscrete() const
{
    const auto vo = getValueObject();
    return isBoolean() || (vo != nullptr && (vo->isInteger() || vo->getActiveMode() != ParameterValueObject::freeMode));
}

juce::String MidiParam::getText (float normalisedValue, int maximumStringLength) const
{
    // The base class prints the number it is given, so it gets the real value: 0.5 on a plain
    // 0..100 range gives "50.00".
    return juce::AudioProcessorParameter::getText (convertFrom0to1 (normalisedValue), maximumStringLength);
}

float MidiParam::getValueForText (const juce::String& text) const
{
    // A real value, not a proportion.
    return text.getFloatValue();
}

bool MidiParam::isOrientationInverted() const
{
    return isInverted();
}

juce::String MidiParam::getCurrentValueAsText() const
{
    return juce::String (getRealValue(), 2);
}

const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    const auto vo = getValueObject();
    return vo != nullptr ? vo->getMaxRange() : fallbackRange;
}

//==============================================================================
void MidiParam::setValueNormalised (float proportion, bool notify, double time)
{
    // Not-a-number marks that no real value is on record. setRealValue passes through here as
    // well, which is why it notes its result after the set and not before.
    givenRealValue.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    setValueNormalisedInternal (proportion, notify, time, false);
}

// Takes a host-space proportion. With force the set goes on although the host value is unchanged,
// which callers need after changing the range or skew beneath the same proportion. The later test
// for an unchanged real value still applies to a forced set.
void MidiParam::setValueNormalisedInternal (float a, bool notify, double time, bool force)
{
    // Blocks that set a value again each time it has not moved go no further, and take no
    // reference to the store.
    const auto unchanged = [this, a] (const ParameterValueObject* store)
    { return store == nullptr || (a == hostValueOf (*store) && store->hasBeenSetOnce()); };
    if (! force && readValueObject (unchanged))
        return;

    const auto vo = getValueObject();
    if (vo == nullptr)
        return;

    // The host-space value before this set.
    const auto hostBefore = hostValueOf (*vo);

    // The very first set of a value object passes even when the value is unchanged.
    if (! force && a == hostBefore && vo->hasBeenSetOnce())
        return;

    // Noted before the test for an unchanged real value, so a set that quantises to the same step
    // still counts as a recent one and puts off the late gesture end in timerCallback.
    vo->markSetOnce();
    lastSetTime.store ((juce::int32) juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
    lastSetValue.store (a, std::memory_order_relaxed);

    if (isInverted())
        a = 1.0f - a;

    // Input can lie outside 0..1: a mapped pitch wheel at its top reads about 1.016, and program
    // numbers go far beyond 1.
    const auto& maxRange = vo->getMaxRange();
    auto v = maxRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, a));
    v = vo->quantise (v);
    if (vo->isInteger())
        v = std::round (v);

    // The stored proportion excludes the modulation; the real value includes it.
    const auto n = convertTo0to1 (v);
    vo->setNormalisedValue (n);

    // Modulation can land between steps, so the sum is quantised and rounded again. On an integer
    // 0..10 range without further quantisation, 0.34 becomes 3 and is stored as 0.3; an offset of
    // 0.06 makes 3.6, set as 4, while the stored proportion stays 0.3. The last snap is to the
    // maximum range because quantising can move the value past a bound.
    v = convertFrom0to1 (n + vo->getModulationOffset());
    v = vo->getCurrentRange().snapToLegalValue (v);
    v = vo->quantise (v);
    v = maxRange.snapToLegalValue (v);
    if (vo->isInteger())
        v = std::round (v);

    // A set that ends on the same real value stops here: the proportion has been stored, but no
    // timed event, state value, onChange or notice follows.
    if (v == vo->getValue())
        return;

    vo->setValue (v, notify);

    if (vo->areTimedEventsEnabled())
        vo->addTimedEvent (v, (float) time);

    // Read again from the store, because quantising may have moved the value away from the one
    // passed in.
    const auto hostNow = hostValueOf (*vo);
    publishStateValue (hostNow);

    if (onChange)
        onChange();

    if (notify)
    {
        // When only modulation has moved the real value, the host's own reading is unchanged and
        // it is not told; the change message still goes out.
        if (hostNow != hostBefore)
            tellListenersOfHostValue (hostNow);

        sendChangeMessage();
    }
}

// The face and this object are separate parameters with separate listeners: those of the face hear
// the value only through the first call, those added here only through the second.
void MidiParam::tellListenersOfHostValue (float hostValue)
{
    if (auto* face = hostFace.get())
        face->sendValueChangedMessageToListeners (hostValue);
    sendValueChangedMessageToListeners (hostValue);
}

void MidiParam::publishStateValue (float hostValue)
{
    // The audio thread and loaders leave the value for the message thread, which alone
    // writes the tree.
    stateValue.store (hostValue);
    if (juce::MessageManager::existsAndIsCurrentThread())
        writeStateValue();
    else
    {
        // Raised after stateValue is stored, so whoever finds the flag reads this value or a newer
        // one.
        stateValuePending.store (true);
        housekeeper->notePendingState();
    }
}

void MidiParam::writeStateValue()
{
    // Cleared before the value is read, so a value stored meanwhile is written on the next pass.
    stateValuePending.store (false);
    // loadState may replace paramState from a loader thread; the lock keeps that from happening
    // during the write.
    const juce::ScopedLock sl (paramStateLock);
    paramState.setProperty (valueId, stateValue.load(), nullptr);
}

void MidiParam::setHostValueSpaceProportion (float proportion)
{
    // Real values map to host space through the inversion like every other setter.
    setValueNormalised (isInverted() ? 1.0f - proportion : proportion, true, 0.0);
}

void MidiParam::setRealValue (float realValue)
{
    setHostValueSpaceProportion (convertTo0to1 (realValue));
    // What the set made of it (clamped, quantised), kept until a value is set another way.
    givenRealValue.store (getRealValue(), std::memory_order_relaxed);
}

float MidiParam::getRealValue() const
{
    return readValueObject ([] (const ParameterValueObject* vo) { return vo != nullptr ? vo->getValue() : 0.0f; });
}

// Taken from the real value, so unlike getValue it includes the modulation and ignores the
// inversion.
float MidiParam::getNormalisedValue() const
{
    return readValueObject (normalisedValueOf);
}

float MidiParam::normalisedValueOf (const ParameterValueObject* store) noexcept
{
    // convertTo0to1 (getRealValue()) from one look at the store.
    if (store == nullptr)
        return 0.0f;
    const auto& range = store->getMaxRange();
    return range.convertTo0to1 (range.snapToLegalValue (store->getValue()));
}

void MidiParam::setValueObject (ParameterValueObject::Ptr newValueObject)
{
    // Detaching works on the store held at that moment, so it has to come before the swap, and
    // attaching after it. Otherwise the old store would keep this parameter as a listener.
    detachFromValueObject();
    publishStore (std::move (newValueObject));
    attachToValueObject();
    sendChangeMessage();
    updateMasterLink();
}

void MidiParam::copyFrom (MidiParam* source, bool copyName)
{
    if (source != nullptr)
    {
        valueFormat = source->valueFormat;

        if (copyName)
            setName (source->getName(), false);

        setValueObject (source->getValueObject());
        // The store is already shared here, so this flag is the source's as well. Without a source
        // the new store is marked inactive.
        setActive (source->isActive() || source->isGestureActive());
    }
    else
    {
        setValueObject (new ParameterValueObject());
        setActive (false);
        setName ({}, false);
    }

    sendChangeMessage();
}

void MidiParam::setActive (bool shouldBeActive)
{
    const auto vo = getValueObject();
    if (vo != nullptr && vo->isActiveFlagSet() != shouldBeActive)
    {
        vo->setActiveFlag (shouldBeActive);
        sendChangeMessage();
    }
}

bool MidiParam::isActive() const
{
    return readValueObject ([] (const ParameterValueObject* vo) { return vo != nullptr && (vo->isActiveFlagSet() || vo->isGestureRunning()); });
}

bool MidiParam::isGestureActive() const
{
    return readValueObject ([] (const ParameterValueObject* vo) { return vo != nullptr && vo->isGestureRunning(); });
}

void MidiParam::setModulationOffset (float offset)
{
    const auto vo = getValueObject();
    if (vo != nullptr)
        vo->setModulationOffset (offset);
}

bool MidiParam::isModulated() const
{
    return readValueObject ([] (const ParameterValueObject* vo)
                            { return vo != nullptr && (vo->getModulationOffset() != 0.0f || vo->getBlockModulationSum() != 0.0f); });
}

float MidiParam::getDisplayModulation() const
{
    return readValueObject ([] (const ParameterValueObject* vo) { return vo != nullptr ? vo->getDisplayModulation() : 0.0f; });
}

//==============================================================================
void MidiParam::setRange (float min, float max)
{
    const auto vo = getValueObject();
    if (vo == nullptr)
        return;

    // The same range still clamps a value that lies outside it (set after setRanges).
    const auto& current = vo->getCurrentRange();
    const auto v = getRealValue();
    if (current.start == min && current.end == max && v >= min && v <= max)
        return;

    // A parameter still on the unit range takes the new range as its maximum; so does one
    // whose new range reaches beyond the maximum.
    const auto& maximum = vo->getMaxRange();
    if ((maximum.start == 0.0f && maximum.end == 1.0f) || min < maximum.start || max > maximum.end)
        vo->setRanges (min, max);

    vo->setCurrentRange (min, max);

    // Proportions refer to the maximum range, not the current one. With a plain maximum of 0..100,
    // narrowing to 20..60 turns a value of 80 into 60, which is set as 0.6.
    const auto clamped = juce::jmax (min, juce::jmin (max, getRealValue()));
    // Forced: a value outside the new range reads as the proportion of the bound it clamps
    // to, so an unforced set would see no change and leave it outside.
    const auto proportion = convertTo0to1 (clamped);
    setValueNormalisedInternal (isInverted() ? 1.0f - proportion : proportion, true, 0.0, true);
    sendChangeMessage();
}

void MidiParam::setRanges (float min, float max)
{
    const auto vo = getValueObject();
    if (vo != nullptr)
        vo->setRanges (min, max);
}

void MidiParam::setQuantisedRange (int mode, const juce::NormalisableRange<float>& range, int baseKey, int baseKeyMenu)
{
    const auto vo = getValueObject();
    if (vo != nullptr)
        vo->setQuantisedRange (mode, range, baseKey, baseKeyMenu);
}

void MidiParam::setDefault (float value, bool isNormalised)
{
    const auto vo = getValueObject();
    if (vo != nullptr)
        vo->setDefault (value, isNormalised);
}

void MidiParam::setSkew (float skew)
{
    const auto vo = getValueObject();
    if (vo == nullptr || vo->getMaxRange().skew == skew)
        return;

    // The proportion is kept and the real value moves.
    const auto proportion = getValue();
    vo->setSkew (skew);
    // Forced, because the proportion is the same as before and would pass for no change, although
    // it now stands for another real value.
    setValueNormalisedInternal (proportion, true, 0.0, true);
}

void MidiParam::setSkewForCentre (float centre)
{
    const auto vo = getValueObject();
    if (vo == nullptr)
        return;

    auto& range = vo->getActiveRangeMode().maxRange;
    const auto centreProportion = (centre - range.start) / (range.end - range.start);
    // Written as a negation so that not-a-number, which an empty range can give, is turned away
    // too. A centre on either bound has no usable skew and leaves the range as it was.
    if (! (centreProportion > 0.0f && centreProportion < 1.0f))
        return;

    const auto proportion = getValue();
    range.symmetricSkew = false;
    // Solves centreProportion to the power skew = 0.5. For a centre of 25 on 0..100 that is log
    // 0.5 / log 0.25 = 0.5, and 0.25 to the power 0.5 is 0.5, so 25 sits at mid-travel.
    range.skew = std::log (0.5f) / std::log (centreProportion);
    setValueNormalisedInternal (proportion, true, 0.0, true);
}

void MidiParam::setRangeKeepingValue (float min, float max, float skewCentre)
{
    // Both skews keep the slider's place, so the value is given again once they are set.
    const auto kept = juce::jlimit (min, max, getRealValue());
    setRange (min, max);
    // setRange keeps a maximum that already covers the new range: going from 0..100 to 20..60 it
    // narrows only the current range. This call brings the maximum to 20..60 as well.
    setRanges (min, max);
    if (skewCentre > min && skewCentre < max)
        setSkewForCentre (skewCentre);
    else
        setSkew (1.0f);
    setRealValue (kept);
}

void MidiParam::setUnits (const juce::String& units)
{
    const auto vo = getValueObject();
    if (vo == nullptr || units == vo->getUnits())
        return;

    // Measures need the beat mode; where it is not enabled the present units stay.
    if (units == "meas" && vo->getRangeMode (ParameterValueObject::beatMode).enabled == 0)
        return;

    vo->setUnits (units);
}

juce::String MidiParam::getUnits() const
{
    const auto vo = getValueObject();
    return vo != nullptr ? vo->getUnits() : juce::String();
}

int MidiParam::getUnitCode() const noexcept
{
    return readValueObject ([] (const ParameterValueObject* vo) { return vo != nullptr ? vo->getUnitCode() : (int) ParameterValueObject::otherUnit; });
}

void MidiParam::setBeatQuantisation (int type)
{
    const auto vo = getValueObject();
    if (vo != nullptr)
    {
        vo->setBeatQuantisation (type);
        sendChangeMessage();
    }
}

void MidiParam::setPitchQuantisation (int mask)
{
    const auto vo = getValueObject();
    if (vo != nullptr)
    {
        vo->setPitchQuantisation (mask);
        sendChangeMessage();
    }
}

void MidiParam::setBaseKey (int key)
{
    const auto vo = getValueObject();
    if (vo != nullptr)
        vo->setBaseKey (key);
}

bool MidiParam::isQuantised() const
{
    return readValueObject ([] (const ParameterValueObject* vo) { return vo != nullptr && vo->isQuantised(); });
}

juce::NormalisableRange<float> MidiParam::getCurrentRange() const
{
    const auto vo = getValueObject();
    return vo != nullptr ? vo->getCurrentRange() : fallbackRange;
}

juce::NormalisableRange<float> MidiParam::getMaxRange() const
{
    return getNormalisableRange();
}

float MidiParam::skewProportion (float proportion) const
{
    // Raises to the skew, as the range does on the way to a proportion: 0.25 with a skew of 0.5
    // gives 0.5. The limit lets not-a-number through, so the last line turns that into 0.
    auto p = juce::jlimit (0.0f, 1.0f, proportion);
    const auto skew = getNormalisableRange().skew;

    if (skew != 1.0f && p != 0.0f)
        p = std::pow (p, skew);

    return std::isnan (p) ? 0.0f : p;
}

void MidiParam::setChoices (const juce::StringArray& newChoices)
{
    choices = newChoices;
    choiceFlag = ! newChoices.isEmpty();
    sendChangeMessage();
}

void MidiParam::setParamID (const juce::String& text)
{
    // A text with nothing left after filtering keeps the present identifier. Later calls can
    // change the identifier but leave a name that is already set.
    if (const auto filtered = toIdentifierText (text); filtered.isNotEmpty())
        identifier = filtered;

    if (paramName.isEmpty())
        setName (text, false);
}

//==============================================================================
void MidiParam::beginGesture()
{
    const auto vo = getValueObject();
    if (vo == nullptr || vo->isGestureRunning())
        return;

    // The host is told before the store starts its gesture, so its own gesture is already open
    // when listeners of the store react. A gesture already running, also one begun through another
    // parameter on the same store, makes the call do nothing.
    if (hostGestureMessagesGoDirect())
        tellHostGestureBegins();

    vo->startGesture();
}

void MidiParam::endGesture()
{
    const auto vo = getValueObject();
    if (vo == nullptr || ! vo->isGestureRunning())
        return;

    if (hostGestureMessagesGoDirect())
        tellHostGestureEnds();

    vo->setGestureRunning (false);
}

juce::Colour MidiParam::getDisplayColour() const
{
    // Climbs to the last parameter in the chain of masters and takes its ring colour; a missing
    // link or a link to itself ends the climb.
    const auto* p = this;
    for (int i = 0; i < longestMasterChain; ++i)
    {
        const auto* next = p->masterLink.get();
        if (next == nullptr || next == p)
            break;
        p = next;
    }
    return p->getRingColour();
}

//==============================================================================
bool MidiParam::handleKey (const juce::KeyPress& key, bool isDown)
{
    if (isKeyLearning() && isDown)
    {
        setMappedKey (key);
        ParameterNotices::show ("Mapped Key: " + key.getTextDescription());
        return true;
    }

    const auto mapped = getMappedKey();
    if (mapped.getKeyCode() == 0)
        return false;

    // A key learned without modifiers also fires with modifiers held; letters match in
    // either case, as key codes do everywhere in the framework.
    const bool sameKeyCode = juce::KeyPress (key.getKeyCode()) == juce::KeyPress (mapped.getKeyCode());
    if (! (key == mapped) && ! (! mapped.getModifiers().isAnyModifierKeyDown() && sameKeyCode))
        return false;

    float newValue = isDown ? 1.0f : 0.0f;

    if (triggerMode.load() == 1)
    {
        // The release belongs to the mapped key, so it counts as used, but a toggle acts on the
        // press alone.
        if (! isDown)
            return true;
        newValue = getRealValue() >= 0.5f ? 0.0f : 1.0f;
    }

    // Each key event is a complete gesture, so the host sees begin, value and end together. If a
    // gesture was already running, beginGesture does nothing and endGesture ends that one.
    beginGesture();
    setValueNormalised (newValue, true, 0.0);
    endGesture();
    return true;
}

void MidiParam::handleMappedValue (float value, double time)
{
    const auto vo = getValueObject();
    if (vo == nullptr)
        return;

    // Mode 0 passes the value on as it is. In the other modes whatever lies above 0 becomes 1, so
    // a note of velocity 20 triggers as fully as one of 127.
    const auto mode = triggerMode.load();
    auto a = value;

    if (mode != 0 && a > 0.0f)
        a = 1.0f;

    // A release in mode 2 counts only when no mapping still reads 1: with two triggers held, the
    // value drops on the second release.
    if (mode == 2 && a == 0.0f && anyMappingHeld())
        return;

    if (mode == 1)
    {
        // In mode 1 the release is ignored and each press flips the value around 0.5; acting on
        // both would undo the toggle on release.
        if (a == 0.0f)
            return;
        a = getRealValue() >= 0.5f ? 0.0f : 1.0f;
    }

    // Audio thread: the value object takes the gesture and the value at once; its listeners,
    // the host and the flag Values hear of them on the message thread (finishAudioThreadWork).
    const bool tellHost = hostGestureMessagesGoDirect();
    int work = mappedValueArrived;

    if (! vo->isGestureRunning())
    {
        vo->startGesture (false);
        if (tellHost)
            work |= mappedGestureBegan;
    }

    // The set returns nothing, so its effect is found by comparing. The real and the host value
    // are compared apart because one can move without the other, and each has its own listeners to
    // tell.
    const auto valueBefore = vo->getValue();
    const auto hostBefore = getValue();
    setValueNormalised (a, false, time);
    if (vo->getValue() != valueBefore)
        work |= mappedValueChanged;
    if (getValue() != hostBefore)
        work |= mappedHostValueChanged;

    if (vo->isGestureRunning())
    {
        vo->setGestureRunning (false, false);
        if (tellHost)
            work |= mappedGestureEnded;
    }

    // Raised once the gesture has stopped: the message thread takes each call's work whole.
    pendingMappedWork.fetch_or (work);
}

void MidiParam::finishAudioThreadWork()
{
    MidiLearner::finishAudioThreadWork();

    // Takes the flags of the calls since the last pass in one step. Several mapped values in
    // between become one round of notices with the latest value, and flags raised from here on
    // wait for the next pass.
    const auto work = pendingMappedWork.exchange (0);
    const auto vo = getValueObject();
    if (work == 0 || vo == nullptr)
        return;

    // The host has to hear begin, value and end in this order, so the begin goes out before the
    // value notices and the end after them.
    if ((work & mappedGestureBegan) != 0)
        tellHostGestureBegins();

    if ((work & mappedValueChanged) != 0)
    {
        vo->notifyListeners (true);
        sendChangeMessage();
    }

    if ((work & mappedHostValueChanged) != 0)
        tellListenersOfHostValue (getValue());

    vo->syncFlagValues();

    // A gesture running now ends itself: a control's, or mapped MIDI's with its own end.
    if ((work & mappedGestureEnded) != 0 && ! vo->isGestureRunning())
        tellHostGestureEnds();
}

int MidiParam::getMidiValue() const
{
    // The fraction is cut off, not rounded: a host value of 0.5 gives 63.
    return (int) (getValue() * 127.0f);
}

//==============================================================================
namespace
{
// The parameter that learning is done on: the master when a master link holds one.
MidiParam* learningMaster (MidiParam* master, const MidiParam* self)
{
    return master != self ? master : nullptr;
}
} // namespace

// This and the learning methods below name MidiLearner outright when calling the master. A virtual
// call would pass on to the master's own master, and masters linked in a ring would never return.
bool MidiParam::isMapped() const
{
    if (auto* m = learningMaster (masterLink.get(), this))
        return m->MidiLearner::isMapped();
    return MidiLearner::isMapped();
}

bool MidiParam::isKeyLearning() const
{
    if (auto* m = learningMaster (masterLink.get(), this))
        return m->MidiLearner::isKeyLearning();
    return MidiLearner::isKeyLearning();
}

void MidiParam::setKeyLearning (bool shouldLearn)
{
    if (auto* m = learningMaster (masterLink.get(), this))
        m->MidiLearner::setKeyLearning (shouldLearn);
    else
        MidiLearner::setKeyLearning (shouldLearn);
}

juce::KeyPress MidiParam::getMappedKey() const
{
    if (auto* m = learningMaster (masterLink.get(), this))
        return m->MidiLearner::getMappedKey();
    return MidiLearner::getMappedKey();
}

void MidiParam::setMappedKey (const juce::KeyPress& key)
{
    if (auto* m = learningMaster (masterLink.get(), this))
        m->MidiLearner::setMappedKey (key);
    else
        MidiLearner::setMappedKey (key);
}

const juce::OwnedArray<MidiMapEntry>& MidiParam::getMappings() const
{
    if (auto* m = learningMaster (masterLink.get(), this))
        return m->MidiLearner::getMappings();
    return MidiLearner::getMappings();
}

void MidiParam::addMapping (const MidiMapEntry& entry)
{
    if (auto* m = learningMaster (masterLink.get(), this))
    {
        m->MidiLearner::addMapping (entry);
        // The base call ran on the master, so this parameter's own learning flag has to be lowered
        // here.
        midiLearning = false;
    }
    else
    {
        MidiLearner::addMapping (entry);
    }
}

void MidiParam::clearMappings()
{
    if (auto* m = learningMaster (masterLink.get(), this))
        m->MidiLearner::clearMappings();
    else
        MidiLearner::clearMappings();
}

bool MidiParam::hasMatchingMapping (const juce::MidiMessage& message, bool compareAllBytes) noexcept
{
    if (auto* m = learningMaster (masterLink.get(), this))
        return m->MidiLearner::hasMatchingMapping (message, compareAllBytes);
    return MidiLearner::hasMatchingMapping (message, compareAllBytes);
}

bool MidiParam::getFirstMappedMessage (juce::MidiMessage& result) noexcept
{
    if (auto* m = learningMaster (masterLink.get(), this))
        return m->MidiLearner::getFirstMappedMessage (result);
    return MidiLearner::getFirstMappedMessage (result);
}

//==============================================================================
void MidiParam::saveState (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName (getStateIdentifier(), nullptr);
    const auto vo = getValueObject();

    if (vo == nullptr)
    {
        child.setProperty (unitsId, juce::String(), nullptr);
        child.getOrCreateChildWithName (automatorId, nullptr);
        return;
    }

    const auto& free = vo->getRangeMode (ParameterValueObject::freeMode);
    child.setProperty (freeCurrentMinId, (double) free.currentRange.start, nullptr);
    child.setProperty (freeCurrentMaxId, (double) free.currentRange.end, nullptr);
    child.setProperty (freeMaxMinId, (double) free.maxRange.start, nullptr);
    child.setProperty (freeMaxMaxId, (double) free.maxRange.end, nullptr);

    const auto& beat = vo->getRangeMode (ParameterValueObject::beatMode);
    // Only the free mode's maximum range is saved. For beat and pitch the tree holds just the
    // bounds that are narrower than the maximum of the mode, and loading takes the others from the
    // store.
    writeBoundIfNarrowed (child, beatCurrentMinId, beat.currentRange.start, beat.maxRange.start);
    writeBoundIfNarrowed (child, beatCurrentMaxId, beat.currentRange.end, beat.maxRange.end);

    const auto& pitch = vo->getRangeMode (ParameterValueObject::pitchMode);
    writeBoundIfNarrowed (child, pitchCurrentMinId, pitch.currentRange.start, pitch.maxRange.start);
    writeBoundIfNarrowed (child, pitchCurrentMaxId, pitch.currentRange.end, pitch.maxRange.end);

    child.setProperty (unitsId, vo->getUnits(), nullptr);
    child.setProperty (beatTypeId, vo->getBeatQuantisation(), nullptr);
    child.setProperty (pitchMaskId, vo->getPitchQuantisation(), nullptr);
    // Converted from the host-space value, without modulation, and loadState reads it back in the
    // same space. An inverted 0..100 parameter stored at 0.25 saves 75; loading 75 sets host value
    // 0.75, which is stored as 0.25 again.
    child.setProperty (valueId, (double) convertFrom0to1 (getValue()), nullptr);
    child.getOrCreateChildWithName (automatorId, nullptr);
}

void MidiParam::loadState (juce::ValueTree tree)
{
    // A loader thread that has been asked to stop leaves the parameter as it is.
    if (! tree.isValid() || meta || juce::Thread::currentThreadShouldExit())
        return;

    const auto vo = getValueObject();
    if (vo == nullptr)
        return;

    auto child = tree.getOrCreateChildWithName (getStateIdentifier(), nullptr);
    {
        // A copy, so that later writes to paramState do not reach the caller's tree. It is made
        // before the lock is taken, which keeps the time under the lock short.
        auto copy = child.createCopy();
        const juce::ScopedLock sl (paramStateLock);
        paramState = copy;
    }

    // Modulation is cleared before a value is set; otherwise an old offset would be added to the
    // loaded value.
    vo->setDisplayModulation (0.0f);
    vo->setModulationOffset (0.0f);
    vo->clearModulation();

    if (! child.hasProperty (valueId))
    {
        // The default is kept as a linear proportion of the range; the range's own
        // conversion of the real default gives the skewed proportion that brings it back.
        // Float arithmetic, the inverse of the division that stored it, gives back round
        // defaults exactly.
        const auto& range = vo->getMaxRange();
        const auto realDefault = range.start + vo->getDefault() * (range.end - range.start);
        const auto proportion = range.convertTo0to1 (realDefault);
        setValueNormalised (isInverted() ? 1.0f - proportion : proportion, false);

        if (std::abs (vo->getValue() - realDefault) <= defaultRoundTripTolerance * std::abs (range.end - range.start))
            vo->setValue (realDefault, false);
        return;
    }

    setActive (true);

    if (juce::Thread::currentThreadShouldExit())
        return;

    // Persistence mode 2 restores the value alone; ranges, quantisation and units stay as they
    // are.
    if (persistenceMode.load() != 2)
    {
        auto& free = vo->getRangeMode (ParameterValueObject::freeMode);
        // The maximum's bounds come first, because loadCurrentRange builds the current range from
        // the maximum.
        loadBound (free.maxRange.start, child, freeMaxMinId);
        loadBound (free.maxRange.end, child, freeMaxMaxId);
        loadCurrentRange (free.currentRange, free.maxRange, child, freeCurrentMinId, freeCurrentMaxId);

        auto& beat = vo->getRangeMode (ParameterValueObject::beatMode);
        loadCurrentRange (beat.currentRange, beat.maxRange, child, beatCurrentMinId, beatCurrentMaxId);

        auto& pitch = vo->getRangeMode (ParameterValueObject::pitchMode);
        loadCurrentRange (pitch.currentRange, pitch.maxRange, child, pitchCurrentMinId, pitchCurrentMaxId);

        if (child.hasProperty (beatTypeId))
        {
            auto q = (int) child.getProperty (beatTypeId);

            // Sessions of older versions kept mixes in percent and pans on -100..100.
            if (vo->getUnits() == "%" && displayName.contains ("Mix"))
            {
                vo->setRanges (0.0f, 100.0f);
                setRange (0.0f, 100.0f);
                q = 0;
            }

            if (displayName.equalsIgnoreCase ("Pan"))
            {
                vo->setRanges (-100.0f, 100.0f);
                setRange (-100.0f, 100.0f);
                q = 0;
            }

            if (beat.enabled != 0 && q != vo->getBeatQuantisation())
                setBeatQuantisation (q);
        }

        if (child.hasProperty (pitchMaskId) && pitch.enabled != 0)
            if (const auto mask = (int) child.getProperty (pitchMaskId); mask != vo->getPitchQuantisation())
                setPitchQuantisation (mask);

        setUnits (child.getProperty (unitsId, vo->getUnits()).toString());

        // Negated so that equal, reversed and not-a-number bounds all lead to the reset.
        if (! (free.currentRange.start < free.currentRange.end))
            vo->resetCurrentRange();
    }

    // Comes after ranges and quantisation, because the conversion to a proportion and the set
    // itself use them: 50 is 0.5 on 0..100 but 0.25 on 0..200.
    setValueNormalised (convertTo0to1 (readFloat (child, valueId, getRealValue())), false);
    sendChangeMessage();
}

void MidiParam::saveMappingState (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName (getStateIdentifier(), nullptr);
    child.setProperty (invertedId, isInverted(), nullptr);

    // saveState adds a level of its own, so the value lands in a child of the same name inside
    // this one. loadMappingState passes the same child to loadState, which finds it there.
    if (const auto mode = persistenceMode.load(); mode == 1 || mode == 2)
        saveState (child);
}

namespace
{
// The restores done when the settings load running on this thread was asked for; none: every
// value loads.
thread_local int settingsLoadRestoresBefore = std::numeric_limits<int>::max();
} // namespace

MidiParam::SettingsLoadScope::SettingsLoadScope (int restoresBefore) noexcept
    : previous (settingsLoadRestoresBefore)
{
    // The limit is per thread, so loads on other threads are untouched. Each scope puts back the
    // one before it, which lets scopes nest.
    settingsLoadRestoresBefore = restoresBefore;
}

MidiParam::SettingsLoadScope::~SettingsLoadScope()
{
    settingsLoadRestoresBefore = previous;
}

void MidiParam::loadMappingState (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName (getStateIdentifier(), nullptr);
    restoreMappings (child);
    // Set before loadState, which takes the saved value as host space and so depends on this flag.
    setInverted ((bool) child.getProperty (invertedId, false));

    // A restore that came after the settings load was asked for wins over the settings.
    const auto vo = getValueObject();
    // With a scope of 3 restores and a store that now counts 4, the saved value is skipped;
    // mappings and inversion have been loaded by then.
    if (vo != nullptr && vo->getHostRestore() > settingsLoadRestoresBefore)
        return;

    if (const auto mode = persistenceMode.load(); mode == 1 || mode == 2)
        loadState (child);
}

//==============================================================================
void MidiParam::valueObjectChanged (ParameterValueObject* changed)
{
    // The pointer is only compared, so a notice from a store that has since been replaced is
    // ignored.
    if (changed == valueObject.load())
        sendChangeMessage();
}

void MidiParam::valueChanged (juce::Value& value)
{
    const auto vo = getValueObject();
    if (vo == nullptr)
        return;

    if (value.refersToSameSourceAs (vo->getGestureValue()))
    {
        // With direct host messages off, the host hears of gestures from here and the timer.
        if (hostGestureNotifications.load() || getHostIndex() == -1)
            return;

        // The parameter may be deleted before the message thread runs the call; the weak reference
        // then reads as null and nothing happens.
        juce::WeakReference<MidiParam> weakThis (this);
        juce::MessageManager::callAsync ([weakThis]
                                         {
                                             if (auto* p = weakThis.get())
                                                 p->tellHostOfGestureChangeLate(); });
    }
    else if (value.refersToSameSourceAs (vo->getActiveValue()))
    {
        sendChangeMessage();
    }
}

void MidiParam::tellHostOfGestureChangeLate()
{
    const auto vo = getValueObject();
    if (vo == nullptr)
        return;

    // A gesture that began and ended unseen still opens on the host first.
    tellHostGestureBegins();

    // If the gesture is still running, the host's stays open and the end arrives here as another
    // change. If it has stopped, the timer waits for the sets to die down before it sends the end.
    if (! (bool) vo->getGestureValue().getValue())
        startTimer (lateGestureEndTickMs);
}

void MidiParam::timerCallback()
{
    const auto sinceLastSet = (juce::int32) juce::Time::getMillisecondCounter() - getLastSetTime();

    // Each set moves the last set time on, so the end follows the last one: after a set at 1000 ms
    // it goes out on the first tick at or after 1100 ms.
    if (sinceLastSet >= lateGestureEndDelayMs)
    {
        tellHostGestureEnds();
        stopTimer();
    }
}
