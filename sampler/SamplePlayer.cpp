/*
 * Plays one audio clip as a one-shot, a drum hit, a loop or a long track, and can record its input
 * into that clip or overdub it. Message-side calls put launches and stops into a FIFO, which
 * process() drains on the audio thread; there, button presses, cue presses, slices and bar
 * positions become events in pendingEvents. render() cuts the block at the offsets of those
 * events, reads the clip at a speed per sample and fades the old sound out under the new. Atomic
 * flags carry work back the other way, for pollMessageThreadWork() to do on the message thread.
 * The event list and the render state belong to the audio thread, so other threads go through the
 * FIFO, the seek request or an atomic. Saving and restoring keep cues, loop points, mode and clip
 * in a child tree, and learned MIDI mappings apart from them.
 */
#include "sampler/SamplePlayer.h"

#include "core/shared/MySharedData.h"
#include "core/shared/Notices.h"
#include "core/shared/SharedConstants.h"
#include "sampler/SamplePlayerEffectsHost.h"
#include "sampler/SamplePlayerMidiAdaptor.h"
#include "turntable/Turntable.h"

namespace
{
const juce::Identifier playerChildId { "samplePlayer" };
const juce::Identifier playModeId { "playMode" };
const juce::Identifier linkedTurntableId { "linkedTT" };
const juce::Identifier entranceTypeId { "entranceType" };
const juce::Identifier soloEntranceTypeId { "soloEntranceType" };
const juce::Identifier tempoEntranceTypeId { "tempoEntranceType" };
constexpr int playerRestoreWaitMs = 20;
constexpr float velocityCueThreshold = 0.5f;
// Events closer than a tenth of a sample are one; 10.1 - 10.0 is a hair below 0.1 in doubles.
constexpr double mergeDistance = 0.1 - 1.0e-9;
// The gap is measured from the last event of "Play" or "Launch", a release included, so 299 ms
// after letting go a loop press still counts as the second one and 300 ms after it does not.
constexpr juce::uint32 doublePressMs = 300;
// A loop fitted with a single-precision "Tempo" ends a hair short of its length: that is the end.
constexpr double loopEndSlack = 1.0e-3;
// A record is silent up to the first speed and sounds in full from the second: at a twentieth
// of its pitch a record is still heard, at the first a 100 Hz tone is half a hertz.
constexpr float silentUpToSpeed = 0.005f, fullFromSpeed = 0.05f;
// Scales the speed between the two limits to 0..1: at 0.0275 the excess over 0.005 is 0.0225, and
// 0.0225 / 0.045 gives 0.5.
constexpr float restSpan = 1.0f / (fullFromSpeed - silentUpToSpeed);
// Time the gain takes for a full swing between 0 and 1. prepare() turns it into a step per sample,
// 1/240 at 48000 Hz.
constexpr double restRampSeconds = 0.005;

// Smooth at both ends, so that the gain has no corner where the speed crosses them.
float restGainFor (float speed) noexcept
{
    // The sign is dropped, so a clip running backwards gets the same gain as one running forwards.
    const auto t = juce::jlimit (0.0f, 1.0f, (std::abs (speed) - silentUpToSpeed) * restSpan);
    // The curve is flat at 0 and at 1 and steepest between them: t = 0.25 gives 0.0625 * 2.5 =
    // 0.156, t = 0.5 gives 0.5.
    return t * t * (3.0f - 2.0f * t);
}

// Back by whole loops, keeping the fraction.
void wrapIntoLoop (double& pos, double loopStart, double loopEnd) noexcept
{
    // The length must be above zero, as it is a divisor below; readSegment() wraps only loops of
    // at least one sample. With a loop from 100 to 200, position 350 goes back two lengths to 150.
    // Position 199.9995 counts as the end and goes back one length to 99.9995, a hair before the
    // start, so the timing loses nothing.
    const auto length = loopEnd - loopStart;
    if (pos >= loopEnd - loopEndSlack)
        pos -= length * juce::jmax (1.0, std::floor ((pos - loopStart + loopEndSlack) / length));
}

// Numbers are handed out from 0 for the life of the process and are not given back when a player
// goes. The atomic step keeps two players built at the same time from sharing one.
std::atomic<int> playerCounter { 0 };

// Guards focusedPlayer, which is written by setFocused() and by the destructor and read by
// getFocused().
juce::CriticalSection focusLock;
juce::WeakReference<InternalPlugin> focusedPlayer;

const juce::Colour launchGreen { 0xff008000 };
const juce::Colour recordRed { 0xffff0000 };
const juce::Colour stopBlue { 0xff0000ff };
const juce::Colour cueLime { 0xff00ff00 };
const juce::Colour sliceGold { 0xffffd700 };

// These names are the stored format, counted from 0: the first cue is "playPoint0". A change here
// would orphan the cues in saved sessions.
juce::Identifier playPointId (int n) { return "playPoint" + juce::String (n); }
// Number 0 holds the loop's start and number 1 its end.
juce::Identifier loopPointId (int n) { return "loopPoint" + juce::String (n); }

// Text is refused even when it spells a number, so readNumber() answers it with the fallback.
bool isNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble() || v.isBool(); }

// A stored number that is missing, of another type or not finite keeps the fallback.
double readNumber (const juce::ValueTree& tree, const juce::Identifier& id, double fallback)
{
    const auto v = tree.getProperty (id);
    if (! isNumber (v))
        return fallback;
    const auto d = (double) v;
    return std::isfinite (d) ? d : fallback;
}

// The range is tested on the double, before the cast, because casting a value an int cannot hold
// is undefined. A value out of range gives the fallback and is not clamped; a fraction inside it
// is cut, so 2.7 becomes 2.
int readWhole (const juce::ValueTree& tree, const juce::Identifier& id, int fallback, int minimum, int maximum)
{
    const auto d = readNumber (tree, id, (double) fallback);
    if (d < (double) minimum || d > (double) maximum)
        return fallback;
    return (int) d;
}

// Only characters that every file system takes, never a path step of its own.
juce::String fileNamePart (const juce::String& text, const juce::String& fallback)
{
    auto legal = juce::File::createLegalFileName (text).removeCharacters ("/\\").trim();
    // Leading dots go because ".." would name the parent folder and a single dot hides a file on
    // some systems. Text made of dots alone ends up empty and takes the fallback.
    while (legal.startsWithChar ('.'))
        legal = legal.substring (1);
    return legal.isEmpty() ? fallback : legal;
}

// The owner keeps the object and the caller gets a plain pointer for further setup. The range is
// set before the default and the value, since both are given in its units and not as positions
// from 0 to 1.
MidiParam* makeParam (juce::OwnedArray<MidiParam>& owner, const juce::String& name, float minimum, float maximum, float initial)
{
    auto* p = owner.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    p->setRange (minimum, maximum);
    p->setDefault (initial, false);
    p->setRealValue (initial);
    return p;
}

// A mode of 0 skips setButtonMode(), and a default-constructed colour leaves the parameter's own
// colour, which is how "Clear" is made.
MidiParam* makeButton (juce::OwnedArray<MidiParam>& owner, const juce::String& name, int buttonMode, juce::Colour colour)
{
    auto* p = makeParam (owner, name, 0.0f, 1.0f, 0.0f);
    if (buttonMode != 0)
        p->setButtonMode (buttonMode);
    if (colour != juce::Colour())
        p->getValueObject()->setColour (colour, true);
    return p;
}

constexpr int toggle = 1, momentary = 2, plain = 0;

// The decks that exist now: a saved link beyond them names none.
int countDecks()
{
    auto shared = MySharedData::getInstance();
    // Held for the whole walk, so that no processor can join or leave the list during the count.
    const juce::ScopedLock sl (shared->getRegistryLock());
    int decks = 0;
    for (auto* processor : shared->getRegisteredProcessors())
        decks += dynamic_cast<Turntable*> (processor) != nullptr ? 1 : 0;
    return decks;
}
} // namespace

//==============================================================================
SamplePlayer::SamplePlayer()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , envelope (new ADSRMod())
{
    // A rate to start with; prepare() replaces it with the one the host runs at.
    envelope->setSampleRate (44100);
    index = playerCounter.fetch_add (1);
    // The input is the recording's source: fades and skipped blocks lead to silence, not to it.
    isInstrument = true;

    // This switch is kept outside the parameter list, which is why the MIDI map methods at the end
    // of the file treat it separately.
    enabledParam.setRealValue (1.0f);
    enabledParam.setName ("enabled", false);

    // Cues are fractions of the clip's length, spread evenly from 0 and ending below 1, so they
    // fit a clip of whatever length is loaded later.
    for (int i = 0; i < CueControl::numCues; ++i)
        cues.setCue (i, (float) i / (float) CueControl::numCues);

    // The velocity of the press is not the launch's: a set cue always launches at full level.
    cues.onTrigger = [this] (int cueIndex, float)
    {
        if (clip.loading.load() || clip.getLength() == 0)
            return;
        // The fraction becomes a whole sample: a cue at 0.25 in a clip of 1000 samples launches at
        // 250. This press also takes the focus.
        launch ((int) (cues.getCue (cueIndex) * (float) getClipLength()), 1.0f, true);
    };

    // The order counts from here on: the parameters exist before the MIDI adaptor and the effects
    // host are built, since both are handed this player.
    buildParameters();
    registerParameters();
    midiAdaptor = std::make_unique<SamplePlayerMidiAdaptor> (*this);

    auto host = std::make_unique<SamplePlayerEffectsHost> (*this);
    effectsHost = std::move (host);
    // Called again with the same number because the effects host exists only now and still needs
    // its type and name.
    setIndex (index);
    effectsHost->addChangeListener (this);
    recordFinisher.addChangeListener (&finisherListener);
    attachClipListeners();

    // Polling starts last, because pollMessageThreadWork() uses the adaptor and the parameters
    // without checking that they exist.
    messagePoll.startPolling();
}

SamplePlayer::~SamplePlayer()
{
    shutDownProcessor();
    // The scan works on this player: it is stopped and joined before anything of it goes.
    clipScanner.reset();
    // Polling ends before the adaptor goes, since the poll calls into it unchecked.
    messagePoll.stopPolling();
    midiAdaptor.reset();
    // The listener is taken off first, so that the finisher cannot report to a player on its way
    // out. The exit flag is set before notify(), so a waiting thread wakes, sees it and leaves;
    // stopThread() then allows it four seconds.
    recordFinisher.removeChangeListener (&finisherListener);
    recordFinisher.signalThreadShouldExit();
    recordFinisher.notify();
    recordFinisher.stopThread (4000);
    detachClipListeners();
    for (auto* p : ownParams)
        p->onChange = nullptr;
    {
        // Without this getFocused() could still hand out a player whose members are already being
        // taken down.
        const juce::ScopedLock sl (focusLock);
        if (focusedPlayer.get() == this)
            focusedPlayer = nullptr;
    }
    if (effectsHost != nullptr)
        effectsHost->removeChangeListener (this);
    // The callback captures this player, so it is dropped before the rest is torn down.
    cues.onTrigger = nullptr;
    // The chain mirrors the parameters below: it goes first.
    effectsHost.reset();
    clearParams();
}

// The order of these calls is a contract: the rest of the class reaches ownParams through
// constants such as launchIndex and tempoIndex. A parameter inserted in the middle shifts those
// after it, and the constants have to move with it.
void SamplePlayer::buildParameters()
{
    // Both loop points rest at 0, which readSegment() takes as the whole clip, because an end that
    // is not past the start is replaced by the clip's length.
    loopIn.setDefault (0.0f, false);
    loopOut.setDefault (0.0f, false);

    auto* launchParam = makeButton (ownParams, "Launch", plain, launchGreen);
    // Presses of "Launch", "Play" and the cues are fetched with takeTimedEvents(), so these
    // controls have timed events switched on; that gives a launch its place inside the block.
    launchParam->getValueObject()->setTimedEventsEnabled (true);
    launchParam->setName ("Launch", false);
    makeButton (ownParams, "Record", toggle, recordRed);
    makeButton (ownParams, "Play", momentary, launchGreen)->getValueObject()->setTimedEventsEnabled (true);
    makeButton (ownParams, "Stop", momentary, stopBlue);
    makeButton (ownParams, "Stack", toggle, recordRed);
    makeButton (ownParams, "Clear", momentary, {});

    for (int k = 1; k <= CueControl::numCues; ++k)
    {
        // Neighbouring cues lie a twelfth of the colour circle apart, so cue 4 is turned by 0.25.
        // After twelve cues the colours would repeat.
        auto* cue = makeButton (ownParams, "Cue" + juce::String (k), momentary, cueLime.withRotatedHue ((float) (k - 1) / 12.0f));
        cue->getValueObject()->setTimedEventsEnabled (true);
        cue->setName (juce::String (k), false);
    }
    // A loop of its own, so that the cue buttons stay one unbroken run and can be reached as
    // firstCueIndex + k. Merging the two loops would interleave them and break that.
    for (int k = 1; k <= CueControl::numCues; ++k)
        makeButton (ownParams, "Clear Cue" + juce::String (k), momentary, cueLime.withRotatedHue ((float) (k - 1) / 12.0f))
            ->setName ("X", false);

    for (auto* source : { &inNode.getVolume(), &inNode.getPan(), &inNode.getMute(), &inNode.getSolo() })
        ownParams.add (new MidiParam (source->getName (1000), source));

    auto* stackDecay = makeParam (ownParams, "Stack Decay", 0.0f, 100.0f, 0.0f);
    stackDecay->setUnits ("%");
    stackDecay->setSkewForCentre (20.0f);

    // Both arrays run attack, decay, sustain, release and must stay in step. setValueNormalised()
    // takes the numbers as positions from 0 to 1, not as seconds.
    const float envelopeDefaults[] = { 0.0f, 0.0f, 1.0f, 0.02f };
    MidiParam* envelopeParams[] = { &envelope->attackParam, &envelope->decayParam, &envelope->sustainParam, &envelope->releaseParam };
    for (int i = 0; i < 4; ++i)
    {
        envelopeParams[i]->setDefault (envelopeDefaults[i], true);
        envelopeParams[i]->setValueNormalised (envelopeDefaults[i], false);
        ownParams.add (new MidiParam (envelopeParams[i]->getName (1000), envelopeParams[i]));
    }

    // The value is set once more after the skew, because a skew changes which position stands for
    // a given value.
    auto* tempo = makeParam (ownParams, "Tempo", 0.125f, 8.0f, 1.0f);
    tempo->setSkew (0.4f);
    tempo->setRealValue (1.0f);

    auto* pitch = makeParam (ownParams, "PitchSemis", -12.0f, 12.0f, 0.0f);
    pitch->setName ("Pitch", false);
    pitch->setQuantisedRange (ParameterValueObject::pitchMode, juce::NormalisableRange<float> (-12.0f, 12.0f), 0, 0);
    pitch->setPitchQuantisation (4095);
    pitch->setUnits ("semis");

    auto* speed = makeParam (ownParams, "Speed", -24.0f, 24.0f, 0.0f);
    speed->setQuantisedRange (ParameterValueObject::pitchMode, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, 0);
    speed->setUnits ("semis");

    // A bare factor on the playing speed: 1 is normal, 0 stands still and a negative value runs
    // backwards. nudgeTowards() uses it to steer the position.
    makeParam (ownParams, "Freq", -64.0f, 64.0f, 1.0f);
    // How many bars the loop is meant to fill; getTempoRatio() divides the clip's length by that
    // many bars.
    makeParam (ownParams, "Measure Length Base", 0.125f, 32.0f, 1.0f);
    makeButton (ownParams, "Slice Trigger", plain, sliceGold);

    // Measured in bars of four beats at the clip's estimated tempo: 0.25 at 120 bpm is 0.25 * 240
    // / 120 = 0.5 seconds, one beat.
    auto* sliceLength = makeParam (ownParams, "Slice Length", 1.0f / 64.0f, 16.0f, 0.25f);
    sliceLength->setQuantisedRange (ParameterValueObject::beatMode, juce::NormalisableRange<float> (1.0f / 64.0f, 16.0f), 0, 0);
    sliceLength->setBeatQuantisation (3);
    sliceLength->setSkew (0.2f);
    sliceLength->setRealValue (0.25f);
    sliceLength->valueFormat = "1/";

    makeParam (ownParams, "Slice Offset", 0.0f, 1.0f, 0.0f);
    // Shows that the speed controls are in sync: resync() raises it, and computeSpeeds() lowers it
    // once the platter is touched or the position is held.
    makeButton (ownParams, "Resync", toggle, sliceGold);

    // The default and the starting value differ here: a new player begins with this off, while
    // "Sync Lock" below begins with it on.
    auto* syncPosition = makeButton (ownParams, "Sync Position", toggle, juce::Colours::white);
    syncPosition->setDefault (1.0f, false);
    syncPosition->setRealValue (0.0f);

    auto* syncLock = makeButton (ownParams, "Sync Lock", toggle, sliceGold);
    syncLock->setDefault (1.0f, false);
    syncLock->setRealValue (1.0f);

    for (auto i : { launchIndex, playIndex, stopIndex })
        ownParams[i]->setMeta (true);
    for (int k = 0; k < CueControl::numCues; ++k)
        ownParams[firstCueIndex + k]->setMeta (true);

    // Checks the count in debug builds, not the order: two swapped parameters would pass.
    jassert (ownParams.size() == numParameters);
    for (auto* p : ownParams)
        addParam (p);
}

SamplePlayerEffectsHost& SamplePlayer::getPlayerEffectsHost() noexcept
{
    // The cast is unchecked and holds because the constructor stores an object of just this class
    // in effectsHost. The method may be used only while that object exists, from its creation
    // there until the destructor resets it.
    return *static_cast<SamplePlayerEffectsHost*> (effectsHost.get());
}

void SamplePlayer::setIndex (int newIndex)
{
    // The number is stored before the names are asked for; index 3 gives the chain the type
    // "Sampler3".
    index = newIndex;
    inNode.setName (getChainName());
    outNode.setName (getChainName());
    if (effectsHost != nullptr)
    {
        effectsHost->setType ("Sampler" + juce::String (index));
        effectsHost->setName (getChainName());
    }
}

//==============================================================================
void SamplePlayer::announceChange()
{
    // Off the message thread only a flag is raised, as posting a message from the audio thread
    // could block or allocate. The poll sends the message later, and several changes between two
    // polls merge into one.
    if (juce::MessageManager::existsAndIsCurrentThread())
        sendChangeMessage();
    else
        changePending = true;
}

void SamplePlayer::pollMessageThreadWork()
{
    midiAdaptor->runPendingRequests();
    cues.sendPendingChange();
    // Reading and lowering the flag is one atomic step here and for the flags below, so a request
    // raised in between is kept for the next poll and not lost.
    if (changePending.exchange (false))
        sendChangeMessage();
    if (focusPending.exchange (false))
        setFocused();
    // Puts "Launch" back to 0, so that processParameterEvents() no longer sees it as held.
    if (launchResetPending.exchange (false))
        ownParams[launchIndex]->setRealValue (0.0f);
    // A hold of "Launch" clears here: clearing waits for the clip's loader.
    if (clearRequested.exchange (false))
        clearPlayer();

    // This flag is read but not lowered here, so the call repeats with each poll for as long as it
    // stays up; clearPlayer() is one place that lowers it.
    if (roomRequested.load())
        prepareRecordingRoom();
    // The flag is used up even while a recording runs. The cleanup is skipped then, so it cannot
    // wipe the clip under the new take.
    if (takeAbandoned.exchange (false) && ! recording.load())
    {
        roomReady = false;
        clip.clear();
        setOwnSwitch (recordIndex, 0.0f);
    }
    // 0 means no request. Any other value starts the overdub, and 2 passes true as the second
    // argument where 1 passes false.
    if (const auto request = overdubRequest.exchange (0); request != 0)
        setOverdub (true, request == 2);
    if (noRoomNotice.exchange (false))
        showDisplayWindow (getNoRoomNotice());
    if (clip.refreshMarkedPeaks())
        clip.sendChangeMessage();
    if (clipMessagePending.exchange (false))
        handleClipMessage();
}

void SamplePlayer::setFocused()
{
    // The registry is called before focusLock is taken, so the lock is not held while other code
    // runs. The test avoids announcing a focus that this player already has.
    if (sharedData->getFocusedProcessor() != this)
        sharedData->setFocusedProcessor (this);
    const juce::ScopedLock sl (focusLock);
    focusedPlayer = this;
}

SamplePlayer* SamplePlayer::getFocused()
{
    const juce::ScopedLock sl (focusLock);
    // Gives null when no player has the focus or the last one is gone. The lock covers the look-up
    // alone, so the pointer must not be kept past the player's life.
    return dynamic_cast<SamplePlayer*> (focusedPlayer.get());
}

//==============================================================================
bool SamplePlayer::isClipLoading() const
{
    // Covers the stages of a load: a file load still waiting, the loader thread at work and the
    // clip marked as loading. Testing one of them alone would leave gaps between the stages.
    return clip.loading.load() || clip.isThreadRunning() || loadPending.load();
}

bool SamplePlayer::hasAudio() const
{
    // A recording counts as audio from its first block, and is tested before the loading state for
    // that reason.
    if (recording.load())
        return true;
    if (isClipLoading())
        return false;
    // The path and the length are both asked, since an unsaved recording has samples but no file.
    return getClipPath().isNotEmpty() || clip.getLength() > 0;
}

float SamplePlayer::clipSampleRate() const noexcept
{
    // A clip without a rate counts as 44100 Hz, so callers can multiply and compare without
    // meeting a zero.
    const auto rate = clip.getSampleRate();
    return rate > 0.0f ? rate : 44100.0f;
}

bool SamplePlayer::isLongClip() const
{
    // Length is judged at the clip's own rate, so a conversion to another rate does not turn a
    // sample into a track. A clip of exactly the limit is not long.
    return (double) clip.getLength() > longClipSeconds * (double) clipSampleRate();
}

bool SamplePlayer::isSyncLocked() const
{
    return ownParams[syncLockIndex]->getRealValue() != 0.0f;
}

bool SamplePlayer::isActive() const
{
    // States 2 to 4 are the ones that sound. Unlike isPlaying(), this also says no while the clip
    // loads, records or is being finished, but does not ask whether the position is still inside
    // the clip.
    const auto state = transportState.load();
    return ! isClipLoading() && clip.getLength() > 0 && ! recording.load() && ! recordFinisher.isFinishing()
           && state >= 2 && state <= 4;
}

bool SamplePlayer::isPositionInClip() const noexcept
{
    // The reader may run past either end, backwards included, so both bounds are tested.
    const auto position = playPosition.load();
    return position >= 0.0 && position < (double) clip.getLength();
}

double SamplePlayer::getPlayPositionFraction() const
{
    const auto length = clip.getLength();
    if (! isActive() || length <= 0)
        return 0.0;
    // Capped at 1 for a position past the end, the value stopAtEnd() tests for. An inactive player
    // reports 0, the same as one at the start.
    return juce::jmin (1.0, playPosition.load() / (double) length);
}

bool SamplePlayer::isDownloading()
{
    return getWebClient().isDownloading();
}

float SamplePlayer::getDownloadProgress()
{
    return isDownloading() ? getWebClient().getDownloadProgress() : 0.0f;
}

float SamplePlayer::getPeakLevel (int start, int samplesPerPixel, int channel)
{
    return clip.getPeakLevel (start, samplesPerPixel, channel);
}

juce::String SamplePlayer::getClipPath() const
{
    const auto path = clip.getPath();
    // The test for an absolute path comes first because juce::File must not be built from a
    // relative one. A path whose file is gone counts as no path.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile() ? path : juce::String();
}

juce::String SamplePlayer::getTitle() const
{
    const auto meta = getMetaTree();
    if (meta.isValid() && meta.getNumProperties() > 0)
        return meta.getProperty ("title", getName()).toString();
    return getName();
}

SamplePlayer::StateIcon SamplePlayer::getStateIcon() const
{
    // The order of the tests sets the priority: an empty player shows whether it is armed, then
    // recording beats loop mode, and loop mode beats overdub.
    if (! hasAudio())
        return armToRec ? StateIcon::armed : StateIcon::empty;
    if (recording.load())
        return StateIcon::recording;

    const bool active = isActive();
    if (playMode.load() == loopMode)
        return active ? StateIcon::loopPlaying : StateIcon::loopIdle;
    if (overdubbing.load())
        return StateIcon::overdub;
    if (! active)
        return StateIcon::play;
    // A press on a long clip that plays stops it, while a short one is launched again, and the
    // icons tell the two apart.
    return isLongClip() ? StateIcon::stop : StateIcon::launchOn;
}

juce::Colour SamplePlayer::getDisplayColour() const
{
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto base = lf.findColour (10000);
    const auto panel = lf.findColour (10001);
    auto colour = base;

    const auto state = transportState.load();
    const bool playingNow = ! isClipLoading() && clip.getLength() > 0 && state >= 2 && state <= 4
                            && playPosition.load() < (double) clip.getLength();

    if (recording.load() || overdubbing.load())
        colour = colour.interpolatedWith (juce::Colours::red, 0.66f);
    else if (playingNow)
    {
        // getLevel() is not const, hence the cast. The level moves the brightness from 0.2 in
        // silence to 0.5 at full level.
        const auto level = const_cast<AudioNode&> (inNode).getLevel (-1);
        colour = (playMode.load() == loopMode ? juce::Colour (0xff9acd32) : juce::Colours::green).withBrightness (level * 0.3f + 0.2f);
    }
    else if (hasAudio())
        colour = colour.interpolatedWith (panel, 0.66f);
    else if (const_cast<SamplePlayer*> (this)->isBusy())
        colour = colour.interpolatedWith (juce::Colour (0xffffa500), 0.66f);

    // The focused player is twice as bright, up to the limit of 1, and a little shifted in hue, so
    // it stands out whatever state its colour shows.
    if (isFocused())
        colour = colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * 2.0f)).withRotatedHue (0.08f);

    return colour.interpolatedWith (panel.withBrightness (0.5f), 0.33f);
}

//==============================================================================
void SamplePlayer::applyEnvelopeForMode (bool sampleOrDrum)
{
    // With true the envelope gets a decay and wide attack and release ranges without beat steps.
    // With false only the decay goes off, and the ranges stay as they were last set.
    envelope->decayEnabled = sampleOrDrum;
    if (sampleOrDrum)
    {
        for (auto* p : { &envelope->attackParam, &envelope->releaseParam })
        {
            p->setBeatQuantisation (0);
            p->setRanges (0.1f, 6000.0f);
            p->setRange (0.1f, 6000.0f);
        }
    }
    envelope->sendChangeMessage();
}

void SamplePlayer::togglePlayMode()
{
    // The cycle runs loop, sample, drum and back to loop. A clip shorter than shortestLoopBars
    // bars skips loop and returns to sample. Track mode is left alone here, because
    // updatePlayMode() decides it by the clip's length.
    switch (playMode.load())
    {
        case loopMode:
            playMode = sampleMode;
            inNode.setExtraGain (1.0f);
            break;
        case sampleMode:
            playMode = drumMode;
            break;
        case drumMode:
        {
            const auto bar = (double) sharedData->getSamplesPerBar();
            playMode = (double) clip.getLength() >= shortestLoopBars * bar ? loopMode : sampleMode;
            break;
        }
        default:
            break;
    }
    updatePlayMode();
    announceChange();
}

void SamplePlayer::setLoopMode (bool loop)
{
    // Returns when loop mode would not change. So turning the loop off leaves drum mode as it is,
    // and a caller that has already stored loopMode gets no gain reset.
    if ((playMode.load() == loopMode) == loop)
        return;
    playMode = loop ? loopMode : sampleMode;
    inNode.setExtraGain (1.0f);
}

void SamplePlayer::updatePlayMode()
{
    // Without a sample rate no mode is settled yet, and the stored one stays.
    if (sharedData->getSampleRate() <= 0.0)
        return;

    // Length overrides the chosen mode: a long clip is a track whatever was selected before.
    if (isLongClip())
    {
        playMode = trackMode;
        return;
    }

    // Track mode left over from a long clip makes no sense for a short one, so it falls back to
    // sample mode.
    if (playMode.load() == trackMode)
        playMode = sampleMode;

    const auto mode = playMode.load();
    if (mode == sampleMode || mode == drumMode)
    {
        applyEnvelopeForMode (true);
    }
    else if (mode == loopMode)
    {
        setLoopMode (true);
        applyEnvelopeForMode (false);
    }
}

void SamplePlayer::deactivateSyncedParams()
{
    // While the sync is locked, resync() sets these three for loops and long clips, so they are
    // taken out of the user's hands. Nothing here activates them again.
    if (isSyncLocked() && (playMode.load() == loopMode || isLongClip()))
        for (auto i : { tempoIndex, pitchSemisIndex, speedIndex })
            ownParams[i]->setActive (false);
}

//==============================================================================
void SamplePlayer::setClip (const juce::AudioBuffer<float>& audio, const juce::String& path)
{
    clip.setSamples (audio, path);
    sendChangeMessage();
}

int SamplePlayer::getClipLength() const noexcept
{
    // Reports 0 while a load is under way, so callers that test for an empty clip also hold back
    // during loading. clip.getLength() gives the raw length instead.
    return clip.loading.load() || loadPending.load() ? 0 : clip.getLength();
}

juce::File SamplePlayer::getUnsavedRecordingFile() const
{
    const auto meta = getMetaTree();
    const auto user = juce::String (sharedData->getUserId());
    const auto pack = fileNamePart (meta.getProperty ("pack", "User").toString(), "User");
    const auto title = fileNamePart (meta.getProperty ("title", "untitled").toString(), "untitled");

    const auto cache = SharedConstants::mediaCacheFolder();
    auto folder = cache.getChildFile (user).getChildFile (pack);
    // A second guard after fileNamePart(): if the folder still does not lie inside the cache, the
    // pack name is dropped for "User". The folder is only named here; saveExtraState() creates it.
    if (! folder.isAChildOf (cache))
        folder = cache.getChildFile (user).getChildFile ("User");

    // Another player's or session's recording may lie there already: a name of its own.
    return folder.getChildFile (title + ".wav").getNonexistentSibling (false);
}

// Takes the player back to its resting state, and with keepClip leaves the samples in place. It
// belongs on the message thread, because clearing the clip waits for its loader.
void SamplePlayer::clearPlayer (bool keepClip)
{
    sendPresetChange();
    ownParams[launchIndex]->setRealValue (0.0f);
    if (isActive())
        queueStop (0);

    loopEntered = false;
    playRequested = false;
    envelope->reset();
    clearPresetTrees();
    reset();

    ownParams[speedIndex]->setRealValue (0.0f);
    ownParams[pitchSemisIndex]->setRealValue (0.0f);
    ownParams[tempoIndex]->setRealValue (1.0f);
    // Requests still open from before are lowered together. One left up would act on the emptied
    // player at a later block or poll, such as a finished loop asking to be launched.
    finishPending = false;
    setOwnSwitch (recordIndex, 0.0f);
    setOwnSwitch (stackIndex, 0.0f);
    recording = false;
    overdubbing = false;
    overdubAfterRecording = false;
    overdubLevel = 0.0f;
    roomRequested = false;
    roomReady = false;
    overdubRequest = 0;
    loopLaunchPending = false;
    finishPendingLoop = false;

    if (! keepClip)
        clip.clear();
    // The exchange tells whether the state really changed, so listeners hear nothing when the
    // player was idle already.
    if (transportState.exchange (idleState) != idleState)
    {
        queueStop (0);
        announceChange();
    }
}

//==============================================================================
double samplesPerMeasure (double sampleRate, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    return (double) MySharedData::calculateSamplesPerBar (sampleRate, position);
}

double measurePhase (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    if (! position.hasValue())
        return 0.0;
    // A tempo of zero means time stands still, and the bar counts as being at its start.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0.0;

    // Without a metre the framework's default of four beats holds.
    int numerator = 4;
    if (const auto signature = position->getTimeSignature())
        numerator = signature->numerator;
    const auto n = (double) juce::jlimit (2, 20, numerator);
    const auto q = position->getPpqPosition().orFallback (0.0);

    // Position 6.5 in four beats gives 2.5 / 4 = 0.625 of the bar.
    auto phase = std::fmod (q, n) / n;
    // Written as a negated test so that NaN ends here too. A negative position, as in a host's
    // pre-roll, also gives 0.
    if (! (phase > 0.0))
        return 0.0;
    phase = juce::jmin (1.0, phase);
    // Rounding may lift the phase to 1. That is the start of the next bar, so callers get a value
    // from 0 up to but not including 1.
    return phase >= 1.0 ? 0.0 : phase;
}

float SamplePlayer::velocityToGain (float velocity) noexcept
{
    // The fifth root opens up soft presses: velocity 1/32 gives 0.5, which is -40 dB or a gain of
    // 0.01. Full velocity gives 0 dB, and zero gives -80 dB.
    const auto g = juce::jlimit (0.0f, 1.0f, velocity > 0.0f ? std::exp (std::log (velocity) / 5.0f) : 0.0f);
    const auto db = g * 80.0f - 80.0f;
    // -80 dB is the quietest launch, never silence.
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

float SamplePlayer::estimateClipBpm() const
{
    const auto rate = sharedData->getSampleRate();
    const auto length = (double) clip.getLength();
    // A long clip gets 0, meaning no estimate; retriggerSlice() puts 120 in its place.
    if (length > longClipSeconds * rate && rate > 0.0)
        return 0.0f;
    if ((int) rate == 0 || length == 0.0)
        return 120.0f;

    const auto seconds = length / rate;
    if (seconds == 0.0)
        return 0.0f;
    // Takes the clip as one bar of four beats, then doubles or halves until the tempo lies in
    // 80..200. A clip of 4 seconds gives 60 and then 120; one of 10 seconds gives 24, 48 and then
    // 96.
    auto bpm = 240.0 / seconds;
    if (bpm == 0.0)
        return 120.0f;
    // The limit on steps ends the search for extreme lengths, which then get 120. The range is
    // wider than a factor of two, so a step cannot jump across it.
    for (int step = 0; step < 20; ++step)
    {
        if (bpm < 80.0)
            bpm *= 2.0;
        else if (bpm > 200.0)
            bpm /= 2.0;
        else
            break;
    }
    return bpm >= 80.0 && bpm <= 200.0 ? (float) bpm : 120.0f;
}

double SamplePlayer::getTempoRatio() const
{
    const auto position = sharedData->getTransport().getPosition();
    const auto bpm = position.hasValue() ? position->getBpm() : juce::Optional<double>();
    if (bpm.hasValue() && *bpm == 0.0)
        return 1.0;
    // A track follows the transport by the ratio of tempos: 126 bpm over a clip of 120 gives 1.05.
    if (playMode.load() == trackMode)
        return bpm.orFallback (120.0) / (double) clipBpm;

    const auto length = (double) getClipLength();
    // Sample and drum clips keep their own speed, and so does a loop still being recorded, whose
    // length is not settled.
    if (length <= 0.0 || playMode.load() != loopMode || recording.load())
        return 1.0;

    const auto measure = (double) ownParams[measureLengthBaseIndex]->getRealValue()
                         * samplesPerMeasure (sharedData->getSampleRate(), position);
    // The speed at which the loop fills its bars exactly: 96000 samples over one bar of 92160 (125
    // bpm at 48000 Hz) gives 1.042.
    return measure > 0.0 ? length / measure : 1.0;
}

bool SamplePlayer::isPlaying() const noexcept
{
    // A snapshot for display and decisions, so relaxed order is enough. It asks for a position
    // inside the clip, and unlike isActive() it ignores loading and recording.
    const auto state = transportState.load (std::memory_order_relaxed);
    return state >= 2 && state <= 4 && isPositionInClip() && clip.getLength() > 0;
}

//==============================================================================
bool SamplePlayer::onAudioThread() const noexcept
{
    // Compares with the id that process() and processBlock() store at their start. Before the
    // first block no caller matches in the normal case, so requests wait in the FIFO.
    return audioThread.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
}

void SamplePlayer::pushRequest (const PlayEvent& request)
{
    // Writers are message-side threads only; the audio thread reads without the lock.
    const juce::SpinLock::ScopedLockType sl (requestWriteLock);
    // When the FIFO is full both block sizes are 0 and the request is dropped, not waited for. The
    // slot is published when scope goes out of scope, after the request has been written into it.
    const auto scope = requestFifo.write (1);
    if (scope.blockSize1 > 0)
        requests[(size_t) scope.startIndex1] = request;
    else if (scope.blockSize2 > 0)
        requests[(size_t) scope.startIndex2] = request;
}

void SamplePlayer::takeRequests() noexcept
{
    // Ready entries may wrap round the end of the ring, hence the two loops; the first holds the
    // older ones, so the order is kept. This must run on the audio thread, where queueLaunch() and
    // queueStop() write to the event list; elsewhere they would push the requests back into the
    // FIFO.
    const auto ready = requestFifo.getNumReady();
    const auto scope = requestFifo.read (ready);
    for (int i = 0; i < scope.blockSize1; ++i)
    {
        const auto& r = requests[(size_t) (scope.startIndex1 + i)];
        r.stop ? queueStop ((int) r.offset) : queueLaunch (r.position, r.offset, r.gain);
    }
    for (int i = 0; i < scope.blockSize2; ++i)
    {
        const auto& r = requests[(size_t) (scope.startIndex2 + i)];
        r.stop ? queueStop ((int) r.offset) : queueLaunch (r.position, r.offset, r.gain);
    }
}

void SamplePlayer::appendEvent (const PlayEvent& event) noexcept
{
    // The list has a fixed size so that nothing is allocated on the audio thread. Events beyond it
    // are dropped. They stay in order of arrival and are not sorted by offset.
    if (numPending < maxPendingEvents)
        pendingEvents[(size_t) numPending++] = event;
}

void SamplePlayer::queueLaunch (double position, double offset, float gain)
{
    // A NaN let in here would end up in playPosition.
    if (! std::isfinite (position) || ! std::isfinite (offset))
        return;
    // A request from another thread keeps its offset, which then counts from the start of the
    // block that takes it.
    if (! onAudioThread())
    {
        pushRequest ({ position, offset, gain, false });
        return;
    }
    // Of two launches at the same spot the first wins: offsets 10.0 and 10.05 are one launch, 10.0
    // and 10.1 are two. Stops and releases are passed over, so a stop and a launch at one offset
    // both remain.
    for (int i = 0; i < numPending; ++i)
    {
        const auto& pending = pendingEvents[(size_t) i];
        if (! pending.stop && ! pending.release && std::abs (pending.offset - offset) < mergeDistance)
            return;
    }
    appendEvent ({ position, offset, gain, false });
}

void SamplePlayer::setAntiAliasing (bool on) noexcept
{
    for (auto& reader : readers)
        reader.setAntiAliasing (on);
}

void SamplePlayer::queueRelease (double offset) noexcept
{
    // For the audio thread alone, since it writes to the event list without going through the
    // FIFO. The gain of 0 is what lets applyLaunchVelocity() tell a release from a launch.
    PlayEvent event;
    event.offset = juce::jmax (0.0, offset);
    event.gain = 0.0f;
    event.release = true;
    appendEvent (event);
}

void SamplePlayer::queueStop (int offset)
{
    offset = juce::jmax (0, offset);
    // Overdubbing ends at once, whichever thread asks, while the sound goes on until render()
    // reaches the stop.
    overdubbing = false;
    justLaunched.store (false);
    if (! onAudioThread())
    {
        pushRequest ({ 0.0, (double) offset, 0.0f, true });
        return;
    }
    for (int i = 0; i < numPending; ++i)
        if (pendingEvents[(size_t) i].stop && std::abs (pendingEvents[(size_t) i].offset - (double) offset) < mergeDistance)
            return;
    appendEvent ({ 0.0, (double) offset, 0.0f, true });
}

void SamplePlayer::launch (int position, float velocity, bool takeFocus)
{
    if (isClipLoading() || getClipLength() <= 0)
        return;

    // -1 asks for the first cue. If that cue is unset, and so negative, the clip starts at its
    // first sample.
    if (position == -1)
    {
        const auto cue = cues.getCue (0);
        position = cue >= 0.0f ? (int) (cue * (float) getClipLength()) : 0;
    }

    // The velocity travels with the launch, so its gain starts at the launch's sample.
    queueLaunch ((double) position, 0.0, juce::jmax (0.0f, velocity));

    // Focus goes through the registry, which only the message thread may touch.
    if (takeFocus)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            setFocused();
        else
            focusPending = true;
    }
}

void SamplePlayer::stopAtEnd()
{
    // Drum mode stops wherever the position is; the other modes stop only once it has reached the
    // end.
    if (playMode.load() == drumMode || getPlayPositionFraction() >= 1.0)
        queueStop (0);
}

void SamplePlayer::requestSeek (double position)
{
    // -1 marks that no seek is waiting, so a negative position is raised to 0 and cannot be
    // mistaken for that mark.
    if (std::isfinite (position))
        seekRequest = juce::jmax (0.0, position);
}

void SamplePlayer::nudgeTowards (int target)
{
    // finishedBlock gets its size in prepare(), so an empty one means that the player is not ready
    // to run.
    if (finishedBlock.getNumSamples() <= 0)
        return;
    const auto rate = preparedRate > 0.0 ? preparedRate : sharedData->getSampleRate();
    if (rate <= 0.0)
        return;
    // The speed that covers the distance in a tenth of a second: at 48000 Hz a target 9600 samples
    // ahead gives 2, and one behind gives a negative speed. Beyond 32, over 3.2 seconds away, the
    // player jumps there by a launch with the speed held to 4; nearer targets are reached by speed
    // alone, up to 16.
    const auto d = ((double) target - playPosition.load()) / (rate * 0.1);
    if (std::abs (d) > 32.0)
    {
        ownParams[freqIndex]->setRealValue ((float) juce::jlimit (-4.0, 4.0, d));
        launch (target, 1.0f, false);
    }
    else
    {
        ownParams[freqIndex]->setRealValue ((float) juce::jlimit (-16.0, 16.0, d));
    }
}

void SamplePlayer::resync()
{
    // Does nothing while the switch is still up, so repeated calls do not undo later changes to
    // the speed controls. computeSpeeds() lowers it when the platter is touched.
    if (isBusy() || ownParams[resyncIndex]->getRealValue() == 1.0f)
        return;
    ownParams[resyncIndex]->setRealValue (1.0f);
    ownParams[freqIndex]->setRealValue (1.0f);
    ownParams[speedIndex]->setRealValue (0.0f);
    ownParams[pitchSemisIndex]->setRealValue (0.0f);

    // The controls above are back at neutral by now even when no tempo can be worked out.
    if (isClipLoading() || clip.getLength() <= 0 || recording.load() || getPlayHead() == nullptr)
        return;

    // Sample and drum clips keep 1; long clips follow the transport's tempo, and loops the length
    // of their bars.
    double tempo = 1.0;
    if (isLongClip())
    {
        const auto bpm = sharedData->getTransport().getBpm();
        tempo = bpm == 0.0 ? 1.0 : bpm / (double) clipBpm;
    }
    else if (playMode.load() == loopMode)
    {
        tempo = getTempoRatio();
    }
    ownParams[tempoIndex]->setRealValue ((float) tempo);
}

void SamplePlayer::setMeasureLengthBase (float measures)
{
    // A length of 0 is ignored, as getTempoRatio() divides by the product made from it.
    if (measures != 0.0f && getPlayHead() != nullptr)
        ownParams[measureLengthBaseIndex]->setRealValue (measures);
    if (isSyncLocked() && ! isBusy())
        resync();
}

//==============================================================================
bool SamplePlayer::skipProcessing()
{
    return InternalPlugin::skipProcessing() || isClipLoading();
}

void SamplePlayer::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    if (effectsHost != nullptr && newPlayHead != nullptr)
        effectsHost->setPlayHead (newPlayHead);
}

void SamplePlayer::prepare (double sampleRate, int blockSize)
{
    effectsHost->prepare (sampleRate, blockSize);
    envelope->setSampleRate ((int) sampleRate);
    preparedRate = sampleRate;

    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // Speed changes glide over 50 ms, which is 2400 samples at 48000 Hz.
    speedSmoother.reset ((int) std::floor (rate * 0.05));
    restGainStep = (float) (1.0 / (rate * restRampSeconds));
    // Ends a glide that was still running at the old rate.
    speedSmoother.setCurrentAndTargetValue (speedSmoother.getTargetValue());

    const auto size = (size_t) juce::jmax (1, blockSize);
    // Room for ten blocks is set aside here, so that computeSpeeds() can grow the list for a
    // larger block without allocating on the audio thread.
    speeds.reserve (10 * size);
    speeds.assign (size, 0.0f);
    // The fade-out grain reads one grain length at a time, which may exceed the block.
    const auto grainLength = juce::jmax (1, (int) (rate / 50.0));
    segmentSpeeds.reserve (juce::jmax (4 * size, (size_t) grainLength));
    segmentSpeeds.assign (juce::jmax (size, (size_t) grainLength), 0.0f);

    // A grain lasts a fiftieth of a second, 960 samples at 48000 Hz. The count of samples left to
    // mix goes to 0 with it, as a tail from the old rate no longer fits.
    grains.setMaxLength (grainLength);
    grainsBusyFor = 0;
    grainSource.setSize (2, 2 * grainLength);
    grainSource.clear();

    playerBuffer.setSize (2, blockSize, false, true, false);
    playerBuffer.clear();
    recordBacklog.setSize (2, recordBacklogSize (rate, blockSize), false, true, false);
    finishedBlock.setSize (2, blockSize, false, true, false);

    // A clip at another rate is converted, from its file or in memory: its cues, loop points
    // and mode stay, and an unsaved recording keeps its pitch.
    if (sampleRate > 0.0 && (float) sampleRate != clip.getSampleRate())
        clip.convertToRate ((float) sampleRate);
    // Stored after the test above, which compares the new rate with the one the clip still has.
    clip.setSampleRate ((float) sampleRate);
}

void SamplePlayer::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Known before the block's learned controls run, so the stops they queue take the
    // audio thread's own way.
    audioThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    InternalPlugin::processBlock (buffer, midi);

    // What the deck mixes: the block after the chain and the "out" node.
    const int n = juce::jmin (buffer.getNumSamples(), finishedBlock.getNumSamples());
    // A block longer than the prepared one is copied only as far as finishedBlock reaches;
    // addOutputTo() reads this count to know how much is valid.
    finishedSamples = n;
    // A silent block marks the whole copy clear, so the deck's mix skips it.
    if (buffer.hasBeenCleared() && n == finishedBlock.getNumSamples())
    {
        finishedBlock.clear();
        return;
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        // A channel the block does not have is cleared, so that nothing from an earlier block is
        // mixed again.
        if (ch < buffer.getNumChannels() && ! buffer.hasBeenCleared())
            finishedBlock.copyFrom (ch, 0, buffer, juce::jmin (ch, buffer.getNumChannels() - 1), 0, n);
        else
            finishedBlock.clear (ch, 0, n);
    }
}

void SamplePlayer::addOutputTo (juce::AudioBuffer<float>& buffer) noexcept
{
    // As soon as a solo is active somewhere, a player without its own solo adds nothing.
    if (sharedData->soloActive.load (std::memory_order_relaxed) && inNode.getSolo().getRealValue() == 0.0f)
        return;

    const int n = juce::jmin (buffer.getNumSamples(), finishedSamples);
    const int channels = juce::jmin (2, buffer.getNumChannels());
    // Read once before the loop, because the first copy lifts the mark and the second channel must
    // be handled like the first.
    const bool wasClear = buffer.hasBeenCleared();
    for (int ch = 0; ch < channels; ++ch)
    {
        if (wasClear)
            buffer.copyFrom (ch, 0, finishedBlock, ch, 0, n);
        else
            buffer.addFrom (ch, 0, finishedBlock, ch, 0, n);
    }
}

//==============================================================================
void SamplePlayer::processCueEvents() noexcept
{
    // This is 0 while a clip loads, which also holds back the launches below.
    const auto length = (double) getClipLength();
    for (int k = 0; k < CueControl::numCues; ++k)
    {
        auto vo = ownParams[firstCueIndex + k]->getValueObject();
        const auto count = vo->takeTimedEvents (eventScratch.data(), maxEventsPerBlock);
        for (int e = 0; e < count; ++e)
        {
            const auto v = eventScratch[(size_t) e].value;
            const auto t = eventScratch[(size_t) e].time;
            // A press stamped more than 10000 samples before the block is too old to play and is
            // dropped.
            if (t < -10000.0)
                continue;
            // A host may stamp a press before the block (a negative offset): it starts as
            // far into the clip as it is old.
            const auto offset = juce::jmax (0.0, t);
            const auto cue = cues.getCue (k);
            // Pressing an unset cue passes the current position to triggerCue(), and pressing a
            // set one launches there. With a cue at 0.5 of 48000 samples, a press at 30 starts
            // sample 24000 at offset 30, and one at -100 starts sample 24100 at offset 0. Letting
            // go matters in drum mode alone.
            if (v != 0.0f && cue < 0.0f)
                cues.triggerCue (k, (float) getPlayPositionFraction(), v);
            else if (v != 0.0f && length > 0.0)
                queueLaunch ((double) cue * length + juce::jmax (0.0, -t), offset, v);
            else if (v == 0.0f && playMode.load() == drumMode)
                queueRelease (offset);
        }
    }
}

void SamplePlayer::processParameterEvents (int)
{
    auto playVo = ownParams[playIndex]->getValueObject();
    auto launchVo = ownParams[launchIndex]->getValueObject();
    auto count = playVo->takeTimedEvents (eventScratch.data(), maxEventsPerBlock);
    // The events of "Launch" are put behind those of "Play", so eventScratch must hold twice
    // maxEventsPerBlock.
    count += launchVo->takeTimedEvents (eventScratch.data() + count, maxEventsPerBlock);

    const auto now = juce::Time::getMillisecondCounter();
    const auto length = (double) getClipLength();
    const auto mode = playMode.load();

    for (int e = 0; e < count; ++e)
    {
        const auto v = eventScratch[(size_t) e].value;
        const auto t = eventScratch[(size_t) e].time;
        const auto cue = (double) juce::jmax (0.0f, cues.getCue (0));
        const auto position = cue * length + (t < 0.0 ? -t : 0.0);
        const auto offset = juce::jmax (0.0, t);
        const bool doublePress = doublePressToggles && mode == loopMode && v > 0.0f && now - lastPressTime < doublePressMs;
        // Set by releases as well as presses, and before the branch below, so it holds for events
        // that end early too.
        lastPressTime = now;
        if (doublePress)
        {
            setOverdub (! overdubbing.load(), true);
            continue;
        }

        // One press means different things, tested in this order: end the recording, end the
        // overdub, stop or launch the clip, switch the loop, or start recording when armed and
        // empty.
        if (v != 0.0f)
        {
            if (recording.load())
            {
                endRecordingPass();
            }
            else if (length > 0.0)
            {
                // During an overdub the press only ends it, and the clip plays on.
                if (overdubbing.load())
                    setOverdub (false, false);
                else if (mode != loopMode)
                {
                    if (isLongClip() && isPlaying())
                        queueStop ((int) offset);
                    else if (v > 0.0f)
                    {
                        queueLaunch (position, offset, v);
                        // This is the audio thread, so the focus is left to the poll.
                        focusPending = true;
                    }
                }
                else if (v > 0.0f)
                {
                    // A loop does not start or stop here. The wish is noted, and
                    // updateTransportSync() carries it out at the right place in the bar.
                    const bool requested = ! playRequested.load();
                    playRequested = requested;
                    if (requested)
                        focusPending = true;
                }
            }
            else if (armToRec && ! recordFinisher.isFinishing())
            {
                startRecording();
            }
        }
        else if (mode == drumMode)
        {
            queueRelease (offset);
        }
    }

    // Clearing waits for the clip's loader: the message thread does it.
    if (launchVo->getValue() != 0.0f && mode == loopMode)
    {
        const auto held = now - launchVo->getLastChangeTime();
        // Holding "Launch" acts only between 2 and 2.5 seconds, so a much longer hold does not
        // clear a second time. Where processing is skipped the button is just reset, and otherwise
        // the player is cleared.
        if (held > 2000 && held < 2500)
            (skipProcessing() ? launchResetPending : clearRequested) = true;
    }

    // Last, because it fills the same scratch list that the loop above reads from.
    processCueEvents();
}

void SamplePlayer::retriggerSlice (int numSamples) noexcept
{
    if (! isActive())
        return;
    if (ownParams[sliceTriggerIndex]->getRealValue() <= 0.0f)
    {
        // -1 means that no slice is set, so the next time the trigger goes up the slice starts at
        // the position of that moment.
        sliceStart = -1.0;
        return;
    }
    if (sliceStart < 0.0)
        sliceStart = playPosition.load();

    auto bpm = (double) estimateClipBpm();
    if (bpm == 0.0)
        bpm = 120.0;
    // A length of 0.25 at 120 bpm and 48000 Hz gives 0.25 * 240 / 120 * 48000 = 24000 samples.
    const auto sliceLength = (double) ownParams[sliceLengthIndex]->getRealValue() * 240.0 / bpm * preparedRate;
    // Negated so that NaN is turned away too.
    if (! (sliceLength > 0.0))
        return;

    // The slice is measured in clip samples, as the reader moves through them.
    const auto step = speedSmoother.getCurrentValue();
    auto p = playPosition.load();
    // p only foresees where render() will read, and playPosition is not touched. When it leaves
    // the slice, a launch is queued at that very sample with the last velocity, so repeats are as
    // loud as the first.
    for (int i = 0; i < numSamples; ++i)
    {
        if (p < sliceStart || p >= sliceStart + sliceLength)
        {
            queueLaunch (sliceStart, (double) i, lastVelocity.load (std::memory_order_relaxed));
            p = sliceStart;
        }
        // A reader standing still counts as moving one sample at a time, so the slice keeps
        // repeating.
        p += std::abs (step) > 0.0f ? (double) step : 1.0;
    }
}

void SamplePlayer::applyLaunchVelocity() noexcept
{
    const auto mode = playMode.load();
    // Loops and tracks are left out: their launch gain is set in render() at the launch itself.
    if ((mode != sampleMode && mode != drumMode) || numPending == 0 || getClipLength() <= 0 || isLongClip())
        return;

    // The last event decides: a launch with a gain replaces an earlier one, and in drum mode a
    // release or stop after it puts this back to 0. At 0 the running gain stays as it is.
    float velocity = 0.0f;
    for (int i = 0; i < numPending; ++i)
    {
        const auto& event = pendingEvents[(size_t) i];
        if (event.gain != 0.0f)
            velocity = event.gain;
        else if (mode == drumMode)
        {
            // A release lets the envelope out at its own sample in the render.
            loopEntered = false;
            if (event.stop)
                envelope->noteOff (true);
            velocity = 0.0f;
        }
    }
    if (velocity != 0.0f)
        launchGain = velocityToGain (velocity);
}

void SamplePlayer::updateTransportSync (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, int numSamples)
{
    const auto phase = measurePhase (position);
    const auto bar = (double) sharedData->getSamplesPerBar();
    if (! (bar > 0.0))
        return;
    // The bar position in samples: phase 0.25 of a bar of 96000 is 24000.
    const auto hereExact = bar * phase;
    const auto measures = (double) ownParams[measureLengthBaseIndex]->getRealValue();
    // The loop's start as a place in the bar. With two measures, a start at 0.375 of the clip lies
    // at 0.75 of a bar, so 72000 in a bar of 96000.
    const auto inPoint = std::fmod ((double) loopIn.getRealValue() * measures, 1.0) * bar;
    const auto length = (double) getClipLength();
    const bool loop = playMode.load() == loopMode;

    // A recording ends in the block that crosses 1/16 bar past the bar position it began at.
    if (recording.load() && finishPending.load())
    {
        // Both sums wrap at the bar: a recording begun at 93000 in a bar of 96000 ends at 99000 -
        // 96000 = 3000. Adding a bar before fmod keeps the distance from going negative, and a
        // distance below the block's length means the point falls in this block.
        const auto end = std::fmod ((double) recordStartOffset.load() + bar / 16.0, bar);
        if (std::fmod (end - hereExact + bar, bar) < (double) numSamples)
            finishRecording();
    }

    // An overdub pass asked to end does so where its write position wraps to the clip start.
    if (overdubbing.load() && finishPending.load())
    {
        const auto written = (int) recordPosition.load();
        // A write position smaller than what one block covers has just wrapped to the start. One
        // past the clip's length ends the pass as well, so it cannot run on.
        if (written < (int) ((float) numSamples * speedSmoother.getCurrentValue()) || (int) length < written)
        {
            finishPending = false;
            setOverdub (false, false);
        }
    }

    // A finished loop starts where the bar stands, with overdub when it was asked for.
    if (loopLaunchPending.exchange (false) && length > 0.0)
    {
        // Playing and overdubbing get the same position, so the new layer is written where the
        // loop is heard.
        const auto at = (int) hereExact;
        launch (at, 1.0f, false);
        if (overdubAfterRecording.exchange (false))
        {
            recordPosition = (double) at;
            setOverdub (true, false);
        }
    }

    if (loop && playRequested.load() && ! loopEntered.load() && length > 0.0)
    {
        // The entry sounds the loop's first sample where the bar reaches the entry point.
        double offset = 0.0;
        // Type 0 enters at once, at the start of the block; the others wait for the entry point.
        bool enter = entranceType == 0;
        if (! enter)
        {
            offset = std::fmod (inPoint - hereExact + bar, bar);
            // A distance of a whole bar less a rounding error means that the bar is at the entry
            // point now. Without this the loop would enter a bar late.
            if (offset > bar - 1.0e-6)
                offset = 0.0;
            enter = offset < (double) numSamples;
        }
        if (enter)
        {
            // Raised first, so this branch runs once per entry. resync() comes before the launch,
            // so the tempo is right when render() works out the speeds. The offset is rounded up
            // to a whole sample, and the tiny amount taken off keeps 100.0000000001 at 100 instead
            // of 101.
            loopEntered = true;
            resync();
            queueLaunch ((double) loopIn.getRealValue() * length, std::ceil (offset - 1.0e-9), 1.0f);
            changePending = true;
        }
    }
    else if (isLongClip() && playRequested.load() && ! loopEntered.load())
    {
        changePending = true;
    }

    // The exit waits for the play position to pass "Out"; the envelope lets the loop out from
    // there and the player stops when it has faded.
    if (loop && loopEntered.load() && ! playRequested.load() && isActive() && length > 0.0)
    {
        const auto clipLength = (juce::int64) length;
        // The remainder turns an "Out" at the very end of the clip into 0, its start.
        auto out = (juce::int64) ((double) loopOut.getRealValue() * length) % clipLength;
        auto pos = (juce::int64) playPosition.load();
        const auto wholeBar = (juce::int64) bar;
        // With entrance type 1 both places are compared within the bar, so a loop of several bars
        // can leave in any of them.
        if (entranceType == 1 && wholeBar > 0)
        {
            out %= wholeBar;
            pos %= wholeBar;
        }
        // What the reader moves in one block at its running speed ("Tempo" included), so a
        // stretched loop cannot skip the window and play on for ever.
        const auto advance = (double) numSamples * std::abs ((double) speedSmoother.getCurrentValue());
        // With "Out" at 24000, blocks of 512 samples and a speed of 1, the exit happens for a
        // position from 24000 to 24512.
        if ((double) out <= (double) pos && (double) pos <= advance + (double) out)
        {
            // From here readSegment() no longer wraps, and the release lets the envelope fade over
            // the audio that follows.
            loopEntered = false;
            queueRelease (0.0);
            changePending = true;
        }
    }
}

void SamplePlayer::computeSpeeds (int numSamples)
{
    // The factors multiply: "Freq" 1, "Tempo" 1.5 and "Speed" 12 semitones give 1 * 1.5 * 2 = 3.
    auto speed = (double) ownParams[freqIndex]->getRealValue() * (double) ownParams[tempoIndex]->getRealValue()
                 * std::pow (2.0, (double) ownParams[speedIndex]->getRealValue() / 12.0);
    // A clip plays at its own rate whatever rate the block runs at.
    if (preparedRate > 0.0 && clip.getSampleRate() > 0.0f)
        speed *= (double) clip.getSampleRate() / preparedRate;
    if (! std::isfinite (speed))
        speed = 0.0;

    // Taking hold of the record ends the sync, so the switch is lowered and a later resync() can
    // act again. The value is tested first, to avoid writing it in each block.
    auto* deck = getLinkedTurntable();
    if (positionHeld.load() || (deck != nullptr && deck->isTouched()))
        if (ownParams[resyncIndex]->getRealValue() != 0.0f)
            ownParams[resyncIndex]->setRealValue (0.0f);

    if ((int) speeds.size() < numSamples)
        speeds.resize ((size_t) numSamples, 0.0f);

    // A player at rest has no speed to glide from: a launch starts at the set speed.
    if (speedFromRest)
        speedSmoother.setCurrentAndTargetValue ((float) speed);
    else
        speedSmoother.setTargetValue ((float) speed);
    speedFromRest = false;
    for (int s = 0; s < numSamples; ++s)
        speeds[(size_t) s] = speedSmoother.getNextValue();

    // The platter multiplies the smoothed speed and is not smoothed itself, so hand movements come
    // through without delay.
    if (deck != nullptr)
        if (const auto* platter = deck->getSpeeds (numSamples))
            for (int s = 0; s < numSamples; ++s)
                speeds[(size_t) s] *= platter[s];

    // Checked again at the end because the platter's values have come in since; one NaN would
    // spoil the play position from there on.
    for (int s = 0; s < numSamples; ++s)
        if (! std::isfinite (speeds[(size_t) s]))
            speeds[(size_t) s] = 0.0f;
}

void SamplePlayer::readChannels (const juce::AudioBuffer<float>& source, int from, int count, const float* segment, double& pos) noexcept
{
    const int length = source.getNumSamples();
    // A clip with one channel feeds both sides from it.
    const auto* right = source.getReadPointer (juce::jmin (1, source.getNumChannels() - 1));
    auto* outLeft = playerBuffer.getWritePointer (0, from);
    auto* outRight = playerBuffer.getWritePointer (1, from);
    // Both channels are read in one call from the same position, so they cannot drift apart, and
    // the distance moved is added once below.
    const auto moved = SpeedReader::readPairWithSpeeds (readers[0], readers[1], outLeft, outRight, source.getReadPointer (0),
                                                        right, length, pos, segment, count, false);
    juce::FloatVectorOperations::multiply (outLeft, launchGain, count);
    juce::FloatVectorOperations::multiply (outRight, launchGain, count);
    applyRestGain (outLeft, outRight, segment, count);
    pos += std::isfinite (moved) ? moved : 0.0;

    // The envelope shapes the new audio only; fading grains keep the level they left with.
    juce::AudioBuffer<float> shaped (playerBuffer.getArrayOfWritePointers(), 2, from, count);
    envelope->applyToBuffer (shaped);
}

void SamplePlayer::applyRestGain (float* left, float* right, const float* segment, int count) noexcept
{
    // A record going at speed, or held still, settled there: the gain stays as it is.
    const auto range = juce::FloatVectorOperations::findMinAndMax (segment, count);
    // The whole segment must run one way at full-gain speed. A scratch that turns round inside it
    // passes through zero, and needs the loop below.
    if (restGain == 1.0f && (range.getStart() >= fullFromSpeed || range.getEnd() <= -fullFromSpeed))
        return;
    if (restGain == 0.0f && range.getStart() >= -silentUpToSpeed && range.getEnd() <= silentUpToSpeed)
    {
        juce::FloatVectorOperations::clear (left, count);
        juce::FloatVectorOperations::clear (right, count);
        return;
    }
    for (int s = 0; s < count; ++s)
    {
        // The gain follows its target by at most one step per sample: from 1 to 0 takes 240
        // samples at 48000 Hz. The last step lands on the target itself, so the exact tests for 0
        // and 1 above come true again.
        restGain += juce::jlimit (-restGainStep, restGainStep, restGainFor (segment[s]) - restGain);
        left[s] *= restGain;
        right[s] *= restGain;
    }
}

void SamplePlayer::readSegment (const juce::AudioBuffer<float>& source, int from, int to, double& pos) noexcept
{
    const auto length = (double) source.getNumSamples();
    // Reading goes round only once updateTransportSync() has let the loop in; after the exit the
    // clip is read straight on.
    const bool looping = playMode.load() == loopMode && loopEntered.load();
    const auto loopStart = (double) loopIn.getRealValue() * length;
    auto loopEnd = (double) loopOut.getRealValue() * length;
    if (loopEnd <= loopStart)
        loopEnd = length;

    int g = from;
    while (g < to)
    {
        int end = to;
        // A loop shorter than one sample is read straight through, since wrapping could not move
        // forward.
        if (looping && loopEnd - loopStart >= 1.0)
        {
            // Up to the sample whose position reaches the loop end; there it goes round.
            double p = pos;
            // Runs the speeds ahead to find the loop's end. With a loop from 0 to 1000, position
            // 990 and speed 1, the end is met after 10 samples; those are read, the position
            // returns to 0 and the rest of the block follows.
            for (int s = g; s < to; ++s)
            {
                if (p >= loopEnd - loopEndSlack)
                {
                    end = s;
                    break;
                }
                p += (double) speeds[(size_t) s];
            }
            // The position is at the end already, so it wraps before a sample is read. It then
            // lies below the end, and the next round makes progress.
            if (end == g)
            {
                wrapIntoLoop (pos, loopStart, loopEnd);
                continue;
            }
        }
        readChannels (source, g, end - g, speeds.data() + g, pos);
        g = end;
        if (g < to && looping)
            wrapIntoLoop (pos, loopStart, loopEnd);
    }
}

void SamplePlayer::mixGrains (juce::dsp::AudioBlock<float> block) noexcept
{
    // Counts the samples for which a grain may still sound, so a player with no fade running skips
    // the grain work.
    if (grainsBusyFor <= 0)
        return;
    grains.processBlock (block);
    grainsBusyFor = juce::jmax (0, grainsBusyFor - (int) block.getNumSamples());
}

void SamplePlayer::render (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    // Held until render() returns, so that the clip's samples stay in place while they are read.
    const AudioClip::ScopedRenderAccess access (clip);
    const auto* source = clip.loading.load() ? nullptr : access.getBuffer();
    const bool clipReady = source != nullptr && source->getNumSamples() > 0;
    const auto state = transportState.load();
    const bool stateAudible = state >= 2 && state <= 4;
    const bool finishing = recordFinisher.isFinishing();
    const bool playingNow = clipReady && ! recording.load() && ! finishing && stateAudible;

    // Nothing can be played or recorded, so waiting events are dropped; kept, they would go off
    // late once a clip arrives.
    if (! clipReady && ! recording.load())
    {
        numPending = 0;
        return;
    }

    // Only a player that sounds has old audio to fade out; one at rest starts without a fade-out
    // grain.
    bool fadeOld = ! recording.load() && ! finishing && stateAudible;
    if (playerBuffer.getNumSamples() != n)
        playerBuffer.setSize (2, n, false, false, true);
    if (! playingNow && ! recording.load() && ! playerBuffer.hasBeenCleared())
        playerBuffer.clear();
    if ((int) segmentSpeeds.size() < n)
        segmentSpeeds.resize ((size_t) n, 0.0f);
    if ((int) speeds.size() < n)
        speeds.resize ((size_t) n, 0.0f);

    if (numPending > 0 || playingNow)
    {
        // Set before computeSpeeds(), which uses it up: a launch from rest begins at full speed
        // and does not glide from the last one.
        speedFromRest = ! playingNow;
        computeSpeeds (n);
    }

    // The input is copied to playerBuffer before the block is cleared below, since it is what gets
    // recorded. The level is tested too, so an overdub that has been switched off can still fade
    // out.
    if (recording.load() || overdubbing.load() || overdubLevel.load (std::memory_order_relaxed) > 0.0f)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            if (buffer.getNumChannels() > 0)
                playerBuffer.copyFrom (ch, 0, buffer, juce::jmin (ch, buffer.getNumChannels() - 1), 0, n);
            else
                playerBuffer.clear (ch, 0, n);
        }
        recordBlock (n);
    }

    buffer.clear();

    // A recording whose room is not there yet, or a clip the finisher holds, plays nothing.
    if (! clipReady || finishing)
    {
        if (! playerBuffer.hasBeenCleared())
            playerBuffer.clear();
        numPending = 0;
        return;
    }

    // No clip audio is due, but a fade-out begun in an earlier block may still have to finish.
    if (! playingNow && numPending == 0)
    {
        mixGrains (juce::dsp::AudioBlock<float> (playerBuffer));
        return;
    }

    bool stopped = ! stateAudible;

    auto pos = playPosition.load();
    playerBuffer.clear();
    // The mark is taken off by hand, because process() treats a buffer marked clear as silence and
    // would discard what is rendered here.
    playerBuffer.setNotClear();
    juce::dsp::AudioBlock<float> block (playerBuffer);
    int g = 0;

    for (int e = 0; e < numPending; ++e)
    {
        const auto& event = pendingEvents[(size_t) e];
        // The offset is held between the last event and the block's end. After an event at 300,
        // one stamped 100 also takes effect at 300, so the block is filled from left to right
        // without a gap or overlap.
        const int end = juce::jlimit (g, n, (int) event.offset);
        if (end > g)
        {
            if (! stopped)
                readSegment (*source, g, end, pos);
            mixGrains (block.getSubBlock ((size_t) g, (size_t) (end - g)));
        }

        if (event.release)
        {
            // The clip goes on after a release while the envelope falls. The end of this method
            // stops the player once that fade is over.
            envelope->noteOff (true);
            stopWhenReleased = true;
            g = end;
            continue;
        }

        // The old audio goes on for one grain, fading out under what follows.
        if (fadeOld && ! stopped)
        {
            const int m = juce::jmin (grains.getMaxLength(), grainSource.getNumSamples());
            const auto speed = speeds[(size_t) juce::jmin (g, n - 1)];
            std::fill (segmentSpeeds.begin(), segmentSpeeds.begin() + juce::jmin (m, (int) segmentSpeeds.size()), speed);
            if ((int) segmentSpeeds.size() >= m)
            {
                // The grain reads ahead from a copy, so pos still says where the old audio was
                // left. Its samples are taken at the one speed that held at the cut.
                auto fadePos = pos;
                for (int c = 0; c < 2; ++c)
                {
                    const auto* table = source->getReadPointer (juce::jmin (c, source->getNumChannels() - 1));
                    readers[(size_t) c].readWithSpeeds (grainSource.getWritePointer (c), table, source->getNumSamples(),
                                                        fadePos, segmentSpeeds.data(), m, false);
                    // The three gains that shaped the old audio up to here, so the grain starts at
                    // the level last heard and the cut does not click.
                    juce::FloatVectorOperations::multiply (grainSource.getWritePointer (c), launchGain * envelope->getLevel() * restGain, m);
                }
                grains.addGrain (0.0, grainSource, 1.0f, 1.0f);
                grainsBusyFor = grains.getMaxLength();
            }
        }

        if (event.stop)
        {
            stopWhenReleased = false;
            if (transportState.exchange (stoppedState) != stoppedState)
                changePending = true;
            stopped = true;
            // The fade-out grain has been added, so a further event in this block must not add
            // another unless a launch comes first.
            fadeOld = false;
            playPosition = pos;
        }
        else
        {
            // A position outside the clip (an unset cue) starts at the nearest end.
            pos = juce::jlimit (0.0, (double) juce::jmax (0, source->getNumSamples() - 1), event.position);
            const auto cursorSpeed = speeds[(size_t) juce::jmin (end, n - 1)];
            pos = cursorSpeed < 0.0f ? std::floor (pos) : pos;
            // The new audio fades in from -80 dB: its gain at rest may start where it belongs.
            restGain = restGainFor (cursorSpeed);
            for (auto& r : readers)
                r.reset (0.0f);
            grains.setGainDb (-80.0f);
            grainsBusyFor = grains.getMaxLength();
            lastVelocity.store (event.gain, std::memory_order_relaxed);
            launchGain = velocityToGain (event.gain);
            // The clip sounds from here, so a second launch in the same block fades this one out
            // in turn.
            fadeOld = true;
            stopped = false;
            if (transportState.exchange (playingState) != playingState)
                changePending = true;
            envelope->noteOn (true);
            // Cancels a release from before this launch, which would otherwise stop the new sound.
            stopWhenReleased = false;
            justLaunched = true;
            launchCount.fetch_add (1);
        }
        g = end;
    }

    if (n - g > 0)
    {
        // What is left after the last event, or the whole block when there was none.
        if (! stopped)
            readSegment (*source, g, n, pos);
        mixGrains (block.getSubBlock ((size_t) g, (size_t) (n - g)));
    }

    if (std::isfinite (pos))
        playPosition = pos;
    numPending = 0;

    // A released player stops once its envelope has faded out: nothing is left to fade.
    if (stopWhenReleased && ! envelope->isActive() && ! stopped)
    {
        stopWhenReleased = false;
        if (transportState.exchange (stoppedState) != stoppedState)
            changePending = true;
    }
}

void SamplePlayer::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    audioThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    const int numSamples = buffer.getNumSamples();
    if (isClipLoading())
    {
        playerBuffer.clear();
        buffer.clear();
        return;
    }

    if (playerBuffer.getNumSamples() != numSamples)
        playerBuffer.setSize (2, numSamples, false, false, true);

    // The input is what a recording reads, never the player's sound.
    if (numSamples == 0 || getPlayHead() == nullptr)
    {
        buffer.clear();
        return;
    }

    // Requests come in before the controls are looked at, so launches from other threads stand
    // first in the event list.
    takeRequests();
    // A seek from the editor is taken here, so it never races the render's own position.
    if (const auto seek = seekRequest.exchange (-1.0); seek >= 0.0)
        playPosition = seek;
    if (passEndRequested.exchange (false))
        endRecordingPass();
    playerBuffer.clear();
    inNode.processMidi (midi, midiOutput);

    const auto position = sharedData->getTransport().getPosition();
    const bool hostPlaying = position.hasValue() && position->getIsPlaying();

    // A loop is tied to the host's bars and is silent while the host stands still; the other modes
    // play regardless.
    if (playMode.load() != loopMode || hostPlaying)
    {
        // The order matters: slices and controls queue events, applyLaunchVelocity() reads them,
        // updateTransportSync() adds the loop's entry and exit, and render() plays the list and
        // empties it.
        retriggerSlice (numSamples);
        processParameterEvents (numSamples);
        applyLaunchVelocity();
        updateTransportSync (position, numSamples);
        render (buffer);

        if (playerBuffer.hasBeenCleared())
            buffer.clear();
        else
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.copyFrom (ch, 0, playerBuffer, juce::jmin (ch, 1), 0, numSamples);
    }
    else
    {
        playerBuffer.clear();
        buffer.clear();
    }
}

//==============================================================================
void SamplePlayer::saveExtraState (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName (playerChildId, nullptr);

    effectsHost->saveChain (child);
    envelope->saveState (child.getOrCreateChildWithName ("envelope", nullptr));
    child.setProperty (playModeId, playMode.load(), nullptr);

    // Samples only in memory, or changed there since their file (an overdub), go to a file
    // of their own in the media cache: a file the user chose is never written over.
    if (clip.getLength() > 0 && (clip.getPath().isEmpty() || clip.isChangedInMemory()))
    {
        const auto file = getUnsavedRecordingFile();
        // If the folder cannot be made the samples are not written, and the rest of the state is
        // saved all the same.
        if (file.getParentDirectory().createDirectory())
            clip.writeToFile (file);
    }
    // Saved after the write, which may have changed what the clip has to say about its file.
    clip.saveState (child);

    // 0 stands for no link, so the first deck, with index 0, is stored as 1.
    int link = 0;
    if (auto* deck = getLinkedTurntable())
        link = deck->getIndex() + 1;
    child.setProperty (linkedTurntableId, link, nullptr);

    for (int n = CueControl::numCues; --n >= 0;)
        child.setProperty (playPointId (n), cues.getCue (n), nullptr);
    child.setProperty (loopPointId (1), loopOut.getRealValue(), nullptr);
    child.setProperty (loopPointId (0), loopIn.getRealValue(), nullptr);

    child.setProperty (entranceTypeId, entranceType, nullptr);
    child.setProperty (soloEntranceTypeId, soloEntranceType, nullptr);
    child.setProperty (tempoEntranceTypeId, tempoEntranceType, nullptr);
    // Last, so that the library entry receives the finished child.
    copyStateToLibraryEntry (child);
}

void SamplePlayer::loadExtraState (juce::ValueTree tree)
{
    // A file load still waiting for the message thread gives way to the state's clip.
    loadPending = false;
    clip.clear();
    // When the application is quitting there is no point in loading, and the player stays empty.
    // The instance is tested first, because a plugin in another host has none.
    if (juce::JUCEApplicationBase::getInstance() != nullptr && juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        return;

    launchOnLoad = false;
    loopEntered = false;
    playRequested = false;

    auto child = tree.getOrCreateChildWithName (playerChildId, nullptr);

    // Only a child that holds the node's values replaces them: the session has set them already.
    if (child.getChildWithName (inNode.getVolume().getStateIdentifier()).isValid())
        inNode.loadState (child);
    effectsHost->loadChain (child);
    const auto envelopeState = child.getChildWithName ("envelope");
    if (envelopeState.isValid())
        envelope->loadState (envelopeState);

    for (int n = CueControl::numCues; --n >= 0;)
    {
        // A missing cue keeps its present value. A negative one among the first four goes to 0,
        // 0.25, 0.5 or 0.75, while later ones stay unset.
        auto value = (float) readNumber (child, playPointId (n), (double) cues.getCue (n));
        if (value < 0.0f && n < 4)
            value = (float) n * 0.25f;
        cues.setCue (n, value);
    }

    // Held to the clip, as these are fractions of its length that readSegment() multiplies out.
    loopOut.setRealValue (juce::jlimit (0.0f, 1.0f, (float) readNumber (child, loopPointId (1), 0.0)));
    loopIn.setRealValue (juce::jlimit (0.0f, 1.0f, (float) readNumber (child, loopPointId (0), 0.0)));

    entranceType = readWhole (child, entranceTypeId, entranceType, 0, std::numeric_limits<int>::max());
    soloEntranceType = readWhole (child, soloEntranceTypeId, soloEntranceType ? 1 : 0, 0, 1) != 0;
    tempoEntranceType = readWhole (child, tempoEntranceTypeId, tempoEntranceType, 0, std::numeric_limits<int>::max());
    // A link beyond the decks that exist gives 0, no link, and not the nearest deck.
    savedTurntableLink = readWhole (child, linkedTurntableId, 0, 0, countDecks());

    setOwnSwitch (recordIndex, 0.0f);
    playMode = readWhole (child, playModeId, playMode.load(), loopMode, trackMode);
    if (playMode.load() == loopMode)
    {
        // setLoopMode() does nothing when loop mode is already stored, so the mode goes by way of
        // sample mode to make it run.
        playMode = sampleMode;
        setLoopMode (true);
    }
    updatePlayMode();
    deactivateSyncedParams();

    clip.loadState (child);
    restoreClipAsset (child);
    announceChange();
}

void SamplePlayer::restoreState (juce::ValueTree tree)
{
    // The owner's restore may meet this player's first prepare, whose default preset would
    // stop the restore halfway.
    keepRestoredSession();
    // The loader works on the state tree, so it is stopped before the trees are replaced.
    stopLoaderThread();
    clearPresetTrees();
    // Its own child, or the older form a preset may carry it in, which is no meta of its preset.
    auto session = pickSession (tree);
    tree.removeProperty ("state", nullptr);
    adoptPresetMeta (tree);

    // Without a usable session an empty tree is loaded, so the player does not keep what it held
    // before.
    stateTree = session.isValid() ? session : juce::ValueTree ("state");
    sessionStateTree = stateTree;

    // The base would start the loader from a posted call, after the owner has moved on;
    // here the owner waits, so what it does after the restore sees the restored player.
    loader->setMode (2);
    loader->setTree (stateTree);
    loader->startThread();
    // Waits for the thread and for the clip's own load after it. The wait is cut into steps of 20
    // ms so that a calling thread told to exit can stop the loader and leave.
    while (! loader->waitForThreadToExit (playerRestoreWaitMs) || isClipLoading())
    {
        if (juce::Thread::currentThreadShouldExit())
        {
            stopLoaderThread();
            return;
        }
    }
}

void SamplePlayer::saveMidiMap (juce::ValueTree settings)
{
    auto child = settings.getOrCreateChildWithName (getMidiMapIdentifier(), nullptr);
    effectsHost->saveMidiMap (child);
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->saveMappingState (child);

    // The switch is outside the list and its value belongs to the session: only its learned
    // mappings go into the settings (laid out as a listed parameter's), and from now on it
    // learns straight into them.
    const auto switchId = enabledParam.getStateIdentifier();
    auto place = child.getOrCreateChildWithName (switchId, nullptr);
    const auto own = enabledParam.getMappingTree();
    // Trees compare by identity, not content: once the switch learns into this very place there is
    // nothing to move.
    if (own != place)
    {
        const auto learned = own.getChildWithName (switchId);
        // A copy is taken because a tree can have only one parent, and the mappings still hang in
        // the switch's own tree.
        if (learned.isValid())
            place.getOrCreateChildWithName (switchId, nullptr).copyPropertiesAndChildrenFrom (learned.createCopy(), nullptr);
        enabledParam.restoreMappings (place);
    }
}

void SamplePlayer::loadMidiMap (juce::ValueTree settings)
{
    // The child is created when the settings have none, so mappings learned later have a place to
    // go.
    auto child = settings.getOrCreateChildWithName (getMidiMapIdentifier(), nullptr);
    inNode.restoreMidiMappings (child);
    effectsHost->loadMidiMap (child);
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->loadMappingState (child);
    enabledParam.restoreMappings (child.getOrCreateChildWithName (enabledParam.getStateIdentifier(), nullptr));
}
