#pragma once

#include "core/processor/AudioNode.h"
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class EffectsHost;
class InternalPlugin;
class MySharedData;

/** The audio side of one effect slot.

    It owns the slot's processor, a built-in effect or a hosted plug-in, and runs it on a wet
    copy of the block under the slot lock, mixing the result back with a 1000-sample dry/wet
    ramp driven by "enabled" and "Mix". Its own parameter list holds the proxies: for a
    built-in they share the built-in's value objects, for a hosted plug-in they mirror its
    parameters and pass changes both ways.

    Threads: process runs on the audio thread and holds the slot lock while the processor
    runs; it only tries the lock and passes the block by, dry, when the lock is taken.
    Everything else runs on the message thread (or the loader thread restoring a chain). A
    new processor is built and prepared before the lock is taken, and calls into a hosted
    plug-in and allocations happen outside it; the lock is held only to swap pointers (the
    processor, the wet buffer, the slot's own value stores, list entries), and the old
    processor is disposed of after the lock is released, on the thread that replaced it.
*/
class PluginEffect : public juce::AudioProcessorListener,
                     public juce::ReferenceCountedObject,
                     public juce::ChangeBroadcaster,
                     public ObjectWithParamArray,
                     public juce::ChangeListener,
                     public AudioNode
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginEffect>;

    static constexpr int mixRampSamples = 1000;
    static constexpr int numInitialProxies = 10;
    static constexpr int proxyNameLength = 10;

    explicit PluginEffect (EffectsHost* chain);
    ~PluginEffect() override;

    //==============================================================================
    /** Audio thread: runs the processor on the block and mixes it in; nothing without one. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    //==============================================================================
    /** Installs a built-in processor in place of the current one. */
    void setProcessor (std::unique_ptr<InternalPlugin> builtIn);

    /** Creates the hosted plug-in that the known list has under the identifier and installs
        it, restoring the stored state's "state" into it first. On failure the previous
        processor and its identifier stay; the error is kept and, on the message thread,
        shown. Returns whether a new processor was installed. */
    bool loadHostedPlugin (const juce::String& identifier);

    /** Removes and deletes the processor. */
    void unloadProcessor();

    /** Points the proxies at the processor's parameters again. */
    void rebuildProxies();

    /** Applies a saved slot tree to the loaded processor; with includeProcessorState false
        only the slot's own parameters are read. */
    void restoreState (juce::ValueTree tree, bool includeProcessorState = true);

    void setLiveMode (bool on);

    /** Processing stopped: prepares the processor, the wet buffer and the meter. */
    void prepareToPlay (double sampleRate, int blockSize);
    void setPlayHead (juce::AudioPlayHead* playHead);

    //==============================================================================
    bool hasProcessor() const noexcept { return processor != nullptr; }
    /** True when the loaded processor describes itself with the category "Native". */
    bool isNative() const noexcept { return processor != nullptr && native; }
    juce::AudioPluginInstance* getProcessor() const noexcept { return processor.get(); }
    /** The loaded built-in processor, or null (empty slot or hosted plug-in). */
    InternalPlugin* getBuiltIn() const noexcept;
    /** Any thread: under a try-lock, the built-in reports that it skips its processing. */
    bool isBuiltInBusy();

    const juce::String& getIdentifier() const noexcept { return identifier; }
    juce::String getEffectName() const;
    juce::PluginDescription getProcessorDescription() const;
    const juce::String& getLastLoadError() const noexcept { return lastLoadError; }
    /** Keeps the text as the slot's error and, on the message thread with a screen, shows it.
        The next processor installed clears it. */
    void reportLoadError (const juce::String& error);

    juce::ValueTree getStoredState() const { return storedState; }
    void setStoredState (juce::ValueTree tree) { storedState = std::move (tree); }
    void clearStoredState() { storedState = juce::ValueTree ("plugEffectNode"); }

    /** Marks the built-in as waiting for a saved state: it fades itself to dry until the
        state is applied. Nothing for a hosted plug-in or an empty slot. */
    void setStatePending (bool pending) noexcept;
    bool isStatePending() const noexcept;

    juce::CriticalSection& getSlotLock() noexcept { return slotLock; }

    MidiParam& getEnabledParam() noexcept { return enabledParam; }
    MidiParam& getMixParam() noexcept { return mixParam; }
    MidiParam& getLiveParam() noexcept { return liveParam; }

    //==============================================================================
    ParameterValueObject::Ptr getParamValueObject (int index) const override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override {}
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override {}
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    /** Swaps a prepared processor in under the slot lock and disposes of the old one after. */
    void install (std::unique_ptr<juce::AudioPluginInstance> newProcessor, const juce::String& newIdentifier);
    void dispose (std::unique_ptr<juce::AudioPluginInstance> oldProcessor);
    void prepareProcessor (juce::AudioPluginInstance& p, bool isBuiltIn);
    void applyHostedState (juce::AudioPluginInstance& p, const juce::ValueTree& tree);
    void updateProxyValues();
    void shareWithBuiltIn (MidiParam& own, MidiParam& source);
    void takeBackOwnParameter (MidiParam& own, const juce::String& ownIdentifier, ParameterValueObject::Ptr ownValueObject);
    void swapValueObject (MidiParam& own, ParameterValueObject::Ptr valueObject);
    void setProxiesActive (bool active);
    double getPreparedSampleRate() const;
    int getPreparedBlockSize() const;

    juce::WeakReference<EffectsHost> chain;
    std::shared_ptr<MySharedData> sharedData;
    juce::ValueTree storedState { "plugEffectNode" };

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;
    juce::AudioBuffer<float> wetBuffer;
    juce::MidiBuffer midiCopy, midiScratch;
    juce::CriticalSection slotLock;

    MidiParam enabledParam { "enabled", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam mixParam { "Mix", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam liveParam { "Live", juce::NormalisableRange<float> (0.0f, 1.0f) };
    ParameterValueObject::Ptr ownEnabledValue, ownMixValue, ownLiveValue;
    juce::OwnedArray<MidiParam> proxies;

    std::unique_ptr<juce::AudioPluginInstance> processor;
    bool native = false;
    juce::String identifier;
    juce::String lastLoadError;
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEffect)
};
