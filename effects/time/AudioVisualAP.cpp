#include "effects/time/AudioVisualAP.h"

#include "core/shared/MySharedData.h"
#include "effects/EffectPanels.h"

namespace
{
constexpr int historyStartPollMs = 50;
} // namespace

AudioVisualAP::AudioVisualAP()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    engine.loadDefaultPresetOnPrepare = false;

    history = std::make_unique<FFT_History> (&engine);
    history->setOwnerStartsThread (true);
    engine.setFftSize (spectrumSize, true);
    // Without it the history would never see a recorded frame.
    engine.setBarRecording (true);

    registerParameters();
    startTimer (historyStartPollMs);
}

AudioVisualAP::~AudioVisualAP()
{
    shutDownProcessor();
    stopTimer();
    history.reset();
}

juce::AudioProcessorEditor* AudioVisualAP::createEditor()
{
    return EditorRegistry::frame (*this, createPanel());
}

juce::Component* AudioVisualAP::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void AudioVisualAP::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    engine.setPlayHead (newPlayHead);
}

void AudioVisualAP::loadExtraState (juce::ValueTree)
{
    sendChangeMessage();
}

void AudioVisualAP::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    engine.setRateAndBufferSizeDetails (sampleRate, blockSize);
    engine.prepareToPlay (sampleRate, blockSize);
}

void AudioVisualAP::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (getSharedData()->getSampleRate() == 0.0)
        return;
    // The engine's own hook: it reads the block and leaves it as it was.
    engine.process (buffer, midi);
    audioFlowed.store (true, std::memory_order_release);
}

void AudioVisualAP::timerCallback()
{
    // Starting a thread allocates and may block: the audio thread only says it is wanted.
    if (audioFlowed.load (std::memory_order_acquire) && ! history->isThreadRunning())
        history->startThread();
}
