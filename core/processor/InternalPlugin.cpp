/*
 * Runs a processor's audio block and manages what surrounds it: set-up, the master role, preset
 * stepping, host parameters and shut-down. processBlock merges keyboard notes, upsamples for a
 * master, lets processMidi apply controllers, keeps a dry copy, runs modulators and process, then
 * fades between dry and processed sound before the effects chain, limiter and output node.
 * prepareToPlay has to come first, because it sets the rate and sizes the buffers the block uses.
 * Loading happens on the loader's thread, and skipProcessing turns blocks into faded dry signal
 * meanwhile. shutDownProcessor has to run while a subclass's members still exist.
 */
#include "core/processor/InternalPlugin.h"
#include "core/processor/EditorRegistry.h"
#include "core/processor/TouchRecording.h"

#include "core/shared/MySharedData.h"
#include "online/AudioPlayer.h"
#include "parameters/ParameterWriteGate.h"
#include "parameters/ProgramLook.h"
#include "parameters/ShortMidi.h"

namespace
{
constexpr int parameterNameLength = 10;
// getParameterName searches only this many slots for a parameter's owner; parameters of later
// slots get no prefix.
constexpr int namedSlotCount = 4;
// The least number of slots a master's chain has after setAsMasterProcessor.
constexpr int masterSlotCount = 4;
} // namespace

//==============================================================================
InternalPlugin::InternalPlugin (const BusesProperties& buses)
    : juce::AudioPluginInstance (buses)
{
    sharedData = MySharedData::getInstance();

    limiter = std::make_unique<SimpleLimiter> (0.0f, 44.1f, 4410.0f);

    inNode.setName ("Plugin");
    outNode.setName ("Plugin");

    enabledParam.setName ("Enabled", true);
    enabledParam.setRange (0.0f, 1.0f);
    enabledParam.setRealValue (1.0f);
    enabledParam.setDefault (1.0f, true);
    enabledParam.getValueObject()->setColour (juce::Colours::gold, false);
    enabledParam.persistenceMode = 1;
    enabledParam.setButtonMode (1);

    mixParam.setRange (0.0f, 100.0f);
    mixParam.setRealValue (100.0f);
    mixParam.setDefault (1.0f, true);
    mixParam.setUnits ("%");

    liveParam.setRange (0.0f, 1.0f);
    liveParam.setRealValue (0.0f);
    liveParam.setDefault (0.0f, true);
    liveParam.getValueObject()->setColour (juce::Colours::lightblue, false);
    liveParam.setButtonMode (1);
    liveParam.onChange = [this] { applyLiveMode (liveParam.getRealValue() != 0.0f); };

    // Touch recording: sync rate in measures from 1/4 to 4, centred on one measure.
    touchRecordRate.setQuantisedRange (1, juce::NormalisableRange<float> (0.25f, 4.0f), 0, 0);
    touchRecordRate.setUnits ("meas");
    touchRecordRate.setBeatQuantisation (3);
    touchRecordRate.setSkew (std::log (0.5f) / std::log (1.0f / 15.0f));
    touchRecordRate.setRealValue (1.0f);
    touchRecordRate.setSkewForCentre (1.0f);
    touchRecordRate.setChoices ({ "1/4", "1/2", "1", "2", "4" });
    touchRecordRate.valueFormat = "1/";

    touchRecordOption.setRange (0.0f, 1.0f);
    touchRecordOption.getValueObject()->setColour (juce::Colours::gold, false);

    loader = std::make_unique<PlugLoadSave> (*this);
    presetSearcher = std::make_unique<PresetSearcher> (*this);

    {
        const juce::ScopedLock sl (modsLock);
        mods.add (new AutoMod());
    }

    API_Adaptor::setUserTree (sharedData->getUserData());

    if (! MySharedData::isAudioUnitValidator())
    {
        sharedData->ensureStyleSheet();
        sharedData->registerProcessor (this);
    }

    // Without icons the bar's buttons would draw their names, cut to "En" and "...".
    if (auto* look = ProgramLook::findDefault())
    {
        const auto power = look->getIconPath (ProgramLook::enableIconIndex);
        enabledParam.getValueObject()->setOffIcon (power);
        enabledParam.getValueObject()->setOnIcon (power);
        liveParam.getValueObject()->setOffIcon (look->getIconPath (ProgramLook::liveIconIndex));
    }

    juce::WeakReference<InternalPlugin> weakThis (this);
    // Answers are handled on the message thread: the handler edits the preset trees.
    apiClient.setOnResponseAdded ([weakThis]
                                  {
                                      juce::MessageManager::callAsync ([weakThis]
                                                                       {
                                                                           // The response arrives on one thread and this runs
                                                                           // later on another, so the processor may have been
                                                                           // shut down in between; the weak reference then
                                                                           // gives null.
                                                                           if (auto* p = weakThis.get())
                                                                               p->handleApiResponses();
                                                                       });
                                  });
}

// Goes from the outside in: windows first, then registration and callbacks, then exit signals, and
// the thread joins last. A subclass calls it in its own destructor while its members exist; a
// second call returns at once.
void InternalPlugin::shutDownProcessor()
{
    if (isShutDown)
        return;
    // Set before the work starts, so a call that comes back here while windows close does nothing.
    isShutDown = true;

    // The windows that show this processor go while its members live; the master's go with
    // every other editor window.
    EditorRegistry::closeWindowsFor (this);
    EditorRegistry::deleteSettingsWindowsFor (this);
    if (isMaster)
        EditorRegistry::closeAllWindows();

    sharedData->unregisterProcessor (this);
    apiClient.setOnResponseAdded (nullptr);

    // Asked to exit early, so these threads wind down while the loader is being waited for and the
    // joins below take less time.
    presetSearcher->signalThreadShouldExit();
    if (contentRescanner != nullptr)
        contentRescanner->signalThreadShouldExit();

    if (effectsHost != nullptr)
        effectsHost->removeChangeListener (this);

    stopLoaderThread();

    // Posted calls and weak references must see the processor gone from here on.
    masterReference.clear();
    // changeListenerCallback may have left an update pending; it must not be delivered to a
    // processor that is being taken down.
    cancelPendingUpdate();
    presetStepper.stopPolling();
    apiClient.stopWorker();

    // Every thread is joined before anything it may touch goes away, however long it takes.
    presetSearcher->stopTimer();
    presetSearcher->stopThread (-1);
    if (contentRescanner != nullptr)
        contentRescanner->stopThread (-1);

    // Comes after the joins, so neither the loader nor the rescanner is still running while the
    // settings are written.
    if (isMaster)
        saveSettings();
}

InternalPlugin::~InternalPlugin()
{
    // A subclass that did not shut down in its own destructor has lost its members by now:
    // its parameters must not be read any more.
    jassert (isShutDown);
    if (! isShutDown)
    {
        // With the flag off, shutDownProcessor neither closes every editor window nor saves
        // settings, which would need the state the subclass has already taken with it.
        isMaster = false;
        clearParams();
        shutDownProcessor();
    }

    // The loader, the searcher and the effects chain were constructed on this processor, so they
    // are destroyed here, before its own members go.
    loader.reset();
    contentRescanner.reset();
    presetSearcher.reset();

    effectsHost.reset();
    limiter.reset();

    // Taken in the order mods, metaMods, midiMods and held until the body ends. That is still
    // before the locks themselves are destroyed as members.
    const juce::ScopedLock sl1 (modsLock), sl2 (metaModsLock), sl3 (midiModsLock);
    mods.clear();
    metaMods.clear();
    midiMods.clear();
    modStates.clear();
    metaModStates.clear();
    midiModStates.clear();
}

//==============================================================================
void InternalPlugin::setAsMasterProcessor (bool master)
{
    // Giving up the master role stops the preset polling but keeps an effects chain that was
    // already built.
    isMaster = master;

    if (master)
        presetStepper.startPolling();
    else
        presetStepper.stopPolling();

    if (master && ! MySharedData::isAudioUnitValidator())
        sharedData->registerProcessor (this);

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->modulationOffsetEnabled = true;

    if (master && effectsHost == nullptr)
    {
        effectsHost = std::make_unique<EffectsHost> (*this);
        effectsHost->setType ("FXHost");
        effectsHost->setName ("Effects Host");
    }

    // Tops the chain up and never shortens it: one existing slot gets three more, while six stay
    // six.
    if (master && effectsHost != nullptr)
        while (effectsHost->getNumSlots() < masterSlotCount)
            effectsHost->addSlot();

    if (master)
    {
        juce::WeakReference<InternalPlugin> weakThis (this);
        // hostRestores is read now, not when the posted call runs, so the loader gets the count
        // from before any host restore that slips in between.
        juce::MessageManager::callAsync ([weakThis, restoresBefore = hostRestores.load()]
                                         {
                                             if (auto* p = weakThis.get())
                                                 p->requestSettingsLoad (restoresBefore); });
    }
}

void InternalPlugin::requestSettingsLoad (int restoresBefore)
{
    // A tree with any property counts as loaded or being loaded, so only the first request goes
    // through.
    if (! isMaster || settingsTree.getNumProperties() > 0)
        return;

    // This is the property the test above finds on the next request.
    settingsTree.setProperty ("loaded", true, nullptr);
    // The loader must be at rest before its mode changes; startThread would also do nothing on a
    // thread that still runs.
    stopLoaderThread();
    loader->setMode (0);
    loader->setRestoresBeforeSettings (restoresBefore);
    loader->startThread();
}

// Wraps parameters for the host, starting after those already registered, so it can be called
// again when more have been added. With 5 registered and 8 in the list, it adds numbers 5, 6 and
// 7.
void InternalPlugin::registerParameters()
{
    for (int i = getParameters().size(); i < getNumParams(); ++i)
    {
        if (auto* p = getParamIfExists (i))
        {
            auto host = p->createHostParameter();
            auto* hosted = dynamic_cast<HostedParameter*> (host.get());
            jassert (hosted != nullptr);
            // Ownership passes from host to the typed pointer made below; two owners would delete
            // the parameter twice.
            host.release();
            // This listening is what brings host and editor gestures to parameterGestureChanged.
            hosted->addListener (this);
            addHostedParameter (std::unique_ptr<HostedParameter> (hosted));
        }
    }
}

// Builds the master's chain on first demand, here without slots, which setAsMasterProcessor adds.
// For any other processor the result is the chain it has, possibly null. prepareToPlay asks for it
// too, so a prepared master has its chain before the first block.
EffectsHost* InternalPlugin::getEffectsHost()
{
    if (effectsHost == nullptr && isMaster)
    {
        effectsHost = std::make_unique<EffectsHost> (*this);
        effectsHost->setType ("FXHost");
        effectsHost->setName ("Effects Host");
    }
    return effectsHost.get();
}

// True while the loader thread runs or the effects chain is busy. processBlock then leaves out
// process and fades to the dry signal, so the audio thread does not use state that is being
// replaced.
bool InternalPlugin::skipProcessing()
{
    if (loader != nullptr && loader->isThreadRunning())
        return true;

    auto* host = isMaster ? getEffectsHost() : effectsHost.get();
    return host != nullptr && host->isBusy();
}

void InternalPlugin::setStatus (const juce::String& text, float progressPercent)
{
    // A string must not be copied while another thread assigns it, so writing here and copying out
    // in getStatusText share this lock.
    const juce::ScopedLock sl (statusLock);
    statusText = text;
    statusProgress = progressPercent;
}

juce::String InternalPlugin::getStatusText() const
{
    const juce::ScopedLock sl (statusLock);
    return statusText;
}

bool InternalPlugin::isFocused() const
{
    return sharedData->getFocusedProcessor() == this;
}

float InternalPlugin::getVersionNumber() const
{
    // Reads the version back from the description, so there is one source for it; a text such as
    // 1.2.3 gives 1.2, the number it starts with.
    juce::PluginDescription description;
    fillInPluginDescription (description);
    return description.version.getFloatValue();
}

void InternalPlugin::startUsageSessionOnce()
{
    if (! isMaster || usageSessionStarted)
        return;
    usageSessionStarted = true;
    apiClient.startUsageSession (getName(), getVersionNumber());
}

void InternalPlugin::checkForUpdateOnce()
{
    // exchange returns the old value, so of several callers only the first sees false and sends
    // the request. A processor that is not the master returns before it touches the flag.
    if (! isMaster || updateCheckDone.exchange (true))
        return;
    apiClient.requestCurrentVersions();
}

bool InternalPlugin::addEffect (std::unique_ptr<juce::PluginDescription> description)
{
    if (auto* host = getEffectsHost(); host != nullptr && description != nullptr)
        host->loadIntoFreeSlot (*description);
    return true;
}

juce::Array<InternalPlugin::ModulatorInput> InternalPlugin::getModulatorInputs()
{
    juce::Array<ModulatorInput> inputs;
    inputs.add ({ "input", "Input", 0, false, nullptr });
    inputs.add ({ "sidechain", "Sidechain", 2, false, nullptr });
    return inputs;
}


//==============================================================================
juce::String InternalPlugin::getQuickLaunchName (int index) const
{
    // An empty stored name counts as unset and falls through to the preset's own name at that
    // index.
    if (juce::isPositiveAndBelow (index, quickLaunchNames.size()) && quickLaunchNames[index].isNotEmpty())
        return quickLaunchNames[index];
    return copyPresetNames()[index];
}

void InternalPlugin::setQuickLaunchName (int index, const juce::String& name)
{
    if (index < 0)
        return;
    // Pads with empty names up to the index: setting name 3 in an empty list adds four entries and
    // overwrites the last. The padding reads as unset in getQuickLaunchName.
    while (quickLaunchNames.size() <= index)
        quickLaunchNames.add ({});
    quickLaunchNames.set (index, name);
}

juce::var InternalPlugin::getStateProperty (const juce::Identifier& name, const juce::var& defaultValue) const
{
    return stateTree.getProperty (name, defaultValue);
}

void InternalPlugin::setStateProperty (const juce::Identifier& name, const juce::var& value)
{
    stateTree.setProperty (name, value, nullptr);
}

void InternalPlugin::sendPresetChange()
{
    if (metaTree.isValid())
        sendChangeMessage();
}

void InternalPlugin::stopLoaderThread()
{
    // Asked to exit and waited for without a limit: a timed stop would kill the thread and
    // leave whatever it was writing half done.
    fadeOutRequested = false;
    if (loader == nullptr)
        return;
    // A thread cannot wait for its own end. When the load itself gets here, it is only told to
    // stop and finishes after it returns.
    if (juce::Thread::getCurrentThread() == loader.get())
        loader->signalThreadShouldExit();
    else
        loader->stopThread (-1);
}

juce::String InternalPlugin::getLoadedPresetName() const
{
    // The name in the preset's metadata wins; the one kept in the state serves when the metadata
    // has none.
    const auto name = metaTree.getProperty ("name").toString();
    return name.isNotEmpty() ? name : stateTree.getProperty ("loaded_preset").toString();
}

const juce::String InternalPlugin::getProgramName (int)
{
    // Hosts and validators expect a named program 0.
    const auto name = getLoadedPresetName();
    return name.isNotEmpty() ? name : defaultPresetName;
}

//==============================================================================
void InternalPlugin::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // A host may announce a size of 0; the buffers and ramps below need at least one sample.
    maximumBlockSize = juce::jmax (1, maximumBlockSize);

    // Below the limit rate a master runs at least at factor 2; a higher factor set earlier is
    // kept.
    if (isMaster && sampleRate < oversamplingLimitRate)
        oversamplingFactor = juce::jmax (2, oversamplingFactor);

    const int factor = isMaster ? oversamplingFactor : 1;
    // Everything between upsampling and downsampling works in these units: factor 2 turns 48000 Hz
    // and 512 samples into 96000 Hz and 1024.
    processingSampleRate = sampleRate * factor;
    processingBlockSize = maximumBlockSize * factor;

    // 2 ms in processing samples, 192 at 96000 Hz, and at least 1 at very low rates.
    const auto controlStep = juce::jmax (1, juce::roundToInt (processingSampleRate * 0.002));
    inNode.setControlStep (controlStep);
    outNode.setControlStep (controlStep);
    inNode.prepare (processingSampleRate, processingBlockSize);
    outNode.prepare (processingSampleRate, processingBlockSize);

    currentSampleRate = (float) sampleRate;

    // Sized here for the largest block, so the block itself never allocates.
    const int channels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());
    workBuffer.setSize (channels, processingBlockSize, false, true, false);
    dryBuffer.setSize (channels, 2 * processingBlockSize, false, true, false);
    midiCopy.ensureSize (midiReserveBytes);
    midiOutput.ensureSize (midiReserveBytes);
    keyboardEvents.ensureSize (midiReserveBytes);

    bypassFade.reset ((int) std::floor (processingSampleRate * 0.05));
    // Starting at -100 dB lets the first processed blocks fade in from the dry signal over the 50
    // ms set above. At 96000 Hz that is 4800 samples.
    bypassFade.setCurrentAndTargetValue (-100.0f);
    bypassFadeLevel = -100.0f;

    mixRamp.reset ((int) std::floor (sampleRate * 0.005));
    // Starts at the set mix, 100 % being 1, so playback does not open with a ramp.
    mixRamp.setCurrentAndTargetValue (mixParam.getRealValue() / 100.0f);

    if (isMaster)
    {
        // Takes the host's own block size, not processingBlockSize, because the oversampler is fed
        // with samples that are not yet upsampled.
        if (oversamplingFactor > 1)
            recreateOversampler (getTotalNumInputChannels() > 0 ? juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()) : getTotalNumOutputChannels(),
                                 maximumBlockSize);

        // The switch is static, so it changes the gestures of every MidiParam in the process, not
        // just this processor's.
        if (juce::PluginHostType().isBitwigStudio())
            MidiParam::hostGestureNotifications = false;

        sharedData->setHostSampleRate ((float) processingSampleRate);
        // Prepared at the host's rate, since processBlock adds the preview after downsampling.
        sharedData->getPreviewPlayer()->prepareToPlay (maximumBlockSize, sampleRate);
    }

    if (auto* host = getEffectsHost())
    {
        host->prepare (processingSampleRate, processingBlockSize);
        // Adding a listener that is already there has no effect, so repeated preparation does not
        // double the callbacks.
        host->addChangeListener (this);
    }

    // Called once the nodes, buffers and effects chain are ready, with the oversampled rate and
    // block size.
    prepare (processingSampleRate, processingBlockSize);
    keyboardState.reset();

    if (loadDefaultPresetOnPrepare)
    {
        juce::WeakReference<InternalPlugin> weakThis (this);
        juce::MessageManager::callAsync ([weakThis]
                                         {
                                             auto* p = weakThis.get();
                                             // Asked again when the posted call runs: a preset may
                                             // have been loaded or requested since, and the
                                             // default must not replace it.
                                             if (p != nullptr && p->loadDefaultPresetOnPrepare && ! p->presetLoadRequested
                                                 && p->getLoadedPresetName().isEmpty())
                                                 p->loadPresetFile (p->defaultPresetName, false);
                                         });
    }
}

void InternalPlugin::recreateOversampler (int numChannels, int blockSize)
{
    oversamplingFactor = juce::jmax (2, oversamplingFactor);
    oversamplerChannels = numChannels;
    oversamplerBlockSize = blockSize;

    // The oversampler wants the number of doublings, not the factor: 2 gives 1, 4 gives 2, 8 gives
    // 3.
    auto stages = (size_t) juce::roundToInt (std::log2 ((double) oversamplingFactor));
    auto created = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) juce::jmax (1, numChannels), stages,
                                                                     juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                                     true, false);
    created->initProcessing ((size_t) blockSize);
    // Put in place only after initProcessing, so the member never holds a half-prepared
    // oversampler.
    oversampler = std::move (created);
}

void InternalPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The shared switch silences the block and drops its MIDI before anything else is touched.
    if (sharedData->noAudioProcessing.load (std::memory_order_relaxed))
    {
        midi.clear();
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    // The rate is 0 until prepareToPlay has run; the block is then left as it came.
    if (currentSampleRate <= 0.0f)
        return;

    // Keeps decaying tails from reaching denormal numbers, which many processors compute far more
    // slowly; the old mode returns when the block ends.
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    const int hostChannels = buffer.getNumChannels();

    // The framework's processNextMidiBuffer makes a message of every event, a SysEx on the heap:
    // the block's own events go in one by one, and it only adds what the keyboard played.
    for (const auto metadata : midi)
        if (isShortMidiEvent (metadata))
            keyboardState.processNextMidiEvent (metadata.getMessage());
    keyboardState.processNextMidiBuffer (keyboardEvents, 0, numSamples, true);
    // A length of -1 takes events up to the end, without a limit on their position.
    midi.addEvents (keyboardEvents, 0, -1, 0);
    // Emptied at once, or the next block would send the same keyboard notes again; the reserved
    // storage is kept.
    keyboardEvents.clear();

    for (const auto metadata : midi)
    {
        if (! isShortMidiEvent (metadata))
            continue;
        const auto message = metadata.getMessage();
        // A note-on with velocity 0 is not a note-on for isNoteOn but counts as a note-off for
        // isNoteOff, so it lowers the count as it should.
        if (message.isNoteOn())
            heldNoteCount.fetch_add (1);
        else if (message.isNoteOff())
            heldNoteCount.fetch_sub (1);
    }

    const bool oversampling = isMaster && oversamplingFactor != 1;

    if (oversampling)
    {
        // A host that breaks its promised block size or channel count costs a rebuild here.
        if (hostChannels != oversamplerChannels || numSamples > oversamplerBlockSize)
            recreateOversampler (hostChannels, juce::jmax (numSamples, oversamplerBlockSize));

        // From here the samples are reached through raw pointers, so the buffer must not go on
        // claiming to be silent.
        buffer.setNotClear();
        juce::dsp::AudioBlock<float> hostBlock (buffer);
        auto upsampled = oversampler->processSamplesUp (hostBlock);

        float* channels[64] = {};
        const int numUp = juce::jmin (64, (int) upsampled.getNumChannels());
        for (int ch = 0; ch < numUp; ++ch)
            channels[ch] = upsampled.getChannelPointer ((size_t) ch);
        // Points into the oversampler's own memory instead of copying, so the finished result
        // already lies where processSamplesDown reads it.
        workBuffer.setDataToReferTo (channels, numUp, (int) upsampled.getNumSamples());
    }

    // Without oversampling the block is processed where the host put it, as the buffer
    // itself: a block that stays silent is still marked so when it leaves, and whoever
    // mixes it skips it.
    auto& work = oversampling ? workBuffer : buffer;

    const int workSamples = work.getNumSamples();
    if (workSamples == 0 || work.getNumChannels() == 0)
        return;

    inNode.process (work);

    if (isMaster)
    {
        if (auto* playHead = getPlayHead())
        {
            const bool standalone = wrapperType == wrapperType_Standalone || juce::JUCEApplicationBase::isStandaloneApp();
            if (! standalone && followHostTransport)
                sharedData->getTransport().copyFromHost (playHead);
            else
                sharedData->getTransport().advance (workSamples, currentSampleRate);
        }
    }

    // Kept for a skipped block: a master sends midiCopy out at the end, and only the processing
    // branch below fills it anew.
    midiCopy.clear();
    midiCopy.addEvents (midi, 0, -1, 0);
    processMidi (work, midi);

    // Asked once, so the choice to copy the dry signal and the branch below agree even if a load
    // ends between them.
    const bool skipping = skipProcessing();
    if (usesMixStage || isMaster || skipping || bypassFade.isSmoothing() || bypassFade.getCurrentValue() < 0.0f)
    {
        // Only a block larger than the prepared size gets here.
        if (dryBuffer.getNumChannels() < work.getNumChannels() || dryBuffer.getNumSamples() < workSamples)
            dryBuffer.setSize (work.getNumChannels(), workSamples, true, false, true);

        // An instrument's input is a control signal (the decks'), never meant to be heard:
        // its dry signal is silence, so fades and the dry/wet stage lead to silence instead.
        if (work.hasBeenCleared() || isInstrument)
            dryBuffer.clear();
        else
            for (int ch = 0; ch < work.getNumChannels(); ++ch)
                dryBuffer.copyFrom (ch, 0, work, ch, 0, workSamples);
    }

    if (skipping || fadeOutRequested.load())
    {
        // A skipped block passes its input on; an instrument's is not sound.
        if (isInstrument)
            work.clear();
        bypassFade.setTargetValue (-100.0f);
    }
    else
    {
        bypassFade.setTargetValue (0.0f);
        runModulators (work, midi);
        applyModulation (work);

        // Filled again with what processMidi and the modulators left. process works on this copy,
        // so whatever it does to its MIDI does not reach the effects chain, which gets midi
        // itself.
        midiCopy.clear();
        midiCopy.addEvents (midi, 0, -1, 0);
        process (work, midiCopy);
        finishAudioRateModulation (workSamples);

        if (usesMixStage || isMaster)
            applyDryWetMix (work);
    }

    // Bypass fade: a linear dB ramp between the dry copy and the processed block.
    {
        const float startDb = bypassFade.getCurrentValue();
        // Moves the ramp on by the whole block. With 4800 steps from -100 to 0 dB, 1024 samples
        // add about 21.3 dB, so the first block ends near -78.7 dB. fadeBetween then runs straight
        // from the first gain to the second.
        const float endDb = bypassFade.skip (workSamples);
        bypassFadeLevel.store (endDb, std::memory_order_relaxed);
        // 0 dB, the fade at rest, is a gain of 1 without the power.
        const auto gainOf = [] (float db)
        { return db == 0.0f ? 1.0f : db > -100.0f ? juce::Decibels::decibelsToGain (db, -1000.0f) : 0.0f; };
        const float g1 = gainOf (startDb);
        const float g2 = gainOf (endDb);
        if (g1 != 1.0f || g2 != 1.0f)
            fadeBetween (work, g1, g2, workSamples);
    }

    // Comes after the bypass fade, so the chain also hears the dry signal of a skipped block.
    if (effectsHost != nullptr)
        effectsHost->process (work, midi);

    if (isMaster || hostedInSlot)
        commitModulation();

    if (isMaster)
    {
        for (int i = 0; i < getNumParams(); ++i)
            if (auto vo = getParamValueObject (i))
                vo->latchDisplayModulation();
        latchLinkedDisplayModulation();

        // Sits after the effects chain and before the output node, so the node's gain and meters
        // work on the limited signal.
        limiter->process (work);

        // The master's outgoing MIDI is what process left in midiCopy, or the copy of the incoming
        // events when the block was skipped.
        midi.clear();
        midi.addEvents (midiCopy, 0, workSamples, 0);
    }

    outNode.process (work);

    if (oversampling)
    {
        if (hostChannels != oversamplerChannels)
            recreateOversampler (hostChannels, oversamplerBlockSize);
        if (! buffer.hasBeenCleared())
            buffer.clear();
        buffer.setNotClear();
        juce::dsp::AudioBlock<float> hostBlock (buffer);
        oversampler->processSamplesDown (hostBlock);
    }
    else
    {
        // Channels 0 and 1 are the processed ones; further host channels repeat them.
        for (int ch = 2; ch < hostChannels; ++ch)
            buffer.copyFrom (ch, 0, buffer, ch % 2, 0, numSamples);
    }

    // The preview goes over the whole output, last, from one master only.
    if (isMaster && sharedData->mixesPreview (this))
        sharedData->getPreviewPlayer()->getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
}

// Ramps the processed signal and adds the dry copy with the opposite ramp, so both gains add up to
// 1 at every sample: 0.25 processed goes with 0.75 dry. A channel without a dry copy is only
// ramped. Serves both the bypass fade and the dry/wet mix.
void InternalPlugin::fadeBetween (juce::AudioBuffer<float>& wet, float startWet, float endWet, int numSamples)
{
    const bool haveDry = dryBuffer.getNumChannels() > 0;
    for (int ch = 0; ch < wet.getNumChannels(); ++ch)
    {
        wet.applyGainRamp (ch, 0, numSamples, startWet, endWet);
        if (haveDry && ch < dryBuffer.getNumChannels())
            wet.addFromWithRamp (ch, 0, dryBuffer.getReadPointer (ch), numSamples, 1.0f - startWet, 1.0f - endWet);
    }
}

void InternalPlugin::applyDryWetMix (juce::AudioBuffer<float>& buffer)
{
    if (skipProcessing() || dryBuffer.getNumChannels() == 0)
        return;

    float target = mixParam.getRealValue() / 100.0f;
    // A switched-off processor is a mix of 0 here: process has still run, and its result gives way
    // to the dry copy along the mix ramp instead of at once.
    if (enabledParam.getRealValue() == 0.0f || skipProcessing())
        target = 0.0f;

    // Fully processed and at rest needs no arithmetic. The ramp is tested too, since a target of 1
    // may only just have been set.
    if (target == 1.0f && ! mixRamp.isSmoothing() && mixRamp.getCurrentValue() == 1.0f)
        return;

    mixRamp.setTargetValue (target);
    const float start = mixRamp.getCurrentValue();
    const float end = mixRamp.skip (buffer.getNumSamples());
    fadeBetween (buffer, start, end, buffer.getNumSamples());
}

void InternalPlugin::processMidi (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    midiOutput.clear();
    outNode.processMidi (midi, midiOutput);

    if (midi.isEmpty())
        return;

    if (isMaster)
    {
        for (const auto metadata : midi)
        {
            if (! isShortMidiEvent (metadata))
                continue;
            const auto message = metadata.getMessage();
            if (message.isProgramChange())
            {
                const int n = message.getProgramChangeNumber();
                const int p = lastProgramChange;
                // Only the direction counts, not the distance: from program 5, both 6 and 15 ask
                // for one step forward and 4 for one step back. A jump of more than 10, such as
                // 127 to 0, and the first program change seen are just remembered. The steps wait
                // in pendingDelta, because presets are not loaded on the audio thread.
                if (p != -1 && n > p && n <= p + 10)
                    presetStepper.pendingDelta.fetch_add (1);
                else if (p != -1 && n < p && n >= p - 10)
                    presetStepper.pendingDelta.fetch_sub (1);
                lastProgramChange = n;
            }
            sharedData->addToMidiHistory (message);
        }
    }

    // A state load rewrites the parameters: the controllers of this block are not applied.
    const ParameterWriteGate::Writer writer;
    if (! writer.isOpen())
        return;

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->handleMidiBuffer (midi, midiOutput, {}, p->getValue());
}

// exchange takes the collected steps and resets them in one operation, so a step added by the
// audio thread at the same moment is kept for the next poll. Opposite steps cancel out before any
// preset is loaded.
void InternalPlugin::PresetStepper::poll()
{
    const int delta = pendingDelta.exchange (0);
    if (delta != 0)
        owner.stepPreset (delta);
}

void InternalPlugin::stepPreset (int delta)
{
    // One step at a time, each to the next preset whose file exists.
    for (int step = 0; step < std::abs (delta); ++step)
    {
        if (delta > 0)
            loadNextPreset();
        else
            loadPreviousPreset();
    }
}

//==============================================================================
void InternalPlugin::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr || newPlayHead == getPlayHead())
        return;
    juce::AudioPluginInstance::setPlayHead (newPlayHead);
}

// Accepts mono to mono and stereo to stereo only. Mono to stereo fails the equality test, and a
// layout without input or output fails the lower limit.
bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    const auto out = layout.getMainOutputChannelSet();
    return in.size() <= 2 && out.size() <= 2 && in == out && in.size() >= 1;
}

const juce::String InternalPlugin::getParameterName (int parameterIndex)
{
    auto* param = getParamIfExists (parameterIndex);
    if (param == nullptr || parameterIndex >= getNumParams())
        return {};

    // The limit applies to the parameter's own name; a slot prefix added below comes on top of it.
    auto name = param->getName (parameterNameLength);

    if (effectsHost != nullptr)
    {
        for (int slot = 0; slot < juce::jmin (namedSlotCount, effectsHost->getNumSlots()); ++slot)
        {
            if (auto* slotProcessor = effectsHost->getSlotProcessor (slot))
            {
                // Compares addresses, not names, as parameters of different processors may share a
                // name. A hit in a slot named "Delay" turns "Feedback" into "(Delay) Feedback".
                for (int i = 0; i < slotProcessor->getNumParams(); ++i)
                    if (slotProcessor->getParamIfExists (i) == param)
                        return "(" + slotProcessor->getName() + ") " + name;
            }
        }
    }

    return name;
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& description) const
{
    description.name = getName();
    description.descriptiveName = getName();
    description.fileOrIdentifier = getName();
    description.pluginFormatName = "custom";
    description.category = "Native";
    description.manufacturerName = "Brasswick Software";
    description.version = TAMBERLO_VERSION_STRING;
    description.uniqueId = effectTypeId;
    description.deprecatedUid = effectTypeId;
    description.numInputChannels = getTotalNumInputChannels();
    description.numOutputChannels = getTotalNumOutputChannels();
    description.isInstrument = getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone;
}

bool InternalPlugin::hasEditor() const
{
    return EditorRegistry::hasEditors();
}

juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    return EditorRegistry::frame (*this, createPanel());
}

//==============================================================================
void InternalPlugin::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Changes that arrive close together are merged into one later update on the message thread.
    triggerAsyncUpdate();

    // A change in the chain may have put a new processor into a slot, and that one needs the play
    // head as well, so all occupied slots get it again.
    if (effectsHost != nullptr && source == effectsHost.get())
        if (auto* playHead = getPlayHead())
            for (int slot = 0; slot < effectsHost->getNumSlots(); ++slot)
                if (auto* p = effectsHost->getSlotProcessor (slot))
                    p->setPlayHead (playHead);
}

//==============================================================================
void InternalPlugin::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (gestureIsStarting)
    {
        // Holds the parameters being held right now; a repeated start of the same gesture adds no
        // second entry, so one release is enough.
        touchedParameters.addIfNotAlreadyThere (parameterIndex);
        if (touchRecordMode != 0)
            armTouchRecording (*this, parameterIndex);
    }
    else
        touchedParameters.removeAllInstancesOf (parameterIndex);

    // The rest is for live mode, in which the processor is on only while a parameter is held. With
    // two held, letting go of one leaves it on and letting go of the second switches it off.
    if (liveParam.getRealValue() != 1.0f)
        return;

    const bool enabled = enabledParam.getRealValue() != 0.0f;
    const bool anyTouched = ! touchedParameters.isEmpty();
    // Written only when the state really changes, so touching a second parameter sends the host no
    // further gesture for Enabled.
    if (enabled != anyTouched)
    {
        enabledParam.beginGesture();
        enabledParam.setRealValue (anyTouched ? 1.0f : 0.0f);
        enabledParam.endGesture();
    }
}

void InternalPlugin::applyLiveMode (bool live)
{
    enabledParam.getValueObject()->setColour (live ? juce::Colours::lightblue : juce::Colours::gold, false);
    // liveParam's onChange calls this method, so the value is written back only when it differs;
    // otherwise the two could keep calling each other.
    if (liveParam.getRealValue() != (live ? 1.0f : 0.0f))
        liveParam.setRealValue (live ? 1.0f : 0.0f);
    enabledParam.setButtonMode (live ? 2 : 1);
    enabledParam.setRange (0.0f, 1.0f);
}
