#include "sampler/SamplePlayer.h"

#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "sampler/SamplePlayerEffectsHost.h"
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
constexpr int messagePollMs = 30;
constexpr float velocityCueThreshold = 0.5f;

std::atomic<int> playerCounter { 0 };

juce::CriticalSection focusLock;
juce::WeakReference<InternalPlugin> focusedPlayer;

const juce::Colour launchGreen { 0xff008000 };
const juce::Colour recordRed { 0xffff0000 };
const juce::Colour stopBlue { 0xff0000ff };
const juce::Colour cueLime { 0xff00ff00 };
const juce::Colour sliceGold { 0xffffd700 };

juce::Identifier playPointId (int n) { return "playPoint" + juce::String (n); }
juce::Identifier loopPointId (int n) { return "loopPoint" + juce::String (n); }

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
    while (legal.startsWithChar ('.'))
        legal = legal.substring (1);
    return legal.isEmpty() ? fallback : legal;
}

MidiParam* makeParam (juce::OwnedArray<MidiParam>& owner, const juce::String& name, float minimum, float maximum, float initial)
{
    auto* p = owner.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    p->setRange (minimum, maximum);
    p->setDefault (initial, false);
    p->setRealValue (initial);
    return p;
}

MidiParam* makeButton (juce::OwnedArray<MidiParam>& owner, const juce::String& name, int buttonMode, juce::Colour colour)
{
    auto* p = makeParam (owner, name, 0.0f, 1.0f, 0.0f);
    if (buttonMode != 0)
        p->triggerMode = buttonMode;
    if (colour != juce::Colour())
        p->getValueObject()->setColour (colour, true);
    return p;
}

constexpr int toggle = 1, momentary = 2, plain = 0;

// The decks that exist now: a saved link beyond them names none.
int countDecks()
{
    auto shared = MySharedData::getInstance();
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
    envelope->setSampleRate (44100);
    index = playerCounter.fetch_add (1);

    enabledParam.setRealValue (1.0f);
    enabledParam.setName ("enabled", false);

    for (int i = 0; i < CueControl::numCues; ++i)
        cues.setCue (i, (float) i / (float) CueControl::numCues);

    // The velocity of the press is not the launch's: a set cue always launches at full level.
    cues.onTrigger = [this] (int cueIndex, float)
    {
        if (clip.loading.load() || clip.getLength() == 0)
            return;
        launch ((int) (cues.getCue (cueIndex) * (float) getClipLength()), 1.0f, true);
    };

    buildParameters();
    registerParameters();

    auto host = std::make_unique<SamplePlayerEffectsHost> (*this);
    effectsHost = std::move (host);
    setIndex (index);
    effectsHost->addChangeListener (this);

    messagePoll.startTimer (messagePollMs);
}

SamplePlayer::~SamplePlayer()
{
    shutDownProcessor();
    messagePoll.stopTimer();
    for (auto* p : ownParams)
        p->onChange = nullptr;
    {
        const juce::ScopedLock sl (focusLock);
        if (focusedPlayer.get() == this)
            focusedPlayer = nullptr;
    }
    if (effectsHost != nullptr)
        effectsHost->removeChangeListener (this);
    cues.onTrigger = nullptr;
    // The chain mirrors the parameters below: it goes first.
    effectsHost.reset();
    clearParams();
}

void SamplePlayer::buildParameters()
{
    loopIn.setDefault (0.0f, false);
    loopOut.setDefault (0.0f, false);

    auto* launchParam = makeButton (ownParams, "Launch", plain, launchGreen);
    launchParam->getValueObject()->setTimedEventsEnabled (true);
    launchParam->setName ("Launch", false);
    makeButton (ownParams, "Record", toggle, recordRed);
    makeButton (ownParams, "Play", momentary, launchGreen)->getValueObject()->setTimedEventsEnabled (true);
    makeButton (ownParams, "Stop", momentary, stopBlue);
    makeButton (ownParams, "Stack", toggle, recordRed);
    makeButton (ownParams, "Clear", momentary, {});

    for (int k = 1; k <= CueControl::numCues; ++k)
    {
        auto* cue = makeButton (ownParams, "Cue" + juce::String (k), momentary, cueLime.withRotatedHue ((float) (k - 1) / 12.0f));
        cue->getValueObject()->setTimedEventsEnabled (true);
        cue->setName (juce::String (k), false);
    }
    for (int k = 1; k <= CueControl::numCues; ++k)
        makeButton (ownParams, "Clear Cue" + juce::String (k), momentary, cueLime.withRotatedHue ((float) (k - 1) / 12.0f))
            ->setName ("X", false);

    for (auto* source : { &inNode.getVolume(), &inNode.getPan(), &inNode.getMute(), &inNode.getSolo() })
        ownParams.add (new MidiParam (source->getName (1000), source));

    auto* stackDecay = makeParam (ownParams, "Stack Decay", 0.0f, 100.0f, 0.0f);
    stackDecay->setUnits ("%");
    stackDecay->setSkewForCentre (20.0f);

    const float envelopeDefaults[] = { 0.0f, 0.0f, 1.0f, 0.02f };
    MidiParam* envelopeParams[] = { &envelope->attackParam, &envelope->decayParam, &envelope->sustainParam, &envelope->releaseParam };
    for (int i = 0; i < 4; ++i)
    {
        envelopeParams[i]->setDefault (envelopeDefaults[i], true);
        envelopeParams[i]->setValueNormalised (envelopeDefaults[i], false);
        ownParams.add (new MidiParam (envelopeParams[i]->getName (1000), envelopeParams[i]));
    }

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

    makeParam (ownParams, "Freq", -64.0f, 64.0f, 1.0f);
    makeParam (ownParams, "Measure Length Base", 0.125f, 32.0f, 1.0f);
    makeButton (ownParams, "Slice Trigger", plain, sliceGold);

    auto* sliceLength = makeParam (ownParams, "Slice Length", 1.0f / 64.0f, 16.0f, 0.25f);
    sliceLength->setQuantisedRange (ParameterValueObject::beatMode, juce::NormalisableRange<float> (1.0f / 64.0f, 16.0f), 0, 0);
    sliceLength->setBeatQuantisation (3);
    sliceLength->setSkew (0.2f);
    sliceLength->setRealValue (0.25f);
    sliceLength->valueFormat = "1/";

    makeParam (ownParams, "Slice Offset", 0.0f, 1.0f, 0.0f);
    makeButton (ownParams, "Resync", toggle, sliceGold);

    auto* syncPosition = makeButton (ownParams, "Sync Position", toggle, juce::Colours::white);
    syncPosition->setDefault (1.0f, false);
    syncPosition->setRealValue (0.0f);

    auto* syncLock = makeButton (ownParams, "Sync Lock", toggle, sliceGold);
    syncLock->setDefault (1.0f, false);
    syncLock->setRealValue (1.0f);

    // These may change on any thread; the mode work they lead to waits for the message thread.
    for (auto i : { tempoIndex, pitchSemisIndex, speedIndex })
        ownParams[i]->onChange = [this]
        { modeUpdatePending = true; };
    syncLock->onChange = [this]
    { syncedParamsPending = true; };

    for (auto i : { launchIndex, playIndex, stopIndex })
        ownParams[i]->setMeta (true);
    for (int k = 0; k < CueControl::numCues; ++k)
        ownParams[firstCueIndex + k]->setMeta (true);

    jassert (ownParams.size() == numParameters);
    for (auto* p : ownParams)
        addParam (p);
}

SamplePlayerEffectsHost& SamplePlayer::getPlayerEffectsHost() noexcept
{
    return *static_cast<SamplePlayerEffectsHost*> (effectsHost.get());
}

void SamplePlayer::setIndex (int newIndex)
{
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
    if (juce::MessageManager::existsAndIsCurrentThread())
        sendChangeMessage();
    else
        changePending = true;
}

void SamplePlayer::pollMessageThreadWork()
{
    cues.sendPendingChange();
    if (changePending.exchange (false))
        sendChangeMessage();
    if (focusPending.exchange (false))
        setFocused();
    if (modeUpdatePending.exchange (false))
        updatePlayMode();
    if (syncedParamsPending.exchange (false))
        deactivateSyncedParams();
}

void SamplePlayer::setFocused()
{
    if (sharedData->getFocusedProcessor() != this)
        sharedData->setFocusedProcessor (this);
    const juce::ScopedLock sl (focusLock);
    focusedPlayer = this;
}

SamplePlayer* SamplePlayer::getFocused()
{
    const juce::ScopedLock sl (focusLock);
    return dynamic_cast<SamplePlayer*> (focusedPlayer.get());
}

//==============================================================================
bool SamplePlayer::isClipLoading() const
{
    return clip.loading.load() || clip.isThreadRunning();
}

bool SamplePlayer::hasAudio() const
{
    if (recording.load())
        return true;
    if (isClipLoading())
        return false;
    return getClipPath().isNotEmpty() || clip.getLength() > 0;
}

float SamplePlayer::clipSampleRate() const noexcept
{
    const auto rate = clip.getSampleRate();
    return rate > 0.0f ? rate : 44100.0f;
}

bool SamplePlayer::isLongClip() const
{
    return (double) clip.getLength() > longClipSeconds * (double) clipSampleRate();
}

bool SamplePlayer::isSyncLocked() const
{
    return ownParams[syncLockIndex]->getRealValue() != 0.0f;
}

bool SamplePlayer::isActive() const
{
    const auto state = transportState.load();
    return ! isClipLoading() && clip.getLength() > 0 && ! recording.load() && state >= 2 && state <= 4;
}

bool SamplePlayer::isPositionInClip() const noexcept
{
    const auto position = playPosition.load();
    return position >= 0.0 && position < (double) clip.getLength();
}

double SamplePlayer::getPlayPositionFraction() const
{
    const auto length = clip.getLength();
    if (! isActive() || length <= 0)
        return 0.0;
    return juce::jmin (1.0, playPosition.load() / (double) length);
}

float SamplePlayer::getPeakLevel (int start, int samplesPerPixel, int channel)
{
    return clip.getPeakLevel (start, samplesPerPixel, channel);
}

juce::String SamplePlayer::getClipPath() const
{
    const auto path = clip.getPath();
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
        const auto level = const_cast<AudioNode&> (inNode).getLevel (-1);
        colour = (playMode.load() == loopMode ? juce::Colour (0xff9acd32) : juce::Colours::green).withBrightness (level * 0.3f + 0.2f);
    }
    else if (hasAudio())
        colour = colour.interpolatedWith (panel, 0.66f);
    else if (const_cast<SamplePlayer*> (this)->isBusy())
        colour = colour.interpolatedWith (juce::Colour (0xffffa500), 0.66f);

    if (isFocused())
        colour = colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * 2.0f)).withRotatedHue (0.08f);

    return colour.interpolatedWith (panel.withBrightness (0.5f), 0.33f);
}

//==============================================================================
void SamplePlayer::applyEnvelopeForMode (bool sampleOrDrum)
{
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
    if ((playMode.load() == loopMode) == loop)
        return;
    playMode = loop ? loopMode : sampleMode;
    inNode.setExtraGain (1.0f);
}

void SamplePlayer::updatePlayMode()
{
    if (sharedData->getSampleRate() <= 0.0)
        return;

    if (isLongClip())
    {
        playMode = trackMode;
        return;
    }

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
    if (isSyncLocked() && (playMode.load() == loopMode || isLongClip()))
        for (auto i : { tempoIndex, pitchSemisIndex, speedIndex })
            ownParams[i]->setActive (false);
}

//==============================================================================
void SamplePlayer::loadAudioFile (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return;
    sendPresetChange();

    const juce::File file (path);
    if (file == juce::File (clip.getPath()) && clip.getLength() > 0)
        return;

    enabledParam.setRealValue (1.0f);
    inNode.getPan().setRealValue (0.0f);
    cues.resetCues();
    ownParams[sliceTriggerIndex]->setRealValue (0.0f);
    reset();
    clip.loadFile (file, false);
}

void SamplePlayer::setClip (const juce::AudioBuffer<float>& audio, const juce::String& path)
{
    clip.setSamples (audio, path);
    sendChangeMessage();
}

int SamplePlayer::getClipLength() const noexcept
{
    return clip.loading.load() ? 0 : clip.getLength();
}

juce::File SamplePlayer::getUnsavedRecordingFile() const
{
    const auto meta = getMetaTree();
    const auto user = juce::String (sharedData->getUserId());
    const auto pack = fileNamePart (meta.getProperty ("pack", "User").toString(), "User");
    const auto title = fileNamePart (meta.getProperty ("title", "untitled").toString(), "untitled");

    const auto cache = SharedConstants::mediaCacheFolder();
    auto folder = cache.getChildFile (user).getChildFile (pack);
    if (! folder.isAChildOf (cache))
        folder = cache.getChildFile (user).getChildFile ("User");

    // Another player's or session's recording may lie there already: a name of its own.
    return folder.getChildFile (title + ".wav").getNonexistentSibling (false);
}

void SamplePlayer::clearPlayer()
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
    finishPending = false;
    ownParams[recordIndex]->setRealValue (0.0f);
    ownParams[stackIndex]->setRealValue (0.0f);
    recording = false;
    overdubbing = false;

    clip.clear();
    if (transportState.exchange (idleState) != idleState)
    {
        queueStop (0);
        announceChange();
    }
}

//==============================================================================
float SamplePlayer::velocityToGain (float velocity) noexcept
{
    const auto db = juce::jlimit (0.0f, 1.0f, std::pow (juce::jmax (0.0f, velocity), 0.2f)) * 80.0f - 80.0f;
    return juce::Decibels::decibelsToGain (db, -80.0f);
}

void SamplePlayer::launch (int position, float velocity, bool takeFocus)
{
    if (getClipLength() <= 0)
        return;

    if (position == -1)
    {
        const auto cue = cues.getCue (0);
        position = cue >= 0.0f ? (int) (cue * (float) getClipLength()) : 0;
    }

    pendingGain.store (velocityToGain (velocity));
    pendingLaunch.store (position);

    // Focus goes through the registry, which only the message thread may touch.
    if (takeFocus)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            setFocused();
        else
            focusPending = true;
    }
}

void SamplePlayer::queueStop (int)
{
    pendingStop.store (true);
    justLaunched.store (false);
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

    playerBuffer.setSize (2, blockSize, false, true, false);
    finishedBlock.setSize (2, blockSize, false, true, false);

    // A clip at another rate is converted, from its file or in memory: its cues, loop points
    // and mode stay, and an unsaved recording keeps its pitch.
    if (sampleRate > 0.0 && (float) sampleRate != clip.getSampleRate())
        clip.convertToRate ((float) sampleRate);
    clip.setSampleRate ((float) sampleRate);
}

void SamplePlayer::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    InternalPlugin::processBlock (buffer, midi);

    // What the deck mixes: the block after the chain and the "out" node.
    const int n = juce::jmin (buffer.getNumSamples(), finishedBlock.getNumSamples());
    finishedSamples = n;
    for (int ch = 0; ch < 2; ++ch)
    {
        if (ch < buffer.getNumChannels() && ! buffer.hasBeenCleared())
            finishedBlock.copyFrom (ch, 0, buffer, juce::jmin (ch, buffer.getNumChannels() - 1), 0, n);
        else
            finishedBlock.clear (ch, 0, n);
    }
}

void SamplePlayer::addOutputTo (juce::AudioBuffer<float>& buffer) noexcept
{
    if (sharedData->soloActive.load (std::memory_order_relaxed) && inNode.getSolo().getRealValue() == 0.0f)
        return;

    const int n = juce::jmin (buffer.getNumSamples(), finishedSamples);
    const int channels = juce::jmin (2, buffer.getNumChannels());
    const bool wasClear = buffer.hasBeenCleared();
    for (int ch = 0; ch < channels; ++ch)
    {
        if (wasClear)
            buffer.copyFrom (ch, 0, finishedBlock, ch, 0, n);
        else
            buffer.addFrom (ch, 0, finishedBlock, ch, 0, n);
    }
}

void SamplePlayer::takeParameterEvents() noexcept
{
    for (int k = 0; k < CueControl::numCues; ++k)
    {
        auto vo = ownParams[firstCueIndex + k]->getValueObject();
        const auto n = vo->takeTimedEvents (eventScratch.data(), (int) eventScratch.size());
        for (int e = 0; e < n; ++e)
            if (eventScratch[(size_t) e].value > 0.0f)
                cues.triggerCue (k, (float) getPlayPositionFraction(), eventScratch[(size_t) e].value);
    }

    // Launch and Play presses come off their queues every block, so they never pile up.
    for (auto i : { launchIndex, playIndex })
        ownParams[i]->getValueObject()->takeTimedEvents (eventScratch.data(), (int) eventScratch.size());
}

void SamplePlayer::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    if (isClipLoading())
    {
        playerBuffer.clear();
        buffer.clear();
        return;
    }

    if (playerBuffer.getNumSamples() != numSamples)
        playerBuffer.setSize (2, numSamples, false, false, true);

    if (numSamples == 0 || getPlayHead() == nullptr)
        return;

    playerBuffer.clear();
    inNode.processMidi (midi, midiOutput);

    bool hostPlaying = false;
    if (const auto position = sharedData->getTransport().getPosition())
        hostPlaying = position->getIsPlaying();

    if (playMode.load() != loopMode || hostPlaying)
    {
        takeParameterEvents();

        const float* speeds = nullptr;
        if (auto* deck = getLinkedTurntable())
            speeds = deck->getSpeeds (numSamples);
        renderAdding (playerBuffer, speeds, numSamples);

        if (buffer.getNumChannels() != playerBuffer.getNumChannels() && buffer.getNumChannels() < 2)
            return;
        if (playerBuffer.hasBeenCleared())
            buffer.clear();
        else
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.copyFrom (ch, 0, playerBuffer, juce::jmin (ch, 1), 0, numSamples);
    }
    else
    {
        playerBuffer.clear();
    }
}

void SamplePlayer::takePendingCommands() noexcept
{
    if (pendingStop.exchange (false))
    {
        if (playing.exchange (false))
            transportState = stoppedState;
    }

    const auto launchAt = pendingLaunch.exchange (noLaunch);
    if (launchAt != noLaunch)
    {
        // A position outside the clip (an unset cue) starts at the nearest end.
        const auto length = clip.getLength();
        playPosition = (double) juce::jlimit (0, juce::jmax (0, length - 1), launchAt);
        playGain = pendingGain.load();
        playing = true;
        justLaunched = true;
        transportState = playingState;
        launchCount.fetch_add (1);
    }
}

void SamplePlayer::renderAdding (juce::AudioBuffer<float>& buffer, const float* speeds, int numSamples) noexcept
{
    takePendingCommands();

    if (! playing.load (std::memory_order_relaxed) || buffer.getNumChannels() == 0 || clip.loading.load())
        return;

    const AudioClip::ScopedRenderAccess access (clip);
    const auto* source = access.getBuffer();
    if (source == nullptr || source->getNumSamples() < 2)
        return;

    const int length = source->getNumSamples();
    const int clipChannels = source->getNumChannels();
    const int outChannels = juce::jmin (2, buffer.getNumChannels());
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    const float gain = playGain.load (std::memory_order_relaxed);
    double position = playPosition.load (std::memory_order_relaxed);
    bool stillPlaying = true;

    buffer.setNotClear();
    for (int i = 0; i < numSamples && stillPlaying; ++i)
    {
        const auto i0 = juce::jlimit (0, length - 1, (int) position);
        const auto frac = (float) (position - i0);
        const auto i1 = juce::jmin (i0 + 1, length - 1);

        for (int ch = 0; ch < outChannels; ++ch)
        {
            const auto* src = source->getReadPointer (juce::jmin (ch, clipChannels - 1));
            buffer.addSample (ch, i, gain * (src[i0] + frac * (src[i1] - src[i0])));
        }

        const double speed = speeds != nullptr ? (double) speeds[i] : 1.0;
        position = juce::jlimit (0.0, (double) (length - 1), position + speed);

        // Running off the end forwards ends the playback; backwards it rests at the start.
        if (position >= (double) (length - 1) && speed > 0.0)
            stillPlaying = false;
    }

    playPosition.store (position, std::memory_order_relaxed);
    if (! stillPlaying)
    {
        playing.store (false, std::memory_order_relaxed);
        transportState = stoppedState;
    }
}

//==============================================================================
void SamplePlayer::saveExtraState (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName (playerChildId, nullptr);

    effectsHost->saveChain (child);
    envelope->saveState (child.getOrCreateChildWithName ("envelope", nullptr));
    child.setProperty (playModeId, playMode.load(), nullptr);

    if (clip.getLength() > 0 && clip.getPath().isEmpty())
    {
        const auto file = getUnsavedRecordingFile();
        if (file.getParentDirectory().createDirectory())
            clip.writeToFile (file);
    }
    clip.saveState (child);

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
}

void SamplePlayer::loadExtraState (juce::ValueTree tree)
{
    clip.clear();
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
        auto value = (float) readNumber (child, playPointId (n), (double) cues.getCue (n));
        if (value < 0.0f && n < 4)
            value = (float) n * 0.25f;
        cues.setCue (n, value);
    }

    loopOut.setRealValue (juce::jlimit (0.0f, 1.0f, (float) readNumber (child, loopPointId (1), 0.0)));
    loopIn.setRealValue (juce::jlimit (0.0f, 1.0f, (float) readNumber (child, loopPointId (0), 0.0)));

    entranceType = readWhole (child, entranceTypeId, entranceType, 0, std::numeric_limits<int>::max());
    soloEntranceType = readWhole (child, soloEntranceTypeId, soloEntranceType ? 1 : 0, 0, 1) != 0;
    tempoEntranceType = readWhole (child, tempoEntranceTypeId, tempoEntranceType, 0, std::numeric_limits<int>::max());
    savedTurntableLink = readWhole (child, linkedTurntableId, 0, 0, countDecks());

    ownParams[recordIndex]->setRealValue (0.0f);
    playMode = readWhole (child, playModeId, playMode.load(), loopMode, trackMode);
    if (playMode.load() == loopMode)
    {
        playMode = sampleMode;
        setLoopMode (true);
    }
    updatePlayMode();
    deactivateSyncedParams();

    clip.loadState (child);
    announceChange();
}

void SamplePlayer::restoreState (juce::ValueTree tree)
{
    stopLoaderThread();
    clearPresetTrees();
    adoptPresetMeta (tree);

    auto session = tree.getChildWithName (getStateIdentifier());
    stateTree = session.isValid() ? session : juce::ValueTree ("state");
    sessionStateTree = stateTree;

    // The base would start the loader from a posted call, after the owner has moved on;
    // here the owner waits, so what it does after the restore sees the restored player.
    loader->setMode (2);
    loader->setTree (stateTree);
    loader->startThread();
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
    if (own != place)
    {
        const auto learned = own.getChildWithName (switchId);
        if (learned.isValid())
            place.getOrCreateChildWithName (switchId, nullptr).copyPropertiesAndChildrenFrom (learned.createCopy(), nullptr);
        enabledParam.restoreMappings (place);
    }
}

void SamplePlayer::loadMidiMap (juce::ValueTree settings)
{
    auto child = settings.getOrCreateChildWithName (getMidiMapIdentifier(), nullptr);
    inNode.restoreMidiMappings (child);
    effectsHost->loadMidiMap (child);
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->loadMappingState (child);
    enabledParam.restoreMappings (child.getOrCreateChildWithName (enabledParam.getStateIdentifier(), nullptr));
}
