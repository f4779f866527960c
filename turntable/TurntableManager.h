#pragma once

#include "turntable/Turntable.h"

#include <array>
#include <memory>

class SamplePlayer;
class MySharedData;

/** Owns the decks and the cut crossfader between them, and renders the decks, with the
    sample players they play, into one block.

    The crossfader is a DJ cut fader: deck 0 plays at full level from the left end up to the
    offset point and is cut on the way to the right end, deck 1 mirrors it, any further deck
    is never cut; the curve exponent decides how sharp the cut is. Three momentary cut
    buttons jump the fader to the left end, the centre or the right end while held and give
    the position back on release.

    Threads: processBlock runs on the audio thread; the cut buttons' presses arrive as timed
    events from any thread and are taken out under their value objects' locks. Creation,
    state and MIDI-map operations run on the message thread or the loader while the
    instrument skips processing.
*/
class TurntableManager
{
public:
    static constexpr int numCutButtons = 3;
    /** Timed events of one cut button that one block takes; more wait for the next. */
    static constexpr int cutEventCapacity = 32;

    TurntableManager();
    ~TurntableManager();

    /** Creates that many decks, each given the shared player list. */
    void createTurntables (int count);
    void addSamplePlayers (const juce::Array<SamplePlayer*>& players);
    const juce::Array<SamplePlayer*>& getSamplePlayers() const noexcept { return samplePlayers; }

    int getNumTurntables() const noexcept { return decks.size(); }
    Turntable* getTurntable (int index) const noexcept { return decks[index]; }
    /** The deck's place in the list; -1 for a deck of another manager or none. */
    int indexOf (const Turntable* deck) const noexcept { return decks.indexOf (deck); }

    void prepareToPlay (double sampleRate, int blockSize);
    /** The crossfader's MIDI and cut buttons, then every deck's block on its own copy of the
        input, summed into the buffer. The decks read their input from `input` (the
        instrument's copy of its input), else from the buffer itself. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void processBlock (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& input, juce::MidiBuffer& midi);
    void setPlayHead (juce::AudioPlayHead* playHead);

    /** The cut buttons' events of the block, then the fader's per-sample positions and every
        deck's gain buffer (audio thread). */
    void updateCrossfade (int numSamples) noexcept;
    /** The positions the last block rendered (as many as it had samples). */
    const float* getCrossfadePositions() const noexcept { return positions; }

    MidiParam& getCrossfadeParam() noexcept { return *crossfade; }
    MidiParam& getCrossfadeCurveParam() noexcept { return *crossfadeCurve; }
    MidiParam& getCrossfadeOffsetParam() noexcept { return *crossfadeOffset; }
    MidiParam& getCutButton (int index) noexcept { return *cutButtons[(size_t) juce::jlimit (0, numCutButtons - 1, index)]; }
    /** The position a cut button jumps to: 0, 0.5 and 1. */
    static float getCutButtonPosition (int index) noexcept { return 0.5f * (float) juce::jlimit (0, numCutButtons - 1, index); }

    /** The cut gain 0..1 of the deck at that index for a fader position, with the present
        curve and offset. */
    float getCutGain (int deckIndex, float position) const noexcept;
    /** The law itself: no cut up to the offset, then -100 dB x g ^ curve on the way to the
        deck's far end, silence at -100 dB. Decks other than 0 and 1 are never cut. */
    static float cutGainFor (int deckIndex, float position, float offset, float curve) noexcept;

    /** The child "turntableManager" of the tree, holding each deck's child "Turntable" + index. */
    void saveState (juce::ValueTree tree);
    void loadState (juce::ValueTree tree);
    /** The child "ttManager" of the settings tree: the crossfader's mapping states, each cut
        button's mappings and each deck's MIDI map. A load leaves the fader in the centre. */
    void saveMidiMap (juce::ValueTree tree);
    void loadMidiMap (juce::ValueTree tree);

private:
    void setCrossfadeFromAudio (float position) noexcept;
    void releaseCut (int button, double time) noexcept;
    float positionBefore (double time) noexcept;

    juce::OwnedArray<Turntable> decks;
    std::shared_ptr<MySharedData> shared;
    juce::Array<SamplePlayer*> samplePlayers;
    std::unique_ptr<MidiParam> crossfade, crossfadeCurve, crossfadeOffset;
    std::array<std::unique_ptr<MidiParam>, numCutButtons> cutButtons;
    double rememberedPosition = -1.0;

    using CutEvent = ParameterValueObject::TimedEvent;
    std::array<std::array<CutEvent, cutEventCapacity + 1>, numCutButtons> cutEvents {};
    std::array<bool, numCutButtons> cutHeld {};
    std::array<CutEvent, cutEventCapacity> faderEvents {};
    const float* positions = nullptr;
    float lastPosition = 0.5f;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;

    juce::AudioBuffer<float> inputCopy, deckBuffer, deckInputView;
    juce::MidiBuffer blockMidi, deckMidi, learnOutput;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TurntableManager)
};
