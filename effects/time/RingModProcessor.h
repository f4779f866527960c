#pragma once

#include "core/processor/InternalPlugin.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "effects/time/WaveGenProcessor.h"

#include <memory>
#include <vector>

/** The ring modulator: the input times the embedded LFO (which reaches audio rates, down to
    1/256 of a measure) times 2, then a flanger, a chorus and a stereo widener, each switched
    on by its own "Enabled". Its parameters are aliases of the LFO's and of chosen controls of
    the three stages. A switched-on stage blends with its own input by its "Mix".

    Threads: every stage runs inside process on the audio thread, one after the other on the
    same work buffer; the combination skips its blocks while any of its parts is loading.
*/
class RingModProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 35;

    RingModProcessor();
    ~RingModProcessor() override;

    const juce::String getName() const override { return "RingMod"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool skipProcessing() override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    // Construction order; destroyed in reverse.
    WaveGenProcessor lfo;
    StereoizerProcessor stereo;
    FlangerProcessor flanger;
    ChorusProcessor chorus;

    MidiParam enabledAlias { {}, &enabledParam };
    MidiParam mixAlias { {}, &mixParam };
    MidiParam freqAlias { {}, &lfo.freqParam };
    MidiParam warpAlias { {}, &lfo.warpParam };
    MidiParam phaseAlias { {}, &lfo.phaseParam };
    MidiParam toneAlias { {}, &lfo.toneParam };
    MidiParam toneDepthAlias { {}, &lfo.toneDepthParam };
    MidiParam flangerEnable { "Flanger Enable", &flanger.getEnabledParam() };
    MidiParam flangerMix { "Flanger Mix", &flanger.getMixParam() };
    MidiParam flangerFreq { "Flanger F", &flanger.freqAlias };
    MidiParam flangerFeedback { "Flanger Feedback", &flanger.feedback };
    MidiParam chorusEnable { "Chorus Enable", &chorus.getEnabledParam() };
    MidiParam chorusMix { "Chorus Mix", &chorus.getMixParam() };
    MidiParam chorusFreq { "Chorus F", &chorus.freqAlias };
    MidiParam chorusDepth { "Chorus Depth", &chorus.depthAlias };
    MidiParam stereoEnable { "Stereo Enable", &stereo.getEnabledParam() };
    MidiParam stereoMix { "Stereo Mix", &stereo.getMixParam() };
    MidiParam stereoWidth { "Stereo Width", &stereo.width };
    MidiParam stereoMin { "Stereo Min", &stereo.minFreq };
    MidiParam stereoMax { "Stereo Max", &stereo.maxFreq };

    /** Children of the extra state that keep the flanger's and the chorus's LFOs apart. */
    static const juce::Identifier flangerStateId, chorusStateId;

private:
    juce::AudioBuffer<float> lfoBuffer { 2, 1000 };
    juce::AudioBuffer<float> work { 2, 1000 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModProcessor)
};
