#include "sampler/SamplePlayer.h"

#include "core/shared/MySharedData.h"
#include "turntable/Turntable.h"

namespace
{
const juce::Identifier cuesId { "cues" };
const juce::Identifier clipPathId { "clipPath" };
constexpr int restoreWaitStepMs = 20;
} // namespace

SamplePlayer::SamplePlayer()
    : InternalPlugin (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    registerParameters();
}

SamplePlayer::~SamplePlayer()
{
    shutDownProcessor();
}

void SamplePlayer::setIndex (int newIndex)
{
    index = newIndex;
    inNode.setName (getChainName());
    outNode.setName (getChainName());
}

//==============================================================================
bool SamplePlayer::hasAudio() const
{
    if (loading.load())
        return false;
    const juce::ScopedLock sl (clipLock);
    return clipPath.isNotEmpty() || clip.getNumSamples() > 0;
}

void SamplePlayer::loadAudioFile (const juce::String& path)
{
    const juce::File file (path);
    loading = true;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    juce::AudioBuffer<float> audio;
    if (reader != nullptr && reader->lengthInSamples > 0 && reader->lengthInSamples < std::numeric_limits<int>::max())
    {
        audio.setSize ((int) juce::jmax (1u, reader->numChannels), (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    }

    loading = false;
    setClip (audio, reader != nullptr ? path : juce::String());
}

void SamplePlayer::setClip (const juce::AudioBuffer<float>& audio, const juce::String& path)
{
    juce::AudioBuffer<float> copy (audio);
    {
        const juce::ScopedLock sl (clipLock);
        clip.makeCopyOf (copy, true);
        clipPath = path;
        clipLength = clip.getNumSamples();
    }
    sendChangeMessage();
}

int SamplePlayer::getClipLength() const noexcept
{
    return loading.load() ? 0 : clipLength.load();
}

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
    if (takeFocus && juce::MessageManager::existsAndIsCurrentThread())
        sharedData->setFocusedProcessor (this);
}

void SamplePlayer::queueStop (int)
{
    pendingStop.store (true);
    justLaunched.store (false);
}

//==============================================================================
void SamplePlayer::saveExtraState (juce::ValueTree tree)
{
    auto cueTree = tree.getOrCreateChildWithName (cuesId, nullptr);
    for (int i = 0; i < CueControl::numCues; ++i)
        cueTree.setProperty ("cue" + juce::String (i), cues.getCue (i), nullptr);

    const juce::ScopedLock sl (clipLock);
    tree.setProperty (clipPathId, clipPath, nullptr);
}

void SamplePlayer::loadExtraState (juce::ValueTree tree)
{
    const auto cueTree = tree.getChildWithName (cuesId);
    for (int i = 0; i < CueControl::numCues; ++i)
        cues.setCue (i, (float) (double) cueTree.getProperty ("cue" + juce::String (i), -1.0));

    const auto path = tree.getProperty (clipPathId).toString();
    {
        const juce::ScopedLock sl (clipLock);
        if (path == clipPath && (path.isNotEmpty() || clip.getNumSamples() == 0))
            return;
    }

    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
        loadAudioFile (path);
    else
        setClip (juce::AudioBuffer<float>());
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
    while (! loader->waitForThreadToExit (restoreWaitStepMs))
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
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->loadMappingState (child);
    enabledParam.restoreMappings (child.getOrCreateChildWithName (enabledParam.getStateIdentifier(), nullptr));
}

//==============================================================================
void SamplePlayer::prepare (double, int) {}

void SamplePlayer::takePendingCommands() noexcept
{
    if (pendingStop.exchange (false))
        playing = false;

    const auto launchAt = pendingLaunch.exchange (noLaunch);
    if (launchAt != noLaunch)
    {
        // A position outside the clip (an unset cue) starts at the nearest end.
        const auto length = clipLength.load();
        playPosition = (double) juce::jlimit (0, juce::jmax (0, length - 1), launchAt);
        playGain = pendingGain.load();
        playing = true;
        justLaunched = true;
        launchCount.fetch_add (1);
    }
}

void SamplePlayer::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int numSamples = buffer.getNumSamples();
    buffer.clear();

    const float* speeds = nullptr;
    if (auto* deck = getLinkedTurntable())
        speeds = deck->getSpeeds (numSamples);

    renderAdding (buffer, speeds, numSamples);
}

void SamplePlayer::renderAdding (juce::AudioBuffer<float>& buffer, const float* speeds, int numSamples) noexcept
{
    takePendingCommands();

    if (! playing.load (std::memory_order_relaxed) || buffer.getNumChannels() == 0)
        return;

    const juce::ScopedTryLock stl (clipLock);
    if (! stl.isLocked() || clip.getNumSamples() < 2)
        return;

    const int length = clip.getNumSamples();
    const int clipChannels = clip.getNumChannels();
    const int outChannels = juce::jmin (2, buffer.getNumChannels());
    const float gain = playGain.load (std::memory_order_relaxed);
    double position = playPosition.load (std::memory_order_relaxed);
    bool stillPlaying = true;

    buffer.setNotClear();
    for (int i = 0; i < numSamples && stillPlaying; ++i)
    {
        const auto i0 = (int) position;
        const auto frac = (float) (position - i0);
        const auto i1 = juce::jmin (i0 + 1, length - 1);

        for (int ch = 0; ch < outChannels; ++ch)
        {
            const auto* src = clip.getReadPointer (juce::jmin (ch, clipChannels - 1));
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
        playing.store (false, std::memory_order_relaxed);
}
