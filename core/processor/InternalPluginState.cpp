#include "core/processor/InternalPlugin.h"
#include "core/processor/PresetKeys.h"

#include "core/shared/MySharedData.h"
#include "core/shared/SettingsFiles.h"
#include "core/processor/TreeStreamWalker.h"
#include "parameters/HostParameter.h"
#include "parameters/MidiLearner.h"
#include "parameters/ParameterWriteGate.h"

namespace
{
constexpr int fadeWaitLimitMs = 500;
constexpr int loaderFadeStepMs = 25;
constexpr int reloadFadeStepMs = 10;
constexpr float silenceDb = -100.0f;
constexpr const char* loadingStatus = "Loading";

const juce::Identifier stateType { "state" };
const juce::Identifier sessionType { "session" };
const juce::Identifier loadedPresetKey { "loaded_preset" };
const juce::Identifier legacyStateKey { "state" };
const juce::Identifier hostValuesType { "hostValues" };
const juce::Identifier valueKey { "value" };

// A session stored as the hexadecimal text of a binary value-tree stream (older hosts and presets).
juce::ValueTree decodeHexState (const juce::String& hex)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (hex);
    // A preset file's text is outside data: its counts are checked before the stream is read.
    if (bytes.isEmpty() || ! TreeStreamWalker (bytes.getData(), bytes.getSize()).walk())
        return {};
    return juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
}
} // namespace

//==============================================================================
InternalPlugin::PlugLoadSave::PlugLoadSave (InternalPlugin& ownerToUse)
    : juce::Thread ("Plug Load-Save Thread"), owner (ownerToUse)
{
}

InternalPlugin::PlugLoadSave::~PlugLoadSave()
{
    stopThread (-1);
}

void InternalPlugin::PlugLoadSave::setTree (juce::ValueTree newTree)
{
    const juce::ScopedLock sl (treeLock);
    tree = std::move (newTree);
}

juce::ValueTree InternalPlugin::PlugLoadSave::getTree() const
{
    const juce::ScopedLock sl (treeLock);
    return tree;
}

void InternalPlugin::PlugLoadSave::run()
{
    const juce::ScopedLock sl (owner.presetLock);

    if (mode == 0)
        applySettings();
    else if (mode == 2)
        applySession (getTree().createCopy()); // the loader fills in missing children: keep the original clean
}

void InternalPlugin::PlugLoadSave::applySession (juce::ValueTree session)
{
    owner.waitForFadeOut ([this] { return shouldStop(); }, loaderFadeStepMs);

    // Nothing to apply: the fade a preset load asked for must not stay on.
    if (session.getNumChildren() == 0)
        owner.fadeOutRequested = false;
    if (session.getNumChildren() == 0 || shouldStop())
        return;

    const ParameterWriteGate::Load load;
    // The overlay follows the load by its stages; whatever way the run ends, it clears.
    owner.setStatus (loadingStatus, 1.0f);
    const juce::ScopeGuard statusEnds { [this]
                                        { owner.clearStatus(); } };

    // The master keeps its own on/off switch; a nested processor takes the saved one.
    if (! owner.isMaster)
        owner.enabledParam.loadState (session);

    const bool fullSession = session.getChildWithName (sessionType).isValid();
    for (int i = 0; i < owner.getNumParams(); ++i)
    {
        if (shouldStop())
            return;
        if (auto* p = owner.getParamIfExists (i))
        {
            const int persistence = p->persistenceMode.load();
            if (persistence == 0 || (persistence == 1 && fullSession))
                p->loadState (session);
        }
    }

    owner.setStatus (loadingStatus, 60.0f);
    owner.loadModulators (session, [this] { return shouldStop(); });
    if (shouldStop())
        return;

    owner.inNode.loadState (session.getOrCreateChildWithName ("inNode", nullptr));
    owner.outNode.loadState (session.getOrCreateChildWithName ("outNode", nullptr));

    if (fullSession)
        owner.loadSessionExtra (session.getChildWithName (sessionType));
    owner.loadExtraState (session);

    // The master's rack travels in its session; the players and decks keep their chains in
    // their own state. A session without one empties the rack.
    if (owner.isMaster && owner.effectsHost != nullptr && ! shouldStop())
    {
        owner.setStatus (loadingStatus, 80.0f);
        owner.effectsHost->loadChain (session);
    }

    if (shouldStop())
        return;

    if (owner.isMaster)
        owner.postSettingsLoadRequest();
    // A host that restored its values has read them already; reporting them all again, late,
    // would hand the host old values as new edits.
    if (! keepsHostValues.load())
        owner.postHostParameterResync();

    owner.sendChangeMessage();
    owner.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails()
                                 .withLatencyChanged (true)
                                 .withParameterInfoChanged (true)
                                 .withProgramChanged (true));
    owner.fadeOutRequested = false;
}

void InternalPlugin::PlugLoadSave::applySettings()
{
    const ParameterWriteGate::Load load;
    const MidiParam::SettingsLoadScope restoredValuesStay (restoresBeforeSettings.load());
    auto settings = owner.settingsTree;
    for (int i = 0; i < owner.getNumParams(); ++i)
        if (auto* p = owner.getParamIfExists (i))
            if (p->persistenceMode.load() == 2)
                p->loadMappingState (settings);

    owner.loadSettings();
    owner.sendChangeMessage();
    owner.fadeOutRequested = false;
}

//==============================================================================
void InternalPlugin::postSettingsLoadRequest()
{
    // The loader may ask for this at the end of its own run: it cannot wait for itself.
    juce::WeakReference<InternalPlugin> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, restoresBefore = hostRestores.load()]
                                     {
                                         if (auto* p = weakThis.get())
                                             p->requestSettingsLoad (restoresBefore); });
}

void InternalPlugin::postHostParameterResync()
{
    // Loading sets values without telling the host; once it is done the host hears them all.
    juce::WeakReference<InternalPlugin> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
                                     {
                                         auto* p = weakThis.get();
                                         if (p == nullptr)
                                             return;
                                         for (int i = 0; i < p->getNumParams(); ++i)
                                             if (auto* param = p->getParamIfExists (i))
                                                 if (auto* face = param->getHostParameter())
                                                     face->sendValueChangedMessageToListeners (param->valueToTellHost());
                                     });
}

void InternalPlugin::waitForFadeOut (const std::function<bool()>& shouldStop, int stepMs)
{
    // The block fades a loading processor to its dry signal by itself; a master waits until
    // it has, so nobody hears half a session.
    int waited = 0;
    while (isMaster && bypassFadeLevel.load() > silenceDb && ! isSuspended())
    {
        if (shouldStop())
            return;
        waited += stepMs;
        if (waited > fadeWaitLimitMs)
            return;
        juce::Thread::sleep (stepMs);
    }
}

//==============================================================================
juce::Identifier InternalPlugin::getStateIdentifier() const
{
    const auto name = MidiLearner::toIdentifierText (getName());
    return name.isNotEmpty() ? juce::Identifier (name) : juce::Identifier ("invalid");
}

void InternalPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state (stateType);
    {
        const juce::ScopedTryLock sl (presetLock);
        if (sl.isLocked())
            state.copyPropertiesFrom (metaTree, nullptr);
        else
            state.copyPropertiesFrom (loadingMeta, nullptr);
    }
    saveState (state);
    saveHostValues (state);

    destData.reset();
    juce::MemoryOutputStream out (destData, false);
    state.writeToStream (out);
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    // A blob that is not a whole tree, an empty one included, changes nothing: the framework's
    // reader trusts the counts inside the data, so it is walked with every count checked first.
    if (data == nullptr || sizeInBytes <= 0 || ! TreeStreamWalker (data, (size_t) sizeInBytes).walk())
        return;

    const auto state = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);

    // A whole tree without a session of ours is someone else's: it changes nothing, not even
    // the preset's name, and starts no reload (whose fade would be heard).
    if (! carriesSession (state))
        return;

    // A session still being applied would go on writing its values over the restored ones.
    if (loader->isThreadRunning() && loader->getMode() == 2)
        stopLoaderThread();

    keepRestoredSession();

    adoptPresetMeta (state);
    restoreHostValues (state, ++hostRestores);
    LoadStateNode (state, true);
}

void InternalPlugin::keepRestoredSession()
{
    presetLoadRequested = true;
    const juce::ScopedLock sl (nameLock);
    requestedPresetName = {};
}

void InternalPlugin::saveHostValues (juce::ValueTree& state) const
{
    // Halfway through a preset's load the values are neither the old nor the new ones; the
    // pending session alone says what the load will give.
    if (loadStartsPosted.load() > 0 && ! stateTreeFromHost.load())
        return;
    if (loader->isThreadRunning() && loader->getMode() == 2 && ! loader->keepsHostValuesOfRun())
        return;

    // What the host sees of the parameters a session load leaves alone (meta parameters and
    // those of the settings): a restore gives the host these, with the session's own values,
    // before it returns.
    juce::ValueTree values (hostValuesType);
    for (auto* face : getParameters())
        if (auto* host = dynamic_cast<HostParameter*> (face); host != nullptr && host->getParameterID().isNotEmpty())
            if (auto* p = host->getSource(); p != nullptr && (p->isMetaParameter() || p->persistenceMode.load() != 0))
                values.setProperty (host->getParameterID(), (double) host->getValue(), nullptr);
    state.appendChild (values, nullptr);
}

void InternalPlugin::restoreHostValues (const juce::ValueTree& state, int restore)
{
    const auto saved = state.getChildWithName (hostValuesType);
    auto session = findSession (state);
    const bool fullSession = session.getChildWithName (sessionType).isValid();

    const ParameterWriteGate::Load load;
    restoringHostValues = true;
    // A saved value is read with the range it was saved in: that of the saved model, whose
    // relabel would otherwise come only with the load and find the value clamped.
    if (session.isValid())
        loadParameterRanges (session);
    for (auto* face : getParameters())
    {
        auto* host = dynamic_cast<HostParameter*> (face);
        auto* p = host != nullptr ? host->getSource() : nullptr;
        if (p == nullptr)
            continue;

        // Set the way the loader sets a saved value, so that its own pass finds it in place.
        float real = 0.0f;
        if (const auto id = host->getParameterID(); id.isNotEmpty() && saved.hasProperty (id))
        {
            const auto proportion = (double) saved.getProperty (id);
            if (! (proportion >= 0.0 && proportion <= 1.0))
                continue;
            real = p->convertFrom0to1 ((float) proportion);

            // The loader's pass, where it reads one, must find what the host saw.
            if (auto child = session.getChildWithName (p->getStateIdentifier()); child.hasProperty (valueKey))
                child.setProperty (valueKey, (double) real, nullptr);
        }
        else
        {
            // The loader's own values, taken at once.
            const int persistence = p->persistenceMode.load();
            const auto child = session.getChildWithName (p->getStateIdentifier());
            if (p->isMetaParameter() || ! (persistence == 0 || (persistence == 1 && fullSession)) || ! child.hasProperty (valueKey))
                continue;
            real = (float) (double) child.getProperty (valueKey);
            if (! std::isfinite (real))
                continue;
        }
        // Marked before the value is set: a settings load that reads the mark leaves it.
        if (const auto vo = p->getValueObject())
            vo->markHostRestore (restore);
        p->setValueNormalised (p->convertTo0to1 (real), false);
    }
    restoringHostValues = false;
}

juce::ValueTree InternalPlugin::findSession (const juce::ValueTree& tree) const
{
    const auto identifier = getStateIdentifier();
    auto session = tree.getChildWithName (identifier);
    if (! session.isValid() && identifier == juce::Identifier ("FlowFilter"))
        session = tree.getChildWithName ("AutoFilter");
    return session;
}

juce::ValueTree InternalPlugin::pickSession (const juce::ValueTree& tree) const
{
    if (auto session = findSession (tree); session.isValid())
        return session;
    return tree.hasProperty (legacyStateKey) ? decodeHexState (tree.getProperty (legacyStateKey).toString()) : juce::ValueTree();
}

bool InternalPlugin::carriesSession (const juce::ValueTree& tree) const
{
    return findSession (tree).isValid() || tree.hasProperty (legacyStateKey);
}

void InternalPlugin::saveState (juce::ValueTree& target)
{
    auto session = saveSession();

    auto child = target.getOrCreateChildWithName (session.getType(), nullptr);
    child.copyPropertiesAndChildrenFrom (session, nullptr);

    auto asset = metaTree.getChildWithName (PresetKeys::asset);
    if (asset.isValid())
        target.addChild (asset.createCopy(), 0, nullptr);
}

juce::ValueTree InternalPlugin::saveSession()
{
    // A save while a session is being applied, or asked for and not yet begun, writes that
    // session, not the half-applied or the previous state.
    const bool startPosted = loadStartsPosted.load() > 0;
    if (startPosted || (loader->isThreadRunning() && loader->getMode() == 2))
    {
        auto pending = startPosted ? stateTree : loader->getTree();
        if (pending.isValid() && pending.getNumChildren() > 0)
        {
            auto copy = pending.createCopy();
            juce::ValueTree session (getStateIdentifier());
            session.copyPropertiesAndChildrenFrom (copy, nullptr);
            return session;
        }
    }

    juce::ValueTree session (getStateIdentifier());

    enabledParam.saveState (session);
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            if (p->persistenceMode.load() == 0)
                p->saveState (session);

    inNode.saveState (session.getOrCreateChildWithName ("inNode", nullptr));
    outNode.saveState (session.getOrCreateChildWithName ("outNode", nullptr));

    saveModulators (session);
    saveExtraState (session);
    if (isMaster && effectsHost != nullptr)
        effectsHost->saveChain (session);

    if (metaTree.hasProperty (PresetKeys::name))
        session.setProperty (loadedPresetKey, metaTree.getProperty (PresetKeys::name), nullptr);

    sessionStateTree = stateTree.createCopy();
    return session;
}

void InternalPlugin::adoptPresetMeta (const juce::ValueTree& tree)
{
    const juce::ScopedTryLock sl (presetLock);
    if (! sl.isLocked())
        return;

    if (tree.isValid())
        metaTree.copyPropertiesFrom (tree, nullptr);
    else
        metaTree.removeAllProperties (nullptr);

    auto asset = tree.getChildWithName (PresetKeys::asset);
    if (asset.isValid())
        metaTree.addChild (asset.createCopy(), 0, nullptr);

    auto oldState = metaTree.getChildWithName (stateType);
    if (oldState.isValid())
        metaTree.removeChild (oldState, nullptr);

    loadingMeta = metaTree.createCopy();
}

void InternalPlugin::LoadStateNode (juce::ValueTree tree, bool fromHost)
{
    if (! tree.isValid())
        return;

    const auto identifier = getStateIdentifier();
    auto session = findSession (tree);

    if (session.isValid())
    {
        stateTree = session;
        tree.removeProperty (legacyStateKey, nullptr);
    }

    if (tree.hasProperty (legacyStateKey))
    {
        auto decoded = decodeHexState (tree.getProperty (legacyStateKey).toString());
        if (decoded.isValid())
            stateTree = decoded;
    }

    sessionStateTree = stateTree;
    stateTreeFromHost = fromHost;

    // A session that names its preset takes that preset's own session and meta as its reference.
    if (stateTree.hasProperty (loadedPresetKey))
    {
        const auto file = findPresetFile (getName(), stateTree.getProperty (loadedPresetKey).toString());
        const auto preset = file.existsAsFile() ? readPresetFile (file) : juce::ValueTree();
        if (preset.isValid())
        {
            if (preset.hasProperty (legacyStateKey))
                sessionStateTree = decodeHexState (preset.getProperty (legacyStateKey).toString());
            else if (preset.getChildWithName (identifier).isValid())
                sessionStateTree = preset.getChildWithName (identifier).createCopy();

            metaTree.copyPropertiesFrom (preset, nullptr);
            metaTree.removeProperty (legacyStateKey, nullptr);
            auto presetCopy = preset.createCopy();
            metaTree.addChild (presetCopy.getOrCreateChildWithName (PresetKeys::asset, nullptr).createCopy(), 0, nullptr);
        }
    }

    // Until its loader starts, a save writes this session, as it does while the loader runs.
    ++loadStartsPosted;
    juce::WeakReference<InternalPlugin> weakThis (this);
    const auto start = [weakThis]
    {
        auto* p = weakThis.get();
        if (p == nullptr)
            return;
        p->stopLoaderThread();
        p->loader->setMode (2);
        p->loader->setTree (p->stateTree);
        p->loader->setKeepsHostValues (p->stateTreeFromHost);
        p->loader->startThread();
        --p->loadStartsPosted;
    };
    if (! juce::MessageManager::callAsync (start))
        --loadStartsPosted;
}

void InternalPlugin::reloadState (juce::ValueTree tree)
{
    stopLoaderThread();
    clearPresetTrees();
    adoptPresetMeta (tree);

    if (isMaster)
        waitForFadeOut ([] { return false; }, reloadFadeStepMs);

    LoadStateNode (tree);
}

void InternalPlugin::reloadParameterRanges (const juce::ValueTree& tree)
{
    if (const auto session = findSession (tree); session.isValid())
        loadParameterRanges (session);
}

void InternalPlugin::clearPresetTrees()
{
    metaTree = juce::ValueTree ("meta");
    stateTree = juce::ValueTree (stateType);
}



//==============================================================================
void InternalPlugin::loadSettings()
{
    if (juce::Thread::currentThreadShouldExit())
        return;

    settingsTree = sharedData->getSettings (getName());
    settingsTree.setProperty ("pluginName", getName(), nullptr);

    liveParam.loadState (settingsTree);
    applyLiveMode (liveParam.getRealValue() != 0.0f);

    armToRec = (bool) settingsTree.getProperty ("armToRec", armToRec);

    const auto names = copyPresetNames();
    for (int i = 0; i < numQuickLaunchNames; ++i)
        setQuickLaunchName (i, settingsTree.getProperty ("favorite" + juce::String (i), names[i]).toString());

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->loadMappingState (settingsTree);

    loadExtraSettings (settingsTree);
    sharedData->markSettingsLoaded();
}

void InternalPlugin::saveSettings()
{
    for (int i = 0; i < numQuickLaunchNames; ++i)
        settingsTree.setProperty ("favorite" + juce::String (i),
                                  juce::isPositiveAndBelow (i, quickLaunchNames.size()) ? quickLaunchNames[i] : juce::String(),
                                  nullptr);

    liveParam.saveState (settingsTree);
    settingsTree.setProperty ("armToRec", armToRec, nullptr);

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->saveMappingState (settingsTree);

    const auto pluginName = settingsTree.getProperty ("pluginName").toString();
    if (pluginName.isEmpty())
        return;

    // A folder in the file's place is replaced; the file itself is replaced only once the new
    // one is complete, so a failed write keeps the old settings.
    const auto file = SettingsFiles::settingsFileFor (pluginName);
    if (file.isDirectory())
        file.deleteRecursively();
    SettingsFiles::writeTree (settingsTree, file);
}
