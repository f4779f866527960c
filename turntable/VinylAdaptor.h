#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>

class Turntable;

/** The analyser of a control-signal record on a deck's input.

    It takes the two input channels that carry the control signal (its channel pair, from
    "Vinyl L/R" on) into its work buffer every block and meters them. Until a vinyl type is
    chosen it gives the platter no speed: getVinylType is 0 and the speed buffer stays empty.
    prepare runs with processing stopped; process on the audio thread, without allocating.
*/
class VinylAdaptor : public juce::ChangeBroadcaster
{
public:
    explicit VinylAdaptor (Turntable& owningDeck);
    ~VinylAdaptor() override;

    void prepare (double sampleRate, int blockSize);
    /** Copies the channel pair of the block's input (silence where the input has none). */
    void process (const juce::AudioBuffer<float>& input, const juce::MidiBuffer& midi) noexcept;

    /** The first of the two input channels of the control signal; -1 for none. */
    void setChannel (int firstChannel) noexcept { channel.store (firstChannel, std::memory_order_relaxed); }
    int getChannel() const noexcept { return channel.load (std::memory_order_relaxed); }

    int getVinylType() const noexcept { return 0; }
    /** The per-sample speed of the last block; empty while no vinyl type is chosen. */
    const float* getSpeedBuffer() const noexcept { return nullptr; }
    int getSpeedBufferSize() const noexcept { return 0; }

    /** Peak of the control channels over the last block. */
    float getInputLevel() const noexcept { return inputLevel.load (std::memory_order_relaxed); }
    const juce::AudioBuffer<float>& getWorkBuffer() const noexcept { return work; }

    void saveState (juce::ValueTree tree);
    void loadState (juce::ValueTree tree);

private:
    Turntable& deck;
    juce::AudioBuffer<float> work;
    std::atomic<int> channel { 0 };
    std::atomic<float> inputLevel { 0.0f };
    int rate = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VinylAdaptor)
};
