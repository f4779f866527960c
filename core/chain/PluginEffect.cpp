/*
 * Runs one slot of an effects chain: it holds a built-in or hosted processor, feeds it a copy of
 * each block and crossfades the result with the dry signal. Since process only tries slotLock and
 * leaves the block unchanged when it is taken, loading does its slow work first and holds the lock
 * briefly. A load prepares the processor, installs it, then lets rebuildProxies tie the slot's
 * parameters to it. Values of a hosted plug-in travel both ways, through changeListenerCallback
 * and audioProcessorParameterChanged, and each side writes only a differing value, which ends the
 * loop.
 */
#include "core/chain/PluginEffect.h"

#include "core/chain/EffectsHost.h"
#include "core/chain/HostedPluginLoader.h"
#include "core/processor/EditorRegistry.h"
#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "core/shared/Notices.h"
#include "parameters/ParameterWriteGate.h"
#include "parameters/ProgramLook.h"

namespace
{
constexpr int toggleMode = 1;
constexpr int heldMode = 2;
constexpr double lowestBuiltInSampleRate = 44100.0;
const juce::Colour enabledColour { 0xFFFFD700 };
const juce::Colour liveColour { 0xFFADD8E6 };
const juce::Identifier stateProperty { "state" };

// Judges by characters alone: "-12.5" counts as a number, while "3 dB", "Off" and an empty text do
// not.
bool isNumberText (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789.-");
}
} // namespace

PluginEffect::PluginEffect (EffectsHost* owningChain)
    : AudioNode ({}), chain (owningChain), sharedData (MySharedData::getInstance())
{
    enabledParam.setButtonMode (toggleMode);
    enabledParam.setBeatQuantisation (ParameterValueObject::wholeNumberBeats);
    enabledParam.getValueObject()->setColour (enabledColour, false);
    enabledParam.setDefault (1.0f, true);
    enabledParam.setRealValue (1.0f);
    enabledParam.setActive (true);

    mixParam.setRange (0.0f, 100.0f);
    mixParam.setUnits ("%");
    mixParam.setDefault (1.0f, true);
    mixParam.setRealValue (100.0f);

    liveParam.setButtonMode (toggleMode);
    liveParam.setBeatQuantisation (ParameterValueObject::wholeNumberBeats);
    liveParam.getValueObject()->setColour (liveColour, false);
    liveParam.setRealValue (0.0f);

    if (auto* look = ProgramLook::findDefault())
    {
        enabledParam.getValueObject()->setOffIcon (look->getIconPath (ProgramLook::enableIconIndex));
        liveParam.getValueObject()->setOffIcon (look->getIconPath (ProgramLook::liveIconIndex));
    }

    // rebuildProxies may replace these three stores with those of a built-in. The slot keeps its
    // own here, so that it can take them back when a hosted plug-in follows.
    ownEnabledValue = enabledParam.getValueObject();
    ownMixValue = mixParam.getValueObject();
    ownLiveValue = liveParam.getValueObject();

    for (int i = 0; i < numInitialProxies; ++i)
    {
        auto* proxy = proxies.add (new MidiParam ("plugEffectParam" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
        proxy->setName ("p" + juce::String (i), false);
        proxy->setName ({}, false);
        proxy->addChangeListener (this);
        addParam (proxy);
    }

    enabledParam.addChangeListener (this);
    liveParam.addChangeListener (this);

    // The ramp starts fully dry, so the first processor fades in instead of starting at full
    // level.
    mixRamp.reset (mixRampSamples);
    mixRamp.setCurrentAndTargetValue (0.0f);

    // Space reserved now spares the audio thread an allocation when process copies events, as long
    // as they fit in it.
    midiCopy.ensureSize (InternalPlugin::midiReserveBytes);
    midiScratch.ensureSize (InternalPlugin::midiReserveBytes);

    const auto block = getPreparedBlockSize();
    wetBuffer.setSize (2, block);
    AudioNode::prepare (getPreparedSampleRate(), block);
}

PluginEffect::~PluginEffect()
{
    // The listeners come off first, so no parameter change during the teardown calls back into
    // this object.
    enabledParam.removeChangeListener (this);
    liveParam.removeChangeListener (this);
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->removeChangeListener (this);

    // Taking the processor out under the lock waits for a block that is still running in process.
    // The processor is then destroyed outside the lock.
    std::unique_ptr<juce::AudioPluginInstance> old;
    {
        const juce::ScopedLock sl (slotLock);
        old = std::move (processor);
    }

    if (old != nullptr)
        old->suspendProcessing (true);
    dispose (std::move (old));
}

//==============================================================================
double PluginEffect::getPreparedSampleRate() const
{
    // A slot that has not had its own prepareToPlay yet uses the chain's rate, and the shared rate
    // only when the chain has none or is gone.
    if (preparedSampleRate > 0.0)
        return preparedSampleRate;
    if (auto* c = chain.get(); c != nullptr && c->getPreparedSampleRate() > 0.0)
        return c->getPreparedSampleRate();
    return sharedData->getSampleRate();
}

int PluginEffect::getPreparedBlockSize() const
{
    // A processor prepared for fewer samples than the chain passes would be handed blocks
    // beyond its promise, so the chain's own size wins over the shared one.
    if (preparedBlockSize > 0)
        return preparedBlockSize;
    if (auto* c = chain.get(); c != nullptr && c->getPreparedBlockSize() > 0)
        return c->getPreparedBlockSize();
    return juce::jmax (1, sharedData->getDeviceSetup().bufferSize);
}

InternalPlugin* PluginEffect::getBuiltIn() const noexcept
{
    // The cast relies on native describing the processor now in the slot, so both must change
    // together under slotLock, as install and unloadProcessor do.
    return native ? static_cast<InternalPlugin*> (processor.get()) : nullptr;
}

void PluginEffect::setStatePending (bool pending) noexcept
{
    // Does nothing for an empty slot or a hosted plug-in, and isStatePending then answers false.
    if (auto* builtIn = getBuiltIn())
        builtIn->fadeOutRequested = pending;
}

bool PluginEffect::isStatePending() const noexcept
{
    auto* builtIn = getBuiltIn();
    return builtIn != nullptr && builtIn->fadeOutRequested.load();
}

bool PluginEffect::isBuiltInBusy()
{
    // A slot whose lock is taken counts as not busy, because the caller must not be made to wait.
    const juce::ScopedTryLock stl (slotLock);
    if (! stl.isLocked())
        return false;
    auto* builtIn = getBuiltIn();
    return builtIn != nullptr && builtIn->isBusy();
}

juce::String PluginEffect::getEffectName() const
{
    return processor != nullptr ? processor->getName() : juce::String ("Effect");
}

juce::PluginDescription PluginEffect::getProcessorDescription() const
{
    return processor != nullptr ? processor->getPluginDescription() : juce::PluginDescription();
}

ParameterValueObject::Ptr PluginEffect::getParamValueObject (int index) const
{
    return processor != nullptr ? ObjectWithParamArray::getParamValueObject (index) : nullptr;
}

//==============================================================================
void PluginEffect::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Never waits: while the slot is being changed the block passes it by.
    const juce::ScopedTryLock sl (slotLock);
    if (! sl.isLocked() || processor == nullptr)
        return;

    const int numSamples = buffer.getNumSamples();
    const int blockChannels = buffer.getNumChannels();

    midiCopy.clear();
    // A length of -1 takes every event from sample 0 on.
    midiCopy.addEvents (midi, 0, -1, 0);
    // Mapped controllers move the parameters before the block is processed, so the mix target
    // further down already reads the new values. While the gate is closed the block is still
    // processed, but its MIDI changes no parameter.
    if (const ParameterWriteGate::Writer writer; ! midiCopy.isEmpty() && writer.isOpen())
    {
        midiScratch.clear();
        mixParam.handleMidiBuffer (midiCopy, midiScratch, {}, mixParam.getValue());
        enabledParam.handleMidiBuffer (midiCopy, midiScratch, {}, enabledParam.getValue());
        for (int i = 0; i < getNumParams(); ++i)
            if (auto* p = getParamIfExists (i))
                p->handleMidiBuffer (midiCopy, midiScratch, {}, p->getValue());
    }

    // The processor gets as many channels as its buses have, whatever the block carries.
    const int processorChannels = juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    const int wetChannels = processorChannels > 0 ? processorChannels : blockChannels;
    // The last argument keeps the memory already held when it is large enough. install and
    // prepareToPlay size the buffer for the processor's channels and the prepared block size, so a
    // block within those limits causes no allocation here.
    wetBuffer.setSize (wetChannels, numSamples, false, false, true);

    const int sharedChannels = juce::jmin (blockChannels, wetChannels);
    for (int ch = 0; ch < wetChannels; ++ch)
    {
        // Channels that the block lacks are silenced, or the processor would hear its own previous
        // output there. With a mono block and a stereo processor, channel 0 is copied and channel
        // 1 is cleared.
        if (ch < sharedChannels && ! buffer.hasBeenCleared())
            wetBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);
        else
            wetBuffer.clear (ch, 0, numSamples);
    }

    processor->processBlock (wetBuffer, midiCopy);
    midi.addEvents (midiCopy, 0, numSamples, 0);

    // A disabled slot or a busy built-in only moves the target to dry. The processor was still
    // called above, so the change is a fade and not a cut, and switching back on finds the
    // processor running.
    float target = mixParam.getNormalisedValue();
    if (enabledParam.getRealValue() == 0.0f)
        target = 0.0f;
    if (auto* builtIn = getBuiltIn(); builtIn != nullptr && builtIn->isBusy())
        target = 0.0f;

    // m0 and m1 are the wet share at the start and end of this block, and the dry share is the
    // rest up to 1. If the ramp lasted 1000 samples, switching off a fully wet slot would take a
    // block of 250 samples from m0 = 1 to m1 = 0.75, while the dry gain rises from 0 to 0.25.
    const float m0 = mixRamp.getCurrentValue();
    mixRamp.setTargetValue (target);
    const float m1 = mixRamp.skip (numSamples);

    // Only the first two channels are mixed, and only those that both buffers have.
    // A slot at rest is fully wet or fully dry: a copy, or nothing at all.
    const int mixedChannels = juce::jmin (2, blockChannels, wetBuffer.getNumChannels());
    if (m0 == 1.0f && m1 == 1.0f)
    {
        for (int ch = 0; ch < mixedChannels; ++ch)
            buffer.copyFrom (ch, 0, wetBuffer, ch, 0, numSamples);
    }
    else if (m0 != 0.0f || m1 != 0.0f)
    {
        for (int ch = 0; ch < mixedChannels; ++ch)
        {
            buffer.applyGainRamp (ch, 0, numSamples, 1.0f - m0, 1.0f - m1);
            buffer.addFromWithRamp (ch, 0, wetBuffer.getReadPointer (ch), numSamples, m0, m1);
        }
    }

    // The base class gets the processor's own output, not the mix, so what it sees does not depend
    // on the Mix setting.
    AudioNode::process (wetBuffer);
}

//==============================================================================
void PluginEffect::prepareProcessor (juce::AudioPluginInstance& p, bool isBuiltIn)
{
    auto rate = getPreparedSampleRate();
    // A built-in is told at least 44100 Hz: at a rate of 22050 it is prepared for 44100, while a
    // hosted plug-in gets 22050.
    if (isBuiltIn)
        rate = juce::jmax (lowestBuiltInSampleRate, rate);

    const auto block = getPreparedBlockSize();
    // prepareToPlay does not store these values in the processor itself, so they are set first for
    // code that asks the processor for its sample rate or block size.
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
    p.setPlayHead (&sharedData->getTransport());
}

void PluginEffect::install (std::unique_ptr<juce::AudioPluginInstance> newProcessor, const juce::String& newIdentifier)
{
    // Read before the pointer is moved into the slot. The category decides whether getBuiltIn may
    // cast the processor to InternalPlugin, so a processor of any other class must not report
    // "Native".
    const bool isBuiltIn = newProcessor->getPluginDescription().category == "Native";

    // Allocated here, so the swap under the lock only exchanges pointers.
    const int channels = juce::jmax (2, newProcessor->getTotalNumInputChannels(), newProcessor->getTotalNumOutputChannels());
    juce::AudioBuffer<float> spare (channels, getPreparedBlockSize());
    spare.clear();

    // Listening starts before the swap, so nothing the processor reports from its first block on
    // is missed.
    newProcessor->addListener (this);

    std::unique_ptr<juce::AudioPluginInstance> old;
    {
        const juce::ScopedLock sl (slotLock);
        old = std::move (processor);
        processor = std::move (newProcessor);
        native = isBuiltIn;
        // The old buffer ends up in spare and is freed when the function returns, after the lock
        // is released.
        std::swap (wetBuffer, spare);
    }

    // Only a processor that is in place is filed under its identifier.
    identifier = newIdentifier;
    lastLoadError.clear();
    dispose (std::move (old));
}

// Expects a processor that has already left the slot. The listener goes first, so that closing
// down cannot call back into the slot, and windows and rows go before the processor because an
// editor must not outlive the processor it shows.
void PluginEffect::dispose (std::unique_ptr<juce::AudioPluginInstance> old)
{
    if (old == nullptr)
        return;

    old->removeListener (this);
    EditorRegistry::closeWindowsFor (old.get());
    EditorRegistry::resetRowsFor (old.get());
    old->releaseResources();
    old.reset();
}

void PluginEffect::setProcessor (std::unique_ptr<InternalPlugin> builtIn)
{
    if (builtIn == nullptr)
        return;

    enabledParam.setActive (true);

    // The identifier and the raw pointer are both taken before the move empties builtIn. The raw
    // pointer stays valid afterwards because the slot owns the processor.
    const auto newIdentifier = builtIn->getPluginDescription().createIdentifierString();
    prepareProcessor (*builtIn, true);

    auto* installed = builtIn.get();
    install (std::move (builtIn), newIdentifier);
    // install has made this slot a listener of the processor, so the call arrives in
    // audioProcessorChanged and from there reaches the slot's own listeners.
    installed->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));

    rebuildProxies();
}

bool PluginEffect::loadHostedPlugin (const juce::String& wantedIdentifier)
{
    // An unknown identifier ends the load without an error text, and the slot keeps what it held.
    auto description = sharedData->getKnownPlugins().getTypeForIdentifierString (wantedIdentifier);
    if (description == nullptr)
        return false;

    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    {
        HostedPluginLoader loader (sharedData, getPreparedSampleRate(), getPreparedBlockSize());
        instance = loader.createHostedPluginInstance (*description, error);
    }

    // An instance that came with an error text is dropped as well. Nothing has been installed yet,
    // so the previous processor stays in place.
    if (instance == nullptr || error.isNotEmpty())
    {
        instance.reset();
        reportLoadError (error);
        return false;
    }

    // An instrument is asked for no input bus. A plug-in may refuse the layout and keep its own,
    // which is why install and process take the channel counts from the processor and do not
    // assume stereo.
    juce::AudioProcessor::BusesLayout layout;
    if (! description->isInstrument)
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    instance->setBusesLayout (layout);

    prepareProcessor (*instance, false);

    // The audio thread cannot reach the new instance yet, so its state goes in without the lock.
    applyHostedState (*instance, storedState);

    auto* installed = instance.get();
    install (std::move (instance), wantedIdentifier);
    enabledParam.setActive (true);

    // A loader thread that is told to stop skips the parameter work. The plug-in is already in the
    // slot by then, so the load still counts as done and is announced.
    if (! juce::Thread::currentThreadShouldExit())
    {
        rebuildProxies();
        installed->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
    }

    sendChangeMessage();
    return true;
}

void PluginEffect::reportLoadError (const juce::String& error)
{
    lastLoadError = error;

    // A window can only be opened from the message thread. A load on another thread leaves its
    // message in lastLoadError, which the next successful install clears.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || ! mm->isThisTheMessageThread())
        return;

    showDisplayWindow ("Sorry, Plugin cannot load.\n\n" + error, NoticeKind::alert);
}

void PluginEffect::unloadProcessor()
{
    {
        // The wait for the message lock ends without it when the calling thread is told to stop;
        // the switch then stays as it is, but the processor is still removed. The scope closes
        // before slotLock is taken, so the two locks are not held together here.
        const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
        if (mml.lockWasGained())
        {
            enabledParam.setRealValue (0.0f);
            enabledParam.setActive (false);
        }
    }

    std::unique_ptr<juce::AudioPluginInstance> old;
    {
        const juce::ScopedLock sl (slotLock);
        old = std::move (processor);
        native = false;
    }

    if (old != nullptr)
        old->suspendProcessing (true);
    dispose (std::move (old));

    identifier.clear();
    sendChangeMessage();
}

//==============================================================================
void PluginEffect::shareWithBuiltIn (MidiParam& own, MidiParam& source)
{
    // Sharing the store, not copying the value, makes the slot's control and the built-in's
    // parameter one setting, so neither has to be told when the other changes.
    own.setParamID (source.getIdentifier().toString());
    own.setName (source.getName(), false);
    swapValueObject (own, source.getValueObject());
}

void PluginEffect::takeBackOwnParameter (MidiParam& own, const juce::String& ownIdentifier, ParameterValueObject::Ptr ownValueObject)
{
    own.setParamID (ownIdentifier);
    own.setName (ownIdentifier, false);
    swapValueObject (own, std::move (ownValueObject));
}

void PluginEffect::swapValueObject (MidiParam& own, ParameterValueObject::Ptr valueObject)
{
    // "enabled" and "Mix" are read in every block, so their stores change while process is out.
    if (own.getValueObject() == valueObject)
        return;
    const juce::ScopedLock sl (slotLock);
    own.setValueObject (std::move (valueObject));
}

void PluginEffect::rebuildProxies()
{
    if (processor == nullptr || juce::Thread::currentThreadShouldExit())
        return;

    // The audio thread walks the proxy list under the slot lock, so the lock is taken only
    // while new entries join it; the plug-in is asked about its parameters outside it.
    if (auto* builtIn = getBuiltIn())
    {
        shareWithBuiltIn (enabledParam, builtIn->getEnabledParam());
        shareWithBuiltIn (liveParam, builtIn->getLiveParam());
        shareWithBuiltIn (mixParam, builtIn->getMixParam());
        growForMirroring (*builtIn, slotLock);
        mirrorParams (builtIn);
        builtIn->sendChangeMessage();
        return;
    }

    // A built-in that held the slot before lent these its identities and value stores.
    takeBackOwnParameter (enabledParam, "enabled", ownEnabledValue);
    takeBackOwnParameter (mixParam, "Mix", ownMixValue);
    takeBackOwnParameter (liveParam, "Live", ownLiveValue);

    // Read only after the slot has its own store back; before that the value could still be the
    // one of the previous built-in.
    const bool enabled = enabledParam.getRealValue() != 0.0f;
    const auto& hostedParams = processor->getParameters();

    juce::OwnedArray<MidiParam> added;
    // With 8 entries in the list and 10 hosted parameters, two are added. The list is not
    // shortened for a smaller plug-in, so surplus entries stay and code that indexes the plug-in's
    // parameters must check the range.
    for (int n = getNumParams(); n < hostedParams.size(); ++n)
        added.add (new MidiParam ("plugEffectParam" + juce::String (n + 1), juce::NormalisableRange<float> (0.0f, 1.0f)));
    addParamsUnder (slotLock, juce::Array<MidiParam*> (added.begin(), added.size()));
    for (auto* p : added)
        proxies.add (p);
    // Gives up the pointers without deleting the objects, which proxies now holds.
    added.clearQuick (false);

    for (int i = 0; i < hostedParams.size(); ++i)
    {
        auto* proxy = getParamIfExists (i);
        auto* hosted = hostedParams[i];
        if (proxy == nullptr || hosted == nullptr)
            continue;

        // Adding the same listener again has no effect in JUCE, so entries registered by the
        // constructor are not called twice.
        proxy->addChangeListener (this);

        const auto lowText = hosted->getText (0.0f, proxyNameLength);
        const auto highText = hosted->getText (1.0f, proxyNameLength);
        // The plug-in's own texts at both ends give the displayed range: "-60" and "12" give -60
        // to 12. Texts such as "Off" and "On", or two equal numbers, leave it at 0 to 1 without
        // units.
        const bool numeric = isNumberText (lowText) && isNumberText (highText)
                             && lowText.getFloatValue() < highText.getFloatValue();

        const float low = numeric ? lowText.getFloatValue() : 0.0f;
        const float high = numeric ? highText.getFloatValue() : 1.0f;

        // A fresh value store: the previous one may carry a built-in's quantisation.
        ParameterValueObject::Ptr valueObject (new ParameterValueObject());
        valueObject->setQuantisedRange (ParameterValueObject::freeMode, juce::NormalisableRange<float> (low, high), 0, 1);
        proxy->setValueObject (valueObject);
        proxy->setName (hosted->getName (proxyNameLength), true);
        proxy->setUnits (numeric ? hosted->getLabel() : juce::String());
        proxy->setDefault (numeric ? hosted->getDefaultValue() : 0.0f, true);

        // Both kinds show the plug-in's current value, so the first proxy change cannot
        // overwrite a restored plug-in state with a default.
        proxy->setValueNormalised (hosted->getValue(), false);
        proxy->setActive (enabled);
    }

    processor->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
}

void PluginEffect::updateProxyValues()
{
    if (processor == nullptr || native)
        return;

    const auto& hostedParams = processor->getParameters();
    // The two lists may differ in length, as surplus proxies stay from a larger plug-in and new
    // parameters have no proxy before rebuildProxies runs.
    for (int i = 0; i < juce::jmin (hostedParams.size(), getNumParams()); ++i)
        if (auto* proxy = getParamIfExists (i); proxy != nullptr && proxy->getValue() != hostedParams[i]->getValue())
            proxy->setValueNormalised (hostedParams[i]->getValue(), true);
}

void PluginEffect::setProxiesActive (bool active)
{
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->setActive (active);
}

//==============================================================================
void PluginEffect::applyHostedState (juce::AudioPluginInstance& p, const juce::ValueTree& tree)
{
    // A missing property or an invalid tree reads as empty text, so a slot without saved state
    // leaves the plug-in at its own defaults.
    const auto text = tree.getProperty (stateProperty).toString();
    if (text.isEmpty())
        return;

    juce::MemoryBlock bytes;
    bytes.loadFromHexString (text);
    if (bytes.getSize() > 0)
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());
}

void PluginEffect::restoreState (juce::ValueTree tree, bool includeProcessorState)
{
    if (processor == nullptr || ! tree.isValid() || juce::Thread::currentThreadShouldExit())
        return;

    {
        // The audio thread reads these while it holds the slot lock.
        const juce::ScopedLock sl (slotLock);
        // setLiveMode takes the same lock again further down, which works because a JUCE
        // CriticalSection can be entered repeatedly by the thread that holds it.
        enabledParam.loadState (tree);
        mixParam.loadState (tree);
        liveParam.loadState (tree);
        setLiveMode (liveParam.getRealValue() != 0.0f);
    }

    if (auto* builtIn = getBuiltIn())
    {
        // The built-in's loader applies its session while the built-in skips its processing.
        if (tree.getChildWithName (builtIn->getStateIdentifier()).isValid())
            builtIn->reloadState (tree.createCopy());
        else
            builtIn->fadeOutRequested = false;
        return;
    }

    // A plug-in takes its state while it runs, as every host expects of it.
    if (includeProcessorState)
        applyHostedState (*processor, tree);

    // Runs after the state is applied, so that the proxies show the restored values.
    updateProxyValues();
}

void PluginEffect::setLiveMode (bool on)
{
    const juce::ScopedLock sl (slotLock);
    liveParam.setValueNormalised (on ? 1.0f : 0.0f, false);
    // In live mode the switch is a held button, otherwise it toggles, and its colour tells which
    // of the two is in force.
    enabledParam.setButtonMode (on ? heldMode : toggleMode);
    enabledParam.setRange (0.0f, 1.0f);
    if (auto vo = enabledParam.getValueObject(); vo != nullptr && ! vo->isInteger())
        enabledParam.setBeatQuantisation (ParameterValueObject::wholeNumberBeats);
    if (auto vo = enabledParam.getValueObject())
        vo->setColour (on ? liveColour : enabledColour, false);
    // The message comes back to changeListenerCallback, which sets the proxies active or inactive
    // to match the switch.
    enabledParam.sendChangeMessage();
}

void PluginEffect::prepareToPlay (double sampleRate, int blockSize)
{
    // Stored first because prepareProcessor reads both through the getters. The processor and
    // wetBuffer are changed below without slotLock, so processing must be stopped during this
    // call.
    preparedSampleRate = sampleRate;
    preparedBlockSize = juce::jmax (1, blockSize);

    int channels = 2;
    if (processor != nullptr)
    {
        prepareProcessor (*processor, native);
        channels = juce::jmax (channels, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    }

    wetBuffer.setSize (channels, preparedBlockSize, false, true, false);
    AudioNode::prepare (sampleRate, preparedBlockSize);
}

void PluginEffect::setPlayHead (juce::AudioPlayHead* playHead)
{
    // This play head lasts until the next prepareProcessor, which sets the shared transport again.
    if (processor != nullptr)
        processor->setPlayHead (playHead);
}

//==============================================================================
void PluginEffect::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
{
    // A built-in's proxies share its value stores, and they skip its "Enabled": its host
    // indexes are not theirs, so passing its values on would write each into its neighbour.
    if (native)
        return;

    // When the change began at the proxy, both values already agree and the exchange ends here.
    if (auto* proxy = getParamIfExists (parameterIndex); proxy != nullptr && proxy->getValue() != newValue)
        proxy->setValueNormalised (newValue, true);
}

void PluginEffect::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    sendChangeMessage();
}

void PluginEffect::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &liveParam)
    {
        setLiveMode (liveParam.getRealValue() != 0.0f);
        return;
    }

    if (source == &enabledParam)
    {
        if (processor != nullptr)
            setProxiesActive (enabledParam.getRealValue() != 0.0f);
        return;
    }

    if (processor == nullptr || native)
        return;

    auto* proxy = dynamic_cast<MidiParam*> (source);
    // The position in the list is the link between the two sides: proxy i belongs to hosted
    // parameter i. With 10 proxies and 6 hosted parameters, a change of proxy 7 fails the range
    // test and is ignored, as is a source that is no MidiParam.
    const int index = indexOfParam (proxy);
    const auto& hostedParams = processor->getParameters();
    if (proxy != nullptr && juce::isPositiveAndBelow (index, hostedParams.size()))
        if (auto* hosted = hostedParams[index]; hosted->getValue() != proxy->getValue())
            hosted->setValueNotifyingHost (proxy->getValue());
}
