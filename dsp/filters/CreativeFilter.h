#pragma once

#include "dsp/filters/FilterTopology.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>

/** The filter engine that effects embed: one filter model per channel for up to two
    channels, the four parameters smoothed per sample or taken from audio-rate modulation,
    click-free changes of model type by a 10 ms cross-fade, silence for a block that ends in a
    non-number, and a display model that answers the editors' magnitude queries.

    A change of type crosses threads through typeChangePending: the message thread calls
    setType and prepareTypeChange (which builds the incoming channel and display models and
    raises the flag); the audio thread takes it at its next block and swaps all three in.
    prepareTypeChange refuses while the flag is up, so the audio thread owns the incoming
    models from the moment it is raised. A prepare takes a change still pending at once, with
    models built at its own rate; it and prepareTypeChange exclude each other, so a change
    built on the loader thread beside a prepare is never left at the old rate. Models the
    audio thread replaces are parked and freed on the message thread (releaseRetiredModels,
    also run by prepareTypeChange). Smoother targets and the mode are atomics that the audio
    thread picks up at its next block; the display model is touched only by the message
    thread once it is published, and follows the targets the audio thread publishes at the
    end of every block. The audio thread takes no lock.
*/
class CreativeFilter
{
public:
    CreativeFilter();
    ~CreativeFilter();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();
    void process (const juce::dsp::ProcessContextReplacing<float>& context);
    void processMono (float* samples, int numSamples);

    /** process and processMono in two halves, for an owner that runs several filters' blocks
        together: takeBlockChanges, then processTaken or processMonoTaken, or for a run of
        stereo bands readyForChain on each and then processChain. */
    void takeBlockChanges() { takePendingChanges(); }
    void processTaken (const juce::dsp::ProcessContextReplacing<float>& context);
    void processMonoTaken (float* samples, int numSamples);
    /** After takeBlockChanges: whether this block is steady and not fading, so it may run in a
        chain; the steady values are applied first, as processTaken would. */
    bool readyForChain();
    /** Runs count ready filters on both channels, each feeding the next, as processTaken on
        each in turn would. False when their models do not chain or a non-number came out: the
        filters are then as they were, but the samples may have changed. */
    static bool processChain (CreativeFilter* const* filters, int count, float* left, float* right, int numSamples);

    /** Records a pending type below 19 (negative ones too, which build a CleanSVF). */
    void setType (int type);
    /** Builds the incoming models of that type and raises typeChangePending; false, building
        nothing, while a change is still pending. */
    bool prepareTypeChange (int type);
    /** Audio thread: swaps the incoming models in and starts the fade. */
    void commitTypeChange (int type);

    void setCutoff (float hz);
    void setResonance (float value);
    void setDrive (float value);
    void setOrder (float slopeDb);
    void setFilterMode (int mode);
    void setModulationBuffers (const float* cutoff, const float* resonance, const float* drive, const float* slope, int numSamples);

    /** Message thread. */
    float getMagnitudeForFrequency (float hz, float sampleRate);
    FilterParameterInfo getParameterInfo (int index) const;
    juce::String getParameterName (int index) const { return getParameterInfo (index).name; }
    static FilterParameterInfo getParameterInfoForType (int index, int type, int mode);
    void updateDisplayModel (float cutoff, float resonance, float drive, float slope);
    /** Frees the models the audio thread has replaced. Message thread. */
    void releaseRetiredModels();

    /** The type an owner saves and editors show: the pending one while a change waits. */
    int getActiveType() const noexcept { return typeChangePending.load() ? pendingType.load() : currentType.load(); }
    int getCurrentType() const noexcept { return currentType.load(); }
    int getPendingType() const noexcept { return pendingType.load(); }
    int getFilterMode() const noexcept { return filterMode.load(); }
    /** The slope the last block applied (dB per octave), for the editors' highlight. */
    float getShownSlope() const noexcept { return shownSlope.load(); }
    float getFadePosition() const noexcept { return fadePosition; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool hasOutgoingModels() const noexcept { return outgoingModels[0] != nullptr; }
    int getFadeLengthFrames() const noexcept { return fadeIncrement > 0.0f ? juce::roundToInt (1.0f / fadeIncrement) : 0; }
    /** Any thread: the smoothers jump to their targets at the start of the next block. */
    void snapSmoothersToTargets() noexcept { snapRequested.store (true); }
    /** Audio thread: whether the cutoff smoother is still ramping (for the owner's tests). */
    bool isSmoothing() const noexcept;
    /** The running model of a channel (audio thread). */
    FilterTopology* getChannelModel (int channel) const noexcept { return channelModels[(size_t) channel].get(); }

    std::atomic<bool> typeChangePending { false };

    std::atomic<bool> responseDirty { true };
    juce::Array<double> responseMagnitudes;
    juce::Path responsePath;
    struct Extremum
    {
        int gridIndex = 0;
        float minimum = 0.0f, maximum = 0.0f, minimumHz = 0.0f, maximumHz = 0.0f;
    };
    juce::Array<Extremum> responseExtrema;
    // The routing of an equaliser band, written by its editor while the audio thread reads it.
    std::atomic<bool> bandSet { false }, bandEnabled { false }, useLeft { true }, useRight { true };
    juce::Colour bandColour = juce::Colours::orange;

    static constexpr float fadeTime = 0.01f;
    static constexpr int monoFadeScratchSize = 4096;

private:
    struct Values
    {
        float cutoff, resonance, drive, slope;
    };

    void takePendingChanges();
    Values nextValues (int i) noexcept;
    bool movedPastThresholds (const Values& v) const noexcept;
    bool holdsSteady() const noexcept;
    void applySteadyValues (int numChannels);
    void storeLastApplied (const Values& v) noexcept { last = v; }
    Values targets() const noexcept;
    void snapSmoothers (const Values& v) noexcept;
    void applyToChannels (const Values& v, int numChannels, bool forceTick = false);
    bool fading() const noexcept;
    void crossFade (float* const* channels, int numChannels, int n);
    void finishFadeIfDone();
    void settleAfterGlide (int numChannels);
    void finishBlock (bool modulated, int numSamples, int numChannels, bool applyToModels);
    void retire (std::unique_ptr<FilterTopology> model) noexcept;
    std::unique_ptr<FilterTopology> buildModel (int type, float position, int blockSize, const Values& v) const;
    void publishDisplayTargets() noexcept;

    double sampleRate = 44100.0;
    double displaySampleRate = -1.0;
    int maxBlockSize = 512;
    std::atomic<int> currentType { FilterType::linear };
    int previousType = FilterType::linear;
    std::atomic<int> pendingType { FilterType::linear };

    std::array<std::unique_ptr<FilterTopology>, 2> channelModels;
    std::array<std::unique_ptr<FilterTopology>, 2> outgoingModels;
    std::array<std::unique_ptr<FilterTopology>, 2> incomingModels;
    std::unique_ptr<FilterTopology> incomingDisplay;
    std::atomic<FilterTopology*> displayModel { nullptr };

    // Held by prepare and prepareTypeChange, never by the audio thread.
    juce::CriticalSection buildLock;

    static constexpr int numRetiredSlots = 8;
    std::array<std::atomic<FilterTopology*>, numRetiredSlots> retired {};

    float fadePosition = 1.0f;
    float fadeIncrement = 0.0f;
    juce::AudioBuffer<float> fadeBuffer { 2, 512 };
    std::array<float, monoFadeScratchSize> monoScratch {};

    std::atomic<int> filterMode { FilterMode::peak };
    std::atomic<bool> modeChanged { false };
    std::atomic<bool> snapRequested { false };
    bool glideApplied = false; // audio thread: values moved since the last forced tick

    std::atomic<float> cutoffTarget { 1000.0f }, resonanceTarget { 0.707f }, driveTarget { 1.0f }, slopeTarget { 1.0f };
    juce::SmoothedValue<float> cutoffSmoother { 1000.0f }, resonanceSmoother { 0.707f }, driveSmoother { 1.0f }, slopeSmoother { 1.0f };

    const float* cutoffModulation = nullptr;
    const float* resonanceModulation = nullptr;
    const float* driveModulation = nullptr;
    const float* slopeModulation = nullptr;
    int modulationLength = 0;

    Values last { 1000.0f, 0.707f, 1.0f, 1.0f };

    // The targets of the last block, for the display model on the message thread.
    std::atomic<float> shownCutoff { 1000.0f }, shownResonance { 0.707f }, shownDrive { 1.0f }, shownSlope { 1.0f };
    std::atomic<int> shownMode { FilterMode::peak };
    std::atomic<unsigned int> shownSerial { 0 };
    unsigned int displaySerialApplied = 0;
    FilterTopology* displayApplied = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CreativeFilter)
};
