/*
 * Renders the decks into one summed block and drives the fader that cuts between them. Each block
 * keeps a fixed order: MIDI reaches the fader and the cut buttons, updateCrossfade turns their
 * timed events into per-sample positions and hands these to the decks, then each deck renders on
 * its own copy of the input. rememberedPosition holds the place the fader returns to after a cut,
 * and cutHeld carries a held button into the next block. prepareToPlay has to come first, because
 * the buffers it sizes limit how many samples a block can render.
 */
#include "turntable/TurntableManager.h"

#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"

#include <cmath>

namespace
{
constexpr int cutMomentary = 2;
constexpr float cutFloorDb = -100.0f;
// Below this a fader position counts as the left end.
constexpr float faderEndZone = 0.001f;
// Room for the inputs a deck reads: "Vinyl L/R", "REC L/R" and more.
constexpr int maxInputChannels = 8;
const juce::Colour cutButtonColour { 0xffff3b30 };

std::unique_ptr<MidiParam> makeFaderParam (const juce::String& name, float minimum, float maximum, float initial, int persistence)
{
    auto p = std::make_unique<MidiParam> (name, juce::NormalisableRange<float> (0.0f, 1.0f));
    if (minimum != 0.0f || maximum != 1.0f)
        p->setRange (minimum, maximum);
    // The range has to be set before this real value: the curve's 4.5 fits 1..6 but not the 0..1
    // the parameter starts with.
    p->setRealValue (initial);
    p->setDefault (initial, false);
    p->persistenceMode = persistence;
    return p;
}

juce::Path cutButtonIcon()
{
    // An open V, 10 wide and 7 high, pointing down since y grows downwards.
    juce::Path icon;
    icon.startNewSubPath (0.0f, 0.0f);
    icon.lineTo (5.0f, 7.0f);
    icon.lineTo (10.0f, 0.0f);
    return icon;
}
} // namespace

TurntableManager::TurntableManager()
    : shared (MySharedData::getInstance())
{
    crossfade = makeFaderParam ("Crossfade", 0.0f, 1.0f, 0.5f, 1);
    // updateCrossfade places movements and presses at their sample within the block, which needs
    // timed events on the fader and on each button.
    crossfade->getValueObject()->setTimedEventsEnabled (true);
    crossfadeCurve = makeFaderParam ("CrossfadeCurve", 1.0f, 6.0f, 4.5f, 2);
    // The fader travels 0..1, so an offset above 1 is never reached and leaves both decks uncut.
    crossfadeOffset = makeFaderParam ("CrossfadeOffset", 0.0f, 4.0f, 0.6f, 2);

    for (int i = 0; i < numCutButtons; ++i)
    {
        auto& button = cutButtons[(size_t) i];
        button = makeFaderParam ("crossPoint" + juce::String (i), 0.0f, 1.0f, 0.0f, 0);
        button->setButtonMode (cutMomentary);
        auto vo = button->getValueObject();
        vo->setTimedEventsEnabled (true);
        vo->setOffIcon (cutButtonIcon());
        vo->setColour (cutButtonColour, true);
    }

    // Reserved here so that copying an ordinary block's MIDI on the audio thread needs no
    // allocation.
    blockMidi.ensureSize (InternalPlugin::midiReserveBytes);
    deckMidi.ensureSize (InternalPlugin::midiReserveBytes);
    learnOutput.ensureSize (InternalPlugin::midiReserveBytes);
}

TurntableManager::~TurntableManager()
{
    // The decks are the first member and would otherwise be destroyed last, after the fader and
    // buttons. Clearing them here keeps the manager they were given whole while they go.
    decks.clear();
}

void TurntableManager::createTurntables (int count)
{
    for (int i = 0; i < count; ++i)
    {
        auto* deck = decks.add (new Turntable (this));
        // The size is read after the add, so names count from 1, and a second call carries on from
        // the decks already there.
        deck->getOutNode().setName ("Turntable " + juce::String (decks.size()));
        // Together with addSamplePlayers this makes the order free: decks created after the
        // players get the list here, earlier ones when the players are added.
        if (! samplePlayers.isEmpty())
            deck->setSamplePlayers (samplePlayers);
    }
}

void TurntableManager::addSamplePlayers (const juce::Array<SamplePlayer*>& players)
{
    // Appends without looking for duplicates; the decks then get the whole list, not just the new
    // players.
    samplePlayers.addArray (players);
    for (auto* deck : decks)
        deck->setSamplePlayers (samplePlayers);
}

void TurntableManager::prepareToPlay (double sampleRate, int blockSize)
{
    blockSize = juce::jmax (1, blockSize);
    preparedRate = sampleRate;
    preparedBlockSize = blockSize;
    for (auto* deck : decks)
        deck->prepareToPlay (sampleRate, blockSize);

    // Sized to the largest block expected, so processBlock works within this memory instead of
    // allocating.
    inputCopy.setSize (maxInputChannels, blockSize, false, true, false);
    deckBuffer.setSize (2, blockSize, false, true, false);
    auto fader = crossfade->getValueObject();
    fader->prepareSmoothedBlock (blockSize);
    fader->settleSmoothedBlock();
    lastPosition = crossfade->getRealValue();
    positions = nullptr;
}

void TurntableManager::setPlayHead (juce::AudioPlayHead* playHead)
{
    for (auto* deck : decks)
        deck->setPlayHead (playHead);
}

//==============================================================================
float TurntableManager::cutGainFor (int deckIndex, float x, float offset, float curve) noexcept
{
    // Without this snap, 0.0005 would leave deck 1 just short of its full cut; as 0 it gives g = 1
    // and true silence.
    if (x < faderEndZone)
        x = 0.0f;

    float g = 0.0f;
    if (deckIndex == 0)
    {
        // g is the share of the way from the offset to the far end. The strict comparison also
        // keeps an offset of 1 from dividing by zero; that offset cuts only at the very end,
        // through the branch below.
        if (x > offset)
            g = (x - offset) / (1.0f - offset);
        else if (offset == 1.0f && x == 1.0f)
            g = 1.0f;
    }
    else if (deckIndex == 1)
    {
        // Deck 1 uses the same law measured from the right end.
        const float y = 1.0f - x;
        if (y > offset)
            g = (y - offset) / (1.0f - offset);
        else if (offset == 1.0f && x == 0.0f)
            g = 1.0f;
    }

    // Written as a negation so that NaN also ends here, at full level.
    if (! (g > 0.0f))
        return 1.0f;
    // With offset 0.6 and curve 4.5, deck 0 at 0.8 has g = 0.5, about -4.4 dB and a gain near 0.6.
    // At g = 1 the level is exactly -100 dB, which returns 0 rather than a tiny gain.
    const float db = cutFloorDb * std::pow (g, curve);
    return db > cutFloorDb ? juce::jlimit (0.0f, 1.0f, std::pow (10.0f, db / 20.0f)) : 0.0f;
}

float TurntableManager::getCutGain (int deckIndex, float position) const noexcept
{
    return cutGainFor (deckIndex, position, crossfadeOffset->getRealValue(), crossfadeCurve->getRealValue());
}

void TurntableManager::setCrossfadeFromAudio (float position) noexcept
{
    // An ordinary value change, without telling anyone from the audio thread; on the timed
    // fader it queues its own event at the block's start.
    const auto proportion = crossfade->convertTo0to1 (position);
    // An inverted fader is handed the mirrored proportion, so position 0 goes in as 1.
    crossfade->setValueNormalised (crossfade->isInverted() ? 1.0f - proportion : proportion, false);
}

float TurntableManager::positionBefore (double time) noexcept
{
    // The fader's value may hold a movement later in the block already: the position before
    // the press is the last event ahead of it, else where the last block left the fader.
    auto fader = crossfade->getValueObject();
    const int count = fader->takeTimedEvents (faderEvents.data(), (int) faderEvents.size());
    if (count == 0)
        return crossfade->getRealValue();

    float position = lastPosition;
    for (int i = 0; i < count; ++i)
    {
        // Strictly earlier: with the last block ending at 0.5 and events 0.3 at sample 10 and 0.8
        // at 40, a press at 25 gives 0.3.
        if (faderEvents[(size_t) i].time < time)
            position = faderEvents[(size_t) i].value;
        // Taking the events removed them from the fader, so each goes back for the render at the
        // end of updateCrossfade.
        fader->addTimedEvent (faderEvents[(size_t) i].value, (float) faderEvents[(size_t) i].time);
    }
    return position;
}

void TurntableManager::releaseCut (int button, double time) noexcept
{
    cutHeld[(size_t) button] = false;

    // A button still held keeps its jump; the remembered position comes back after the last.
    double position = -1.0;
    // The lowest held button wins. With a remembered 0.3 and buttons 0 and 2 down, releasing 2
    // goes to 0, and releasing 0 then goes back to 0.3.
    for (int i = 0; i < numCutButtons && position < 0.0; ++i)
        if (cutButtons[(size_t) i]->getRealValue() != 0.0f)
            position = getCutButtonPosition (i);
    if (position < 0.0)
    {
        position = rememberedPosition;
        // -1 means nothing is remembered, so the next press stores a fresh position.
        rememberedPosition = -1.0;
    }
    if (position < 0.0)
        return; // a release without a press: the fader stays where it is

    setCrossfadeFromAudio ((float) position);
    crossfade->getValueObject()->addTimedEvent ((float) position, (float) time);
}

void TurntableManager::updateCrossfade (int numSamples) noexcept
{
    numSamples = juce::jmax (0, numSamples);
    auto fader = crossfade->getValueObject();

    std::array<int, numCutButtons> counts {};
    for (int b = 0; b < numCutButtons; ++b)
    {
        auto& events = cutEvents[(size_t) b];
        auto& button = *cutButtons[(size_t) b];
        auto& count = counts[(size_t) b];
        // Takes at most 32 events into an array of 33; the spare place is for the release that may
        // be inserted below.
        count = button.getValueObject()->takeTimedEvents (events.data(), cutEventCapacity);
        // The rest of the loop deals only with holds carried over from an earlier block.
        if (! cutHeld[(size_t) b])
            continue;

        // Two changes at one sample time are one event: a release that came at the time of
        // its press is lost from the list, and the button's value tells of it. The held jump
        // then ends at the start of the next block.
        if (button.getRealValue() == 0.0f && (count == 0 || events[0].value != 0.0f))
        {
            std::move_backward (events.begin(), events.begin() + count, events.begin() + count + 1);
            events[0] = { 0.0f, 0.0 };
            ++count;
        }

        // A jump held from an earlier block is kept until its release: fader movements
        // under it are dropped.
        auto holdEnd = (double) juce::jmax (numSamples, preparedBlockSize);
        if (count > 0 && events[0].value == 0.0f)
            holdEnd = events[0].time;
        // If the release comes at sample 100, movements up to there go and later ones stay.
        fader->removeTimedEventsBetween (0.0, holdEnd);
    }

    // A second loop, because the removals above must be finished for all buttons first. Otherwise
    // one button's carried-over hold could delete a jump just queued by another.
    for (int b = 0; b < numCutButtons; ++b)
    {
        const auto& events = cutEvents[(size_t) b];
        const int count = counts[(size_t) b];
        for (int k = 0; k < count;)
        {
            const auto& e = events[(size_t) k];
            const bool nextIsRelease = k + 1 < count && events[(size_t) k + 1].value == 0.0f;
            double releaseTime = e.time;

            if (e.value != 0.0f)
            {
                // Only the first press of overlapping ones stores the position, and it does so
                // before the jump changes the fader. A second button would otherwise remember the
                // first one's jump.
                if (rememberedPosition < 0.0)
                    rememberedPosition = (double) positionBefore (e.time);
                const auto position = getCutButtonPosition (b);
                setCrossfadeFromAudio (position);
                // Fader movements under the held button are dropped.
                const auto holdEnd = nextIsRelease ? events[(size_t) k + 1].time : (double) juce::jmax (numSamples, preparedBlockSize);
                fader->removeTimedEventsBetween (e.time, holdEnd);
                fader->addTimedEvent (position, (float) e.time);
                cutHeld[(size_t) b] = true;
                // A press without a release right after it stays held into the next event or
                // block. A press at 10 with a release at 50 is handled as a pair, and k moves on
                // by 2.
                if (! nextIsRelease)
                {
                    ++k;
                    continue;
                }
                releaseTime = holdEnd;
            }

            releaseCut (b, releaseTime);
            k += nextIsRelease ? 2 : 1;
        }
    }

    positions = fader->renderSmoothedBlock (numSamples, (int) preparedRate);
    // An empty block has no last sample, so the previous position stands.
    if (numSamples > 0)
        lastPosition = positions[numSamples - 1];
    const bool steady = fader->isSmoothedBlockSteady();
    for (auto* deck : decks)
        deck->updateCrossfadeGain (positions, numSamples, steady);
}

//==============================================================================
void TurntableManager::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlock (buffer, buffer, midi);
}

void TurntableManager::processBlock (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& input, juce::MidiBuffer& midi)
{
    blockMidi.clear();
    // A length of -1 copies all events. The fader and buttons work on this copy, and the decks
    // later get theirs from the untouched `midi`.
    blockMidi.addEvents (midi, 0, -1, 0);
    learnOutput.clear();
    crossfade->handleMidiBuffer (blockMidi, learnOutput, {}, -1.0f);
    for (auto& button : cutButtons)
        button->handleMidiBuffer (blockMidi, learnOutput, {}, -1.0f);

    // Never more than the prepared size: a block of 1024 prepared for 512 renders 512, and the
    // rest stays silent after the clear below.
    const int numSamples = juce::jmin (buffer.getNumSamples(), deckBuffer.getNumSamples());
    updateCrossfade (numSamples);
    // The fader has already moved on by now, but without decks the buffer is left as it came.
    if (decks.isEmpty())
        return;

    // In place, the buffer is the input: it is kept before the decks' sum replaces it.
    const juce::AudioBuffer<float>* deckInput = &input;
    if (&input == &buffer)
    {
        const int channels = juce::jmin (maxInputChannels, buffer.getNumChannels());
        for (int ch = 0; ch < channels; ++ch)
        {
            if (buffer.hasBeenCleared())
                inputCopy.clear (ch, 0, numSamples);
            else
                inputCopy.copyFrom (ch, 0, buffer, ch, 0, numSamples);
        }
        // inputCopy keeps its 8 channels and prepared length; the view shows the decks only the
        // channels and samples of this block.
        deckInputView.setDataToReferTo (inputCopy.getArrayOfWritePointers(), channels, numSamples);
        deckInput = &deckInputView;
    }
    // The decks are added on top of each other, so the sum has to start from silence.
    buffer.clear();

    // Each deck on its own copy, all of them heard.
    juce::AudioBuffer<float> own (deckBuffer.getArrayOfWritePointers(), deckBuffer.getNumChannels(), numSamples);
    for (auto* deck : decks)
    {
        for (int ch = 0; ch < own.getNumChannels(); ++ch)
        {
            // Channels the input lacks are cleared, since `own` still holds the previous deck's
            // output.
            if (ch < deckInput->getNumChannels() && ! deckInput->hasBeenCleared())
                own.copyFrom (ch, 0, *deckInput, ch, 0, numSamples);
            else
                own.clear (ch, 0, numSamples);
        }
        // The deck may read this input only during its own block. The pointer is taken back
        // afterwards because the buffer behind it need not outlive this call.
        deck->setBlockInput (deckInput);
        // A new copy for each deck, so changes one makes to its MIDI do not reach the next.
        deckMidi.clear();
        deckMidi.addEvents (midi, 0, -1, 0);
        deck->processBlock (own, deckMidi);
        deck->setBlockInput (nullptr);
        // The two deck channels repeat over a wider output: with four channels, 2 gets the left
        // again and 3 the right.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.addFrom (ch, 0, own, ch % own.getNumChannels(), 0, numSamples);
    }
}

//==============================================================================
void TurntableManager::saveState (juce::ValueTree tree)
{
    // Only the decks write here; the crossfader's mappings go with the MIDI map instead.
    auto state = tree.getOrCreateChildWithName ("turntableManager", nullptr);
    for (auto* deck : decks)
        deck->saveExtraState (state);
}

void TurntableManager::loadState (juce::ValueTree tree)
{
    // A tree without this child gains an empty one, so the decks are always handed a valid node.
    auto state = tree.getOrCreateChildWithName ("turntableManager", nullptr);
    for (auto* deck : decks)
        deck->loadExtraState (state);
}

void TurntableManager::saveMidiMap (juce::ValueTree tree)
{
    auto map = tree.getOrCreateChildWithName ("ttManager", nullptr);
    crossfadeCurve->saveMappingState (map);
    crossfadeOffset->saveMappingState (map);
    crossfade->saveMappingState (map);
    // Each cut button's mappings in its own child of the node, where a load reads them.
    for (auto& button : cutButtons)
        button->keepMappingsIn (map);
    for (auto* deck : decks)
        deck->saveMidiMap (map);
}

void TurntableManager::loadMidiMap (juce::ValueTree tree)
{
    // Has to be the node name saveMidiMap writes, or the mappings would not be found.
    auto map = tree.getOrCreateChildWithName ("ttManager", nullptr);
    crossfade->loadMappingState (map);
    for (auto& button : cutButtons)
        button->restoreMappings (map);
    for (auto* deck : decks)
        deck->loadMidiMap (map);
    crossfadeCurve->loadMappingState (map);
    crossfadeOffset->loadMappingState (map);
    // Set last, so that nothing loaded above decides where the fader stands.
    crossfade->setRealValue (0.5f);
}
