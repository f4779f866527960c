/*
 * Runs a one-deck scratch instrument: a combo picks a player, a cue, a scratch curve and a fade
 * sequence, and pressing it starts a run that drives the platter rate and gates the output.
 * Callbacks write the selection into shared values and post a run start, which the next audio
 * block takes up and counts through sample by sample. Change messages and moves of the shared
 * focus belong to the message thread, so other threads leave them as bits and an index for the
 * poll. Saving and loading put the combos, curves, sequences and players into a tree that partly
 * shares its children with the buttons.
 */
#include "core/instrument/TamberloProcessor.h"

#include "core/processor/EditorRegistry.h"
#include "core/shared/MySharedData.h"
#include "core/shared/Notices.h"
#include "parameters/ProgramLook.h"
#include "parameters/HostParameter.h"

#include <cmath>
#include <limits>

namespace
{
// Ramp times for the platter rate and the gate gain; prepare turns them into whole steps. At 44100
// Hz the rate ramp is floor (44100 * 0.057) = 2513 samples long and the gate ramp about 882.
constexpr double scratchRampSeconds = 0.057;
constexpr double gateRampSeconds = 0.02;
// A saved point count up to this is accepted as it stands; above it, the points really present
// decide.
constexpr int maxCurvePoints = 1024;
constexpr float maxWindowLength = 4.0f;
const juce::String curvePointPrefix ("pt"); // a curve names its points "pt0", "pt1", ...

// A saved index as an int; anything that is not a finite number takes the fallback.
int readIndex (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    const auto value = tree.getProperty (key, fallback);
    // Limiting in 64 bits before the cast keeps a huge saved number at the end of the int range
    // instead of letting it wrap to some other index.
    if (value.isInt() || value.isInt64() || value.isBool())
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), (juce::int64) value);
    if (value.isDouble())
    {
        // A double outside the int range has no defined conversion, so it is limited first. The
        // cast then cuts the fraction off: 2.9 reads as 2.
        const auto d = (double) value;
        return std::isfinite (d) ? (int) juce::jlimit (-1.0e9, 1.0e9, d) : fallback;
    }
    // Properties that were read from XML arrive as text, so "7" has to work as well as 7.
    if (value.isString())
        return value.toString().trim().getIntValue();
    return fallback;
}

// A value of a million or more, either sign, is replaced by the fallback rather than limited, like
// NaN and infinity. The test is made on the double, before narrowing to float could change it.
float readFiniteFloat (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    const auto value = (double) tree.getProperty (key, (double) fallback);
    return std::isfinite (value) && std::abs (value) < 1.0e6 ? (float) value : fallback;
}

bool isCurvePoint (const juce::ValueTree& child)
{
    return child.getType().toString().startsWith (curvePointPrefix);
}

// Only the points count: the child may also hold a button's saved state, whose children are not.
int countCurvePoints (const juce::ValueTree& curve)
{
    int count = 0;
    for (const auto& child : curve)
        count += isCurvePoint (child) ? 1 : 0;
    return count;
}

// Keeps a damaged curve from asking for millions of points or an endless window.
void sanitiseCurveState (juce::ValueTree curve)
{
    if (curve.hasProperty ("numPts"))
    {
        // With 3 points present, a claimed count of 5000 becomes 3, while 500 stays because it is
        // under the cap. A curve that really holds 2000 points may claim 2000.
        const auto count = readIndex (curve, "numPts", 0);
        const auto present = countCurvePoints (curve);
        if (count > juce::jmax (present, maxCurvePoints))
            curve.setProperty ("numPts", present, nullptr);
    }

    if (curve.hasProperty ("windowLength"))
    {
        // NaN would pass through jlimit unchanged, since every comparison with it is false, so a
        // length that is not finite is removed instead of limited.
        const auto length = (double) curve.getProperty ("windowLength");
        if (! std::isfinite (length))
            curve.removeProperty ("windowLength", nullptr);
        else
            curve.setProperty ("windowLength", juce::jlimit (0.0, (double) maxWindowLength, length), nullptr);
    }
}


// Counts from 0 and adds no space: index 1 gives "Sampler1", the child of the second player,
// whereas the button named "Sampler 1" is the first one.
juce::String indexed (const char* prefix, int index)
{
    return juce::String (prefix) + juce::String (index);
}

// "Sampler" + i, "Scratch" + i and "Combo" + i are also the saved names of the buttons "Sampler i",
// "Scratch i" and "Combo i" (the base saves those first), so such a child holds a button's state
// beside the item's.

// A player writes only children into its child (its session and its asset): the properties
// there are the button's, which the player would otherwise take for its preset's meta. Only
// "state" is the player's own: its session in the older form that presets may carry.
juce::ValueTree playerPartOf (const juce::ValueTree& shared)
{
    // The children are copied because a tree node has one parent at a time: appending the
    // originals would take them out of the shared tree.
    juce::ValueTree part (shared.getType());
    for (const auto& child : shared)
        part.appendChild (child.createCopy(), nullptr);
    if (shared.hasProperty ("state"))
        part.setProperty ("state", shared.getProperty ("state"), nullptr);
    return part;
}

// A curve's save clears every child of the tree it is given: it saves into a tree of its own,
// which is copied over the shared child key by key, keeping the button's children.
void saveCurveInto (const Curve& curve, juce::ValueTree shared)
{
    juce::ValueTree own (shared.getType());
    curve.saveState (own);

    // Keys are overwritten one by one and the others left alone, so the properties of a button in
    // the same child survive.
    for (int i = 0; i < own.getNumProperties(); ++i)
        shared.setProperty (own.getPropertyName (i), own.getProperty (own.getPropertyName (i)), nullptr);

    // The old points go first, or a curve that shrank from 5 points to 3 would keep a stale "pt3"
    // and "pt4". Walking backwards keeps the indices still to be visited valid while children are
    // removed.
    for (int i = shared.getNumChildren(); --i >= 0;)
        if (isCurvePoint (shared.getChild (i)))
            shared.removeChild (i, nullptr);
    for (const auto& point : own)
        shared.appendChild (point.createCopy(), nullptr);
}

// Equal within the smallest normal float, or within epsilon of the larger magnitude.
bool nearlyEqual (float a, float b) noexcept
{
    // The tolerance grows with the values: around 1.0 it is about 1.2e-7, around 1000 about
    // 1.2e-4. The audio loop uses this to tell a new ramp target from rounding noise.
    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
        || difference <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}

bool onMessageThread()
{
    // Also false while no message manager exists, in which case the callers queue their work for
    // the poll instead of doing it at once.
    return juce::MessageManager::existsAndIsCurrentThread();
}

juce::Path makeRecordIcon()
{
    // Drawn in a 20 by 20 box. Each arc starts at its own top, y = 10 - 7 = 3 and 10 - 4 = 6;
    // without the new sub-paths a line would join it to the shape before it.
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    p.startNewSubPath (10.0f, 3.0f);
    p.addCentredArc (10.0f, 10.0f, 7.0f, 7.0f, 0.0f, 0.0f, 1.2f);
    p.startNewSubPath (10.0f, 6.0f);
    p.addCentredArc (10.0f, 10.0f, 4.0f, 4.0f, 0.0f, 0.0f, 1.2f);
    p.addEllipse (9.0f, 9.0f, 2.0f, 2.0f);
    return p;
}

juce::Path makeFadeIcon()
{
    juce::Path p;
    // Bars at x = 0, 5, 10 and 15 start at y = x and end at y = 20, so their heights fall: 20, 15,
    // 10, 5.
    for (int bar = 0; bar < 4; ++bar)
    {
        const auto x = (float) bar * 5.0f;
        p.startNewSubPath (x, x);
        p.lineTo (x, 20.0f);
    }
    return p;
}
} // namespace

void makeParamToggle (MidiParam& param, bool held)
{
    param.setButtonMode (held ? 2 : 1);
    param.setRanges (0.0f, 1.0f);
    param.setBeatQuantisation (6);
}

//==============================================================================
void TamberloProcessor::ComboSlot::setTargets (int samplerIndex, int cueNumber, int scratchNumber, int fadeNumber) noexcept
{
    // The sampler has a clamp of its own because selectCombo takes a negative sampler to mean that
    // the focused player stays; the other three are plain slot indices.
    sampler = clampSampler (samplerIndex);
    cue = clampIndex (cueNumber);
    scratch = clampIndex (scratchNumber);
    fade = clampIndex (fadeNumber);
}

//==============================================================================
TamberloProcessor::TamberloProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Tamberlo Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;

    // The deck exists before the players, so each can follow it from the start.
    turntableManager = std::make_unique<TurntableManager>();
    turntableManager->createTurntables (1);

    juce::Array<SamplePlayer*> players;
    for (int i = 0; i < numPlayers; ++i)
    {
        auto* player = samplePlayers.add (new SamplePlayer());
        player->setIndex (i);
        player->setLinkedTurntable (turntableManager->getTurntable (0));
        // Player changes arrive in changeListenerCallback, which clears the surplus cues again.
        player->addChangeListener (this);
        players.add (player);
        keepInstrumentCues (*player);
    }

    focusedPlayer = numPlayers - 1;
    turntableManager->addSamplePlayers (players);
    spreadUnsetCues();
    isInstrument = true;

    // Building needs the deck, whose values three parameters are linked to, and the default keys
    // need the finished buttons. The callbacks come last, so none of this setup runs them.
    buildParameters();
    registerParameters();
    getTurntable()->setSamplePlayers (players);
    assignDefaultKeys();
    attachCallbacks();

    // The poll reaches into the players, curves and parameters, so it starts once all of them
    // exist.
    startPolling();
}

TamberloProcessor::~TamberloProcessor()
{
    // First of all, because a poll during the teardown would still send messages through the
    // curves, sequences and parameters.
    stopPolling();

    // Nothing may reach this object through the registry or the loader once members go.
    shutDownProcessor();

    // The callbacks capture this object. Cleared here, they cannot run when a value changes while
    // the members are being destroyed.
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->onChange = nullptr;

    for (auto* player : samplePlayers)
        player->removeChangeListener (this);
    // The players go here, in the destructor's body, while the deck they are linked to still
    // exists, whatever the order of the members.
    while (! samplePlayers.isEmpty())
        samplePlayers.removeLast();
}

void TamberloProcessor::buildParameters()
{
    auto* deck = getTurntable();

    // This parameter, the friction and the power are linked to parameters the deck owns, so the
    // deck has to exist before this method runs.
    scratchParam = std::make_unique<MidiParam> ("Scratch", deck->getParamIfExists (Turntable::freqTargetIndex));
    scratchParam->setMeta (true);
    addParam (scratchParam.get());

    gainParam.setUnits ("dB");
    // gateGainFor converts the two ends of this range: the top, 0 dB, for an open gate and the
    // bottom, -80 dB, for a closed one. The skew puts -6 dB in the middle and leaves the ends
    // where they are.
    gainParam.setRange (-80.0f, 0.0f);
    gainParam.setSkewForCentre (-6.0f);
    gainParam.setDefault (0.0f, false);
    gainParam.setRealValue (0.0f);
    gainParam.setMeta (true);
    addParam (&gainParam);

    const juce::Colour blue (0xff0000ff);
    auto colour = blue.withLightness (0.8f).withRotatedHue (-0.2f).withMultipliedBrightness (1.2f);
    for (int i = 0; i < numCombos; ++i)
    {
        auto* button = comboButtons.add (new MidiParam ("Combo " + juce::String (i + 1), juce::NormalisableRange<float> (0.0f, 1.0f)));
        makeParamToggle (*button, true);
        button->getValueObject()->setColour (colour, false);
        colour = colour.withRotatedHue (0.04f);
        addParam (button);
    }

    comboStrengthParam.setUnits ("meas");
    // In bars: 0.25 lets a curve value of 1 move the position by a quarter of a bar.
    // onLengthChanged limits the strength it derives to the same 0.1 to 1.0, so the two places
    // change together.
    comboStrengthParam.setRange (0.1f, 1.0f);
    comboStrengthParam.setSkewForCentre (0.25f);
    comboStrengthParam.setDefault (0.25f, false);
    comboStrengthParam.setRealValue (0.25f);
    comboStrengthParam.setMeta (true);
    comboStrengthParam.persistenceMode = 2;
    addParam (&comboStrengthParam);

    using Range = juce::NormalisableRange<float>;
    auto& length = scratchLengthParam;
    // The free range and the beat range are set up in turn, and the skew and the default are given
    // again after each switch. It ends with quantisation 0 and both centre and default at 0.5
    // bars.
    length.setQuantisedRange (ParameterValueObject::freeMode, Range (0.0625f, 4.0f), 0, 0);
    length.setSkewForCentre (0.5f);
    length.setDefault (0.5f, false);
    length.setQuantisedRange (ParameterValueObject::beatMode, Range (0.0625f, 4.0f), 0, 0);
    length.setBeatQuantisation (3);
    length.setRanges (0.25f, 4.0f);
    length.setSkewForCentre (0.5f);
    length.setDefault (0.5f, false);
    length.setBeatQuantisation (0);
    length.setSkewForCentre (0.5f);
    length.setDefault (0.5f, false);
    length.setRealValue (0.5f);
    length.setMeta (true);
    length.persistenceMode = 2;
    addParam (&length);

    for (auto* adjust : { &strengthAdjustParam, &lengthAdjustParam })
    {
        // Percentages on top of the stored values: 100 changes nothing, 50 halves and 200 doubles.
        // getScratchLength and getEffectiveComboStrength apply them, so neither a curve's window
        // nor a combo's strength is rewritten.
        adjust->setUnits ("%");
        adjust->setRange (50.0f, 200.0f);
        adjust->setDefault (100.0f, false);
        adjust->setRealValue (100.0f);
        adjust->setMeta (true);
        adjust->persistenceMode = 2;
        addParam (adjust);
    }

    for (int i = 0; i < numPlayers; ++i)
    {
        auto* button = samplerButtons.add (new MidiParam ("Sampler " + juce::String (i + 1), Range (0.0f, 1.0f)));
        makeParamToggle (*button, true);
        button->getValueObject()->setColour (juce::Colour (0xffadff2f), false);
        addParam (button);

        // The curves and sequences are made per player but used per scratch. numPlayers and
        // numScratches have to stay equal: attachCallbacks walks the cue and scratch buttons by
        // the first, sendNotices the curves and sequences by the second, both without a null
        // check.
        scratchCurves.add (new Curve())->resetFlat (scratchParam->getNormalisedValue());
        fadeSequences.add (new BeatSequence());
    }

    colour = blue.withLightness (0.8f);
    for (int i = 0; i < numScratches; ++i)
    {
        auto* button = cueButtons.add (new MidiParam ("Cue " + juce::String (i + 1), Range (0.0f, 1.0f)));
        makeParamToggle (*button, true);
        button->getValueObject()->setColour (colour, false);
        colour = colour.withRotatedHue (0.03f);
        addParam (button);
    }

    const auto record = makeRecordIcon();
    colour = colour.withRotatedHue (0.1f);
    for (int i = 0; i < numScratches; ++i)
    {
        auto* button = scratchButtons.add (new MidiParam ("Scratch " + juce::String (i + 1), Range (0.0f, 1.0f)));
        makeParamToggle (*button, true);
        button->getValueObject()->setColour (colour, false);
        button->getValueObject()->setOffIcon (record);
        // A path is transformed in place, so the turned icon needs a copy. Turning about the
        // centre (10, 10) moves the arcs by 0.33 radians while the disc stays where it is.
        auto rotated = record;
        rotated.applyTransform (juce::AffineTransform::rotation (0.33f, 10.0f, 10.0f));
        button->getValueObject()->setOnIcon (rotated);
        colour = colour.withRotatedHue (0.03f);
        addParam (button);
    }

    const auto bars = makeFadeIcon();
    colour = colour.withRotatedHue (0.1f);
    for (int i = 0; i < numScratches; ++i)
    {
        auto* button = fadeButtons.add (new MidiParam ("Fade " + juce::String (i + 1), Range (0.0f, 1.0f)));
        makeParamToggle (*button, true);
        button->getValueObject()->setColour (colour, false);
        button->getValueObject()->setOffIcon (bars);
        button->getValueObject()->setOnIcon (bars);
        colour = colour.withRotatedHue (0.03f);
        addParam (button);
    }

    frictionParam = std::make_unique<MidiParam> (juce::String(), &deck->getFrictionParam());
    frictionParam->setName ("Turntable Friction", true);
    addParam (frictionParam.get());

    // Named at construction: the source's identifier "intPlugEnabled" would share a session
    // child with the instrument's own switch, and its persistence would keep it out of sessions.
    powerParam = std::make_unique<MidiParam> ("Turntable Power", &deck->getEnabledParam());
    powerParam->setName ("Turntable Power", true);
    powerParam->persistenceMode = 0;
    powerParam->getValueObject()->setColour (juce::Colour (0xff4682b4), false);
    addParam (powerParam.get());
}

void TamberloProcessor::assignDefaultKeys()
{
    const auto give = [] (MidiParam* param, juce::juce_wchar character)
    {
        // Key code 0 means that no key is mapped; a mapping that exists already is kept.
        if (param != nullptr && param->getMappedKey().getKeyCode() == 0)
            param->setMappedKey (juce::KeyPress (character, juce::ModifierKeys(), character));
    };

    // The character at position i goes to button i, so each string needs at least as many
    // characters as its loop has turns.
    const juce::String comboKeys ("1234567890"), samplerKeys ("qwert"), cueKeys ("asdfg"), scratchKeys ("zxcvb");
    for (int i = 0; i < numCombos; ++i)
        give (comboButtons[i], comboKeys[i]);
    for (int i = 0; i < numPlayers; ++i)
    {
        give (samplerButtons[i], samplerKeys[i]);
        give (cueButtons[i], cueKeys[i]);
        give (scratchButtons[i], scratchKeys[i]);
    }
}

void TamberloProcessor::attachCallbacks()
{
    // Attached last: the values set while building must not run them. A host restore sets
    // saved values only: it starts no run and moves no linked value.
    const auto unlessRestoring = [this] (std::function<void()> action)
    {
        // The test is made when the callback runs, not when it is attached, so the same callback
        // is silent during a restore and works again afterwards.
        return [this, action = std::move (action)]
        {
            if (! isRestoringHostValues())
                action();
        };
    };

    for (int i = 0; i < numCombos; ++i)
        comboButtons[i]->onChange = unlessRestoring ([this, i]
                                                     { onComboButton (i); });

    for (int i = 0; i < numPlayers; ++i)
    {
        samplerButtons[i]->onChange = unlessRestoring ([this, i]
                                                       { onSamplerButton (i); });
        cueButtons[i]->onChange = unlessRestoring ([this, i]
                                                   { onCueButton (i); });
        scratchButtons[i]->onChange = unlessRestoring ([this, i]
                                                       { onScratchButton (i); });
    }

    comboStrengthParam.onChange = unlessRestoring ([this]
                                                   { onStrengthChanged(); });
    scratchLengthParam.onChange = unlessRestoring ([this]
                                                   { onLengthChanged(); });
    // These two are left unwrapped and run during a host restore as well: they start no run and
    // set no parameter, and the scales of the curve and the sequences have to follow the restored
    // percentage.
    strengthAdjustParam.onChange = [this] { notify (noticeFirstCurve << getScratchIndex()); };
    lengthAdjustParam.onChange = [this] { applyLengthAdjust(); };
}

//==============================================================================
bool TamberloProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // Inputs and outputs are checked separately, so two inputs with four outputs are accepted, and
    // so are three channels on either side.
    const auto in = layout.getMainInputChannelSet().size();
    const auto out = layout.getMainOutputChannelSet().size();
    return in >= 2 && in <= 4 && out >= 2 && out <= 4;
}

const juce::String TamberloProcessor::getInputChannelName (int channelIndex) const
{
    static const char* const names[] = { "Vinyl L", "Vinyl R", "REC L", "REC R" };
    return juce::isPositiveAndBelow (channelIndex, 4) ? names[channelIndex] : "none";
}

void TamberloProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr || newPlayHead == getPlayHead())
        return;

    InternalPlugin::setPlayHead (newPlayHead);
    // The deck and the players work inside this instrument, so the play head is handed on to them
    // here.
    turntableManager->setPlayHead (newPlayHead);
    for (auto* player : samplePlayers)
        player->setPlayHead (newPlayHead);
}

void TamberloProcessor::focusChanged()
{
    auto* focused = sharedData->getFocusedProcessor();
    const auto index = samplePlayers.indexOf (dynamic_cast<SamplePlayer*> (focused));
    // A copy of the shared focus for focusPlayer, which may not ask the registry from another
    // thread. It becomes -1 when something other than one of these players has the focus, while
    // focusedPlayer keeps the last player.
    sharedFocusPlayer = index;

    if (index >= 0 && index != focusedPlayer.load())
    {
        focusedPlayer = index;
        notify (noticeProcessor);
    }
}

juce::Component* TamberloProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

juce::AudioProcessorEditor* TamberloProcessor::createEditor()
{
    if (auto* style = ProgramLook::findDefault())
        style->setSeedColour (juce::Colour (0xff4682b4).withBrightness (0.07f), 1.0f);
    EditorRegistry::FrameSteps steps;
    steps.showMetronome = true;
    return EditorRegistry::frame (*this, createPanel(), steps);
}

juce::Component* TamberloProcessor::createDebugPanel()
{
    sharedData->showDebug = true;
    return nullptr;
}

void TamberloProcessor::loadAudioFile (const juce::String& path)
{
    // Takes the first player without audio and never replaces a loaded clip. Moving the shared
    // focus there leads to focusChanged, so the next run plays the new clip. When all players are
    // full the path is dropped and a message shown.
    for (auto* player : samplePlayers)
    {
        if (! player->hasAudio())
        {
            player->loadAudioFile (path);
            sharedData->setFocusedProcessor (player);
            return;
        }
    }

    showDisplayWindow ("No Empty Players");
}

void TamberloProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Whatever changed in the player, its cues beyond the instrument's own are cleared again. The
    // base class gets the message in either case.
    if (auto* player = dynamic_cast<SamplePlayer*> (source); player != nullptr && samplePlayers.contains (player))
        keepInstrumentCues (*player);

    InternalPlugin::changeListenerCallback (source);
}

//==============================================================================
void TamberloProcessor::saveExtraState (juce::ValueTree tree)
{
    tree.getOrCreateChildWithName ("scratchTrack", nullptr);

    // An administrator saving a preset files the players' clips under the preset's pack.
    const bool administrator = sharedData->isDeveloperAccount();
    const auto pack = getMetaTree().getProperty ("pack", "User").toString();
    for (int i = 0; i < samplePlayers.size(); ++i)
    {
        auto* player = samplePlayers[i];
        auto child = tree.getOrCreateChildWithName (indexed ("Sampler", i), nullptr);
        if (administrator)
        {
            // Done before saveState so that the player's child carries the new pack. Only clips
            // still under "User", or without a pack, are moved: saving a preset of pack "A" turns
            // "User" into "A" but leaves a clip of pack "B" alone.
            auto meta = player->getMetaTree();
            if (meta.getProperty ("pack", "User").toString() == "User" && pack != "User")
                meta.setProperty ("pack", pack, nullptr);
        }
        player->saveState (child);
    }

    for (int i = 0; i < scratchCurves.size(); ++i)
        saveCurveInto (*scratchCurves[i], tree.getOrCreateChildWithName (indexed ("Scratch", i), nullptr));

    // The name "fadeSeq" is not shared with a button, so the notes go straight into the child,
    // without the detour the curves need.
    for (int i = 0; i < fadeSequences.size(); ++i)
        fadeSequences[i]->saveNotes (tree.getOrCreateChildWithName (indexed ("fadeSeq", i), nullptr));

    for (int i = 0; i < numCombos; ++i)
    {
        const auto& combo = combos[(size_t) i];
        auto child = tree.getOrCreateChildWithName (indexed ("Combo", i), nullptr);
        // loadExtraState reads these keys back by the same names; one renamed on one side only
        // would silently load its default.
        child.setProperty ("sampler", combo.sampler.load(), nullptr);
        child.setProperty ("cue", combo.cue.load(), nullptr);
        child.setProperty ("scratch", combo.scratch.load(), nullptr);
        child.setProperty ("fade", combo.fade.load(), nullptr);
        child.setProperty ("play_sample", combo.playSample.load(), nullptr);
        child.setProperty ("play_scratch", combo.playScratch.load(), nullptr);
        child.setProperty ("play_fade", combo.playFade.load(), nullptr);
        child.setProperty ("scratch_scale", (double) combo.scratchScale.load(), nullptr);
        child.setProperty ("muteOnEnd", combo.muteOnEnd.load(), nullptr);
        child.setProperty ("lock_ratio", combo.lockRatio.load(), nullptr);
    }

    turntableManager->saveState (tree);
}

void TamberloProcessor::loadExtraState (juce::ValueTree tree)
{
    tree.getOrCreateChildWithName ("scratchTrack", nullptr);

    for (int i = 0; i < samplePlayers.size(); ++i)
    {
        auto* player = samplePlayers[i];
        player->restoreState (playerPartOf (tree.getOrCreateChildWithName (indexed ("Sampler", i), nullptr)));
        // A loader thread that was told to stop leaves between two players. The curves, sequences
        // and combos then keep what they held before.
        if (juce::Thread::currentThreadShouldExit())
            return;

    }
    // A restored state may leave cues unset, so the gaps are filled once the players have taken
    // theirs.
    spreadUnsetCues();

    for (int i = 0; i < scratchCurves.size(); ++i)
    {
        auto child = tree.getOrCreateChildWithName (indexed ("Scratch", i), nullptr);
        // The tree is a handle, so the repair is made in the caller's tree and not in a copy.
        sanitiseCurveState (child);
        scratchCurves[i]->loadState (child);
    }

    for (int i = 0; i < fadeSequences.size(); ++i)
        fadeSequences[i]->loadNotes (tree.getOrCreateChildWithName (indexed ("fadeSeq", i), nullptr));

    for (int i = 0; i < numCombos; ++i)
    {
        auto& combo = combos[(size_t) i];
        const auto child = tree.getOrCreateChildWithName (indexed ("Combo", i), nullptr);
        // Without saved targets, combo i uses slot i modulo the number of scratches: with five of
        // them combo 7 falls back to player, cue, scratch and fade 2.
        const auto fallback = i % numScratches;
        // readIndex may return any int; setTargets brings each one into range before it is stored,
        // so later lookups need not do so.
        combo.setTargets (readIndex (child, "sampler", fallback), readIndex (child, "cue", fallback),
                          readIndex (child, "scratch", fallback), readIndex (child, "fade", fallback));
        combo.playSample = (bool) child.getProperty ("play_sample", true);
        combo.playScratch = (bool) child.getProperty ("play_scratch", true);
        combo.playFade = (bool) child.getProperty ("play_fade", true);
        combo.scratchScale = readFiniteFloat (child, "scratch_scale", 4.0f);
        combo.muteOnEnd = (bool) child.getProperty ("muteOnEnd", true);
        combo.lockRatio = (bool) child.getProperty ("lock_ratio", false);
    }

    // The host's restore has put its "Combo Strength", "Scratch Length" and "Turntable
    // Power" in place already: the load takes the selection of the combo and keeps them.
    const bool keepHostValues = loadKeepsHostValues();
    // Taken as a proportion before the ranges change, because the proportion is what has to
    // outlast the change.
    const auto hostLength = scratchLengthParam.getNormalisedValue();
    scratchLengthParam.setRanges (0.25f, 4.0f);
    if (keepHostValues)
    {
        // The narrower range gives the host's proportion another length. The host keeps the
        // proportion it restored: a length clamped into the range, and told to the host on its
        // way, would come back from the host over the restored value.
        if (const auto store = scratchLengthParam.getValueObject())
            store->setValue (scratchLengthParam.convertFrom0to1 (hostLength), false);
    }
    scratchLengthParam.setRange (0.25f, 4.0f);

    // Lowered for this one load when the host's power setting has to stand, and raised again at
    // once so that a later load of another kind is not affected.
    getTurntable()->switchOnWhenLoaded = ! keepHostValues;
    turntableManager->loadState (tree);
    getTurntable()->switchOnWhenLoaded = true;

    // Triggering stores the clamped strength back into the combo; what was loaded stays.
    auto& current = combos[(size_t) getCurrentCombo()];
    // A combo saved without a scale loads 4.0, which is above the parameter's top of 1.0.
    // Selecting it would leave the limited 1.0 in the slot, and the next save would write that.
    const auto loadedScale = current.scratchScale.load();
    selectCombo (getCurrentCombo(), ! keepHostValues);
    current.scratchScale = loadedScale;
}

void TamberloProcessor::keepInstrumentCues (SamplePlayer& player)
{
    // Only the first five cues are the instrument's; the others are cleared, from the start on,
    // so a saved state reads back as it was written.
    for (int cue = numScratches; cue < CueControl::numCues; ++cue)
        player.getCueControl().clearCue (cue);
}

// A negative position means unset. A cue already placed, even at 0, stays, so this can run again
// after each load.
void TamberloProcessor::spreadUnsetCues()
{
    // The instrument's five cues start spread over the clip: 0, 0.2, 0.4, 0.6, 0.8.
    for (auto* player : samplePlayers)
        for (int cue = 0; cue < numScratches; ++cue)
            if (player->getCueControl().getCue (cue) < 0.0f)
                player->setCue (cue, (float) cue * 0.2f);
}

void TamberloProcessor::saveSettings()
{
    // Into the tree before the base writes it to the file.
    turntableManager->saveMidiMap (settingsTree);
    for (auto* player : samplePlayers)
        player->saveMidiMap (settingsTree);

    InternalPlugin::saveSettings();
}

void TamberloProcessor::loadSettings()
{
    // The base fills the settings tree that the MIDI maps are read from, so it comes first, the
    // reverse of saveSettings.
    InternalPlugin::loadSettings();
    if (juce::Thread::currentThreadShouldExit())
        return;

    turntableManager->loadMidiMap (settingsTree);
    for (auto* player : samplePlayers)
    {
        player->setLinkedTurntable (getTurntable());
        player->loadMidiMap (settingsTree);
    }
}

//==============================================================================
void TamberloProcessor::onComboButton (int index)
{
    // Letting go arrives here too, with a value below the threshold, and is ignored: a run goes on
    // to its end after the button is released.
    if (comboButtons[index]->getValue() > 0.5f)
        pressCombo (index);
}

// Leaves the current combo and starts another one. The order matters: store the live selection,
// select the new combo, take its flags, then post the run.
void TamberloProcessor::pressCombo (int index)
{
    if (! juce::isPositiveAndBelow (index, numCombos))
        return;

    // Player, cue and scratch chosen since the last combo press belong to the combo being left.
    // With combo 0 current and cue 3 pressed by hand, pressing combo 1 first writes cue 3 into
    // combo 0.
    storeComboSelection (getCurrentCombo());
    triggerCombo (index);

    const auto& combo = combos[(size_t) index];
    // Before the sync, which reads playSample to decide whether the player is launched.
    setPlayFlags (combo.playSample, combo.playScratch, combo.playFade);
    syncPlayersToCombo();
}

// Restarts the run with another player. The flag for scratching stays as it was, so the sampler
// goes on with or without the curve, while fading is switched off.
void TamberloProcessor::onSamplerButton (int index)
{
    if (samplerButtons[index]->getValue() <= 0.5f)
        return;

    focusedPlayer = index;
    playSample = true;
    playFade = false;
    notify (noticeProcessor);
    syncPlayersToCombo();
}

void TamberloProcessor::onCueButton (int index)
{
    if (cueButtons[index]->getValue() <= 0.5f)
        return;

    // Like a sampler press this leaves playScratch alone; only the start position of the next run
    // moves.
    cueIndex = index;
    playSample = true;
    playFade = false;
    syncPlayersToCombo();
}

void TamberloProcessor::onScratchButton (int index)
{
    if (scratchButtons[index]->getValue() <= 0.5f)
        return;

    setScratchIndex (index);
    playSample = true;
    playScratch = true;
    playFade = false;
    syncPlayersToCombo();
}

void TamberloProcessor::onStrengthChanged()
{
    const auto value = comboStrengthParam.getRealValue();
    auto& combo = combos[(size_t) getCurrentCombo()];
    // The slot takes the strength at once, which is why storeComboSelection does not have to save
    // it.
    combo.scratchScale = value;

    // The ratio is strength divided by length: with 0.5 locked, a strength of 0.25 asks for 0.25 /
    // 0.5 = 0.5 bars. A ratio of 0 or less gives no length to ask for.
    const auto ratio = combo.lengthRatio.load();
    if (! applyingCombo && combo.lockRatio && ratio > 0.0f)
    {
        const auto length = juce::jlimit (0.0625f, 4.0f, value / ratio);
        // Setting the length can run onLengthChanged, which derives the strength in turn. The
        // tolerance stops the two from answering each other over rounding differences.
        if (std::abs (scratchLengthParam.getRealValue() - length) > 0.0001f)
            setParamFromAnyThread (scratchLengthParam, length, noticeLength);
    }

    notify (noticeFirstCurve << getScratchIndex());
}

void TamberloProcessor::onLengthChanged()
{
    const auto value = scratchLengthParam.getRealValue();
    auto& combo = combos[(size_t) getCurrentCombo()];

    // While a combo is being selected the length comes from the curve itself. Writing it back
    // would replace the stored window by the parameter's version of it, and the lock would
    // overwrite the combo's strength.
    if (! applyingCombo)
    {
        if (auto* curve = getCurrentCurve())
            curve->windowLength = value;

        if (combo.lockRatio)
        {
            const auto strength = juce::jlimit (0.1f, 1.0f, value * combo.lengthRatio.load());
            if (std::abs (comboStrengthParam.getRealValue() - strength) > 0.0001f)
                setParamFromAnyThread (comboStrengthParam, strength, noticeStrength);
        }
    }

    // Outside the test above: the scales have to follow during a combo selection too.
    applyLengthAdjust();
}

//==============================================================================
void TamberloProcessor::triggerCombo (int index)
{
    selectCombo (index, true);
}

// Makes a combo the live selection without starting a run. With setParameters false, as after a
// host restore, strength and length keep their values and only the indices and the focus change.
void TamberloProcessor::selectCombo (int index, bool setParameters)
{
    if (! juce::isPositiveAndBelow (index, numCombos))
        return;

    const auto& combo = combos[(size_t) index];
    // Raised before any parameter is set, so that the strength and length callbacks leave the
    // curve's window and the locked ratio alone.
    applyingCombo = true;
    // Has to come before the parameters: onStrengthChanged stores into the current combo, and with
    // the old index still in place the new strength would land in the combo being left.
    currentCombo = index;
    cueIndex = ComboSlot::clampIndex (combo.cue);
    scratchIndex = ComboSlot::clampIndex (combo.scratch);
    fadeIndex = ComboSlot::clampIndex (combo.fade);

    const auto sampler = ComboSlot::clampSampler (combo.sampler);
    if (sampler >= 0)
        focusPlayer (sampler);

    if (setParameters)
    {
        setParamFromAnyThread (comboStrengthParam, combo.scratchScale, noticeStrength);
        if (auto* curve = getCurrentCurve())
            setParamFromAnyThread (scratchLengthParam, curve->windowLength, noticeLength);
    }

    // Called even if no parameter changed, because the newly selected curve may still carry the
    // scale of an earlier adjustment.
    applyLengthAdjust();
    applyingCombo = false;
    notify (noticeProcessor);
}

void TamberloProcessor::focusPlayer (int index)
{
    auto* player = samplePlayers[index];
    if (player == nullptr)
        return;

    if (onMessageThread())
    {
        // Moving the shared focus calls focusChanged, which takes the player; a player that
        // holds the shared focus already leaves focusedPlayer as it is.
        if (sharedData->getFocusedProcessor() != player)
            sharedData->setFocusedProcessor (player);
        return;
    }

    // Elsewhere the registry is out of bounds: decide from the mirrored focus and let the
    // message thread move the shared focus afterwards.
    if (sharedFocusPlayer.load() != index)
    {
        // The run about to start needs the player now, so focusedPlayer changes at once; the
        // shared focus follows when poll takes the pending index.
        focusedPlayer = index;
        pendingFocus = index;
    }
}

void TamberloProcessor::storeComboSelection (int index)
{
    if (! juce::isPositiveAndBelow (index, numCombos))
        return;

    // Only the four targets are stored. The play flags, the mute and the lock of the slot stay as
    // they are.
    combos[(size_t) index].setTargets (getFocusedPlayerIndex(), getCueIndex(), getScratchIndex(), getFadeIndex());
    notify (noticeProcessor);
}

// Edits a slot, not the live selection, so it takes effect when the combo is selected. For the
// current combo, the next pressCombo stores the live selection over these targets.
void TamberloProcessor::setComboTargets (int comboIndex, int sampler, int cue, int scratch, int fade)
{
    if (! juce::isPositiveAndBelow (comboIndex, numCombos))
        return;

    combos[(size_t) comboIndex].setTargets (sampler, cue, scratch, fade);
    notify (noticeProcessor);
}

void TamberloProcessor::setScratchIndex (int index)
{
    index = ComboSlot::clampIndex (index);
    // Choosing the same scratch again keeps a fade that the combo set on its own: with scratch 1
    // and fade 3, pressing the button of scratch 1 leaves fade 3.
    if (index == getScratchIndex())
        return;

    scratchIndex = index;
    fadeIndex = index;
    applyLengthAdjust();
}

void TamberloProcessor::setPlayFlags (bool sample, bool scratch, bool fade)
{
    playSample = sample;
    playScratch = scratch;
    playFade = fade;
}

// Prepares a run on the calling thread and posts it to the audio thread. Nothing is started while
// the processor is busy.
void TamberloProcessor::syncPlayersToCombo()
{
    if (isBusy())
        return;

    // Read once, so that the launch and the flag for the audio thread agree even if another thread
    // changes playSample in between.
    const bool launchPlayer = playSample.load();
    if (launchPlayer)
    {
        const auto position = getScratchTargetPosition (0.0f);
        if (auto* player = getFocusedPlayer())
            player->launch ((int) position, 1.0f, false);

        // The audio loop takes its rate from the distance between neighbouring positions. Starting
        // from the launch position makes the first step a small one instead of a jump from where
        // the last run ended.
        runStartPosition = position;
        auto* curve = getCurrentCurve();
        runStartRate = curve != nullptr ? curve->getRateAt (0.0f) : 0.0f;
    }

    // Without a launch, the run counts from the beginning but the position and rate ramp carry on
    // from where they were.
    runStartMovesScratch = launchPlayer;
    // Stored last and with release order: the block that sees the flag through its acquiring
    // exchange also sees the position, rate and choice written above.
    runStartPending.store (true, std::memory_order_release);
    notify (noticeProcessor);
}

float TamberloProcessor::getScratchLength() const
{
    // In bars, with the percentage applied: a window of 0.5 at 200 % gives 1.0. Without a curve
    // the length is 0 and a run ends in the block that takes it up.
    auto* curve = getCurrentCurve();
    return curve != nullptr ? lengthAdjustParam.getRealValue() / 100.0f * curve->windowLength.load() : 0.0f;
}

float TamberloProcessor::getEffectiveComboStrength() const
{
    return strengthAdjustParam.getRealValue() / 100.0f * comboStrengthParam.getRealValue();
}

int TamberloProcessor::getRunLength() const
{
    // A window read back through the parameter's skew lands a hair below its round value;
    // truncating that would lose the last sample of every run.
    const auto product = (double) getScratchLength() * (double) sharedData->getSamplesPerBar();
    // With 96000 samples per bar, a half bar read back as 0.4999999 gives 47999.99, which would
    // truncate to 47999. The factor lifts it to 48000.47, which gives 48000.
    return (int) (product * (1.0 + 1.0e-5));
}

// Gathers what stays fixed during a block, so that the sample loop does not read the parameters
// and the player again for every sample and all samples of a block use the same values.
TamberloProcessor::RunContext TamberloProcessor::makeRunContext() const noexcept
{
    RunContext context;
    context.curve = getCurrentCurve();
    context.curveSpan = getScratchLength();
    // The travel in samples for a curve value of 1: strength 0.25 at 96000 samples per bar gives
    // 24000.
    context.excursion = getEffectiveComboStrength() * (float) sharedData->getSamplesPerBar();

    // A cue is a fraction of the clip: 0.4 in a clip of 100000 samples lies at 40000.
    if (auto* player = getFocusedPlayer())
        context.cueOffset = (float) player->getClipLength() * player->getCueControl().getCue (getCueIndex());
    return context;
}

float TamberloProcessor::targetPositionAt (float progress, const RunContext& context) noexcept
{
    // Progress runs from 0 to 1 over the adjusted length. With an excursion of 24000 and a cue at
    // 40000, a curve value of 0.5 gives 12000 + 40000 = 52000; without a curve the position rests
    // on the cue.
    const auto value = context.curve != nullptr ? context.curve->getValueAt (context.curveSpan * progress, true) : 0.0f;
    return context.excursion * value + context.cueOffset;
}

float TamberloProcessor::getScratchTargetPosition (float progress)
{
    return targetPositionAt (progress, makeRunContext());
}

// Carries the length percentage over to the sequences and the current curve. The other curves get
// theirs when they are selected, since selectCombo and a change in setScratchIndex both end up
// here.
void TamberloProcessor::applyLengthAdjust()
{
    const auto index = getScratchIndex();
    auto* curve = scratchCurves[index];
    if (curve == nullptr || fadeSequences[index] == nullptr)
        return;

    const auto scale = lengthAdjustParam.getRealValue() / 100.0f;
    juce::uint32 notices = 0;
    // All sequences are kept at one scale, but only those that change are announced. Each slot has
    // a bit of its own, the first one shifted by the index.
    for (int i = 0; i < fadeSequences.size(); ++i)
    {
        if (fadeSequences[i]->getTimeScale() != scale)
        {
            fadeSequences[i]->setTimeScale (scale);
            notices |= noticeFirstFade << i;
        }
    }

    // A curve without a window is left unscaled.
    curve->setXScale (curve->windowLength.load() > 0.0f ? scale : 1.0f);
    // The current curve and sequence are announced even at an unchanged scale, because the window
    // or the selection may have changed instead.
    notify (notices | (noticeFirstCurve << index) | (noticeFirstFade << index));
}

void TamberloProcessor::setParameterColours (juce::Colour colour)
{
    // The saturation is pulled halfway towards 0.5: 0.9 becomes 0.7 and 0.1 becomes 0.3, so
    // neither grey nor glaring input gives extreme buttons.
    auto c = colour.withRotatedHue (-0.05f).withBrightness (0.9f).withSaturation ((colour.getSaturation() - 0.5f) * 0.5f + 0.5f);
    for (int i = 0; i < numCombos; ++i)
    {
        comboButtons[i]->getValueObject()->setColour (c, false);
        if (i < numScratches)
        {
            scratchButtons[i]->getValueObject()->setColour (c, false);
            cueButtons[i]->getValueObject()->setColour (c, false);
            fadeButtons[i]->getValueObject()->setColour (c, false);
        }
        c = c.withRotatedHue (0.03f);
    }
}

int TamberloProcessor::getComboCounter() const noexcept
{
    // A run that was posted but not yet taken up already counts as started, so a caller does not
    // see the old counter, or -1, right after a press.
    return runStartPending.load() ? 0 : comboCounter.load();
}

//==============================================================================
void TamberloProcessor::setParamFromAnyThread (MidiParam& param, float realValue, juce::uint32 notice)
{
    if (onMessageThread())
    {
        param.setRealValue (realValue);
        return;
    }

    // The direct route takes a proportion, so the mirroring of an inverted parameter is done here:
    // 0.3 is stored as 0.7.
    const auto proportion = param.convertTo0to1 (realValue);
    param.setValueNormalised (param.isInverted() ? 1.0f - proportion : proportion, false);
    notify (notice);
}

void TamberloProcessor::notify (juce::uint32 notices)
{
    if (notices == 0)
        return;

    // Bits posted between two polls are merged, so ten changes of one curve lead to a single
    // message.
    if (onMessageThread())
        sendNotices (notices);
    else
        pendingNotices.fetch_or (notices);
}

void TamberloProcessor::sendNotices (juce::uint32 notices)
{
    if ((notices & noticeProcessor) != 0)
        sendChangeMessage();

    for (int i = 0; i < numScratches; ++i)
    {
        if ((notices & (noticeFirstCurve << i)) != 0)
            scratchCurves[i]->sendChangeMessage();
        if ((notices & (noticeFirstFade << i)) != 0)
            fadeSequences[i]->sendChangeMessage();
    }

    // Makes up for the announcement that setParamFromAnyThread left out. A parameter without a
    // face at the host still tells its own listeners.
    const auto tellHost = [] (MidiParam& param)
    {
        if (auto* face = param.getHostParameter())
            face->sendValueChangedMessageToListeners (param.valueToTellHost());
        param.sendChangeMessage();
    };
    if ((notices & noticeStrength) != 0)
        tellHost (comboStrengthParam);
    if ((notices & noticeLength) != 0)
        tellHost (scratchLengthParam);
}

void TamberloProcessor::poll()
{
    // The exchange takes the request and leaves -1, which means none. The array answers an index
    // of -1 with null, so that case needs no test. Focus moves before the notices go out, so
    // listeners find it in place.
    const auto focus = pendingFocus.exchange (-1);
    if (auto* player = samplePlayers[focus])
        if (sharedData->getFocusedProcessor() != player)
            sharedData->setFocusedProcessor (player);

    // Taking and clearing in one step loses nothing: a bit set just afterwards waits for the next
    // poll.
    if (const auto notices = pendingNotices.exchange (0); notices != 0)
        sendNotices (notices);
}

//==============================================================================
void TamberloProcessor::prepare (double sampleRate, int blockSize)
{
    // Keeps the work arrays from being empty when the host announces a block of 0.
    blockSize = juce::jmax (1, blockSize);
    sharedData->setHostSampleRate ((float) sampleRate);

    // Re-asserted for the master only; an instrument built another way stays what it is.
    if (isMasterProcessor())
        setAsMasterProcessor (true);

    turntableManager->prepareToPlay (sampleRate, blockSize);
    for (auto* player : samplePlayers)
        player->prepareToPlay (sampleRate, blockSize);

    scratchRates.ensureStorageAllocated (blockSize);
    gateGains.ensureStorageAllocated (blockSize);
    scratchRates.resize (blockSize);
    gateGains.resize (blockSize);
    // Unity from the start: a block without a run looks at the last gain to decide whether the
    // gate still has to return to 1.
    juce::FloatVectorOperations::fill (scratchRates.getRawDataPointer(), 1.0f, blockSize);
    juce::FloatVectorOperations::fill (gateGains.getRawDataPointer(), 1.0f, blockSize);

    scratchRateRamp.reset ((int) std::floor (sampleRate * scratchRampSeconds));
    gateGainRamp.reset ((int) std::floor (sampleRate * gateRampSeconds));

    // Room for the widest layout, so a block never reallocates the copy.
    const int channels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());
    inputBuffer.setSize (channels, blockSize, false, true, false);
    // Back to two channels for normal use; the last argument keeps the larger allocation made just
    // before.
    inputBuffer.setSize (2, blockSize, false, true, true);
    inputBuffer.clear();
    inputNode.prepare (sampleRate, blockSize);
    managerMidi.ensureSize (midiReserveBytes);
}

float TamberloProcessor::gateGainFor (bool open) const noexcept
{
    // Uses the ends of the gain range, not the parameter's current value.
    const auto db = gainParam.convertFrom0to1 (open ? 1.0f : 0.0f);
    // 0 dB gives 1 and -80 dB gives 10^-4 = 0.0001. Exact silence is reserved for a range that
    // reaches down to -100 dB.
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

void TamberloProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // The input is a control signal for the decks, kept and metered but not played.
    inputBuffer.setSize (numChannels, numSamples, false, false, true);
    if (buffer.hasBeenCleared())
        inputBuffer.clear();
    else
        for (int ch = 0; ch < numChannels; ++ch)
            inputBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);
    inputNode.process (inputBuffer);

    // The block serves as input and output at once. The input has been copied by now, so it can be
    // emptied for the players.
    buffer.clear();

    // Takes a posted start exactly once. Several presses before this block collapse into one run
    // with the newest values.
    if (runStartPending.exchange (false, std::memory_order_acquire))
    {
        if (runStartMovesScratch.load())
        {
            lastScratchPosition = runStartPosition.load();
            // Set without a ramp, so the run begins at the curve's own opening rate instead of
            // gliding there from the last one.
            scratchRateRamp.setCurrentAndTargetValue (runStartRate.load());
        }
        comboCounter = 0;
    }

    // Sized in prepare: a shorter block uses the front, as an array that shrank would
    // reallocate both ways.
    if (scratchRates.size() < numSamples)
        scratchRates.resize (numSamples);
    if (gateGains.size() < numSamples)
        gateGains.resize (numSamples);

    auto* rates = scratchRates.getRawDataPointer();
    auto* gains = gateGains.getRawDataPointer();
    auto* deck = getTurntable();
    int counter = comboCounter.load();

    // 0 or more means that a run is under way, -1 that there is none.
    if (counter >= 0)
    {
        juce::FloatVectorOperations::fill (gains, 1.0f, numSamples);

        // Read once per block, so a length changed during a run counts from the next block on.
        const int runLength = getRunLength();
        const bool scratching = playScratch.load();
        const bool fading = playFade.load();
        const auto context = makeRunContext();

        const auto index = getScratchIndex();
        auto* fadeSequence = fadeSequences[index];
        const auto timeScale = fadeSequence != nullptr ? fadeSequence->getTimeScale() : 0.0f;
        // Four beats to the bar, with the scale taken out again: a 0.5-bar window at 200 % gives
        // 1.0 * 4 / 2 = 2 beats, the same as at 100 %. A scale of 0 is replaced by 1 to avoid
        // dividing by it.
        const auto beatsPerProgress = getScratchLength() * 4.0f / (timeScale != 0.0f ? timeScale : 1.0f);
        const auto openGain = gateGainFor (true), closedGain = gateGainFor (false);

        for (int i = 0; i < numSamples; ++i)
        {
            // Counted up before use: the position for progress 0 was already taken when the run
            // was posted, so the first sample stands at 1 / runLength.
            ++counter;
            // The block in which a run ends is still filled: with a length of 1000 and blocks of
            // 512, the last 24 samples of the second block stay at progress 1, where the position
            // no longer moves.
            const auto progress = runLength > 0 ? juce::jlimit (0.0f, 1.0f, (float) counter / (float) runLength) : 1.0f;

            if (scratching)
            {
                const auto position = targetPositionAt (progress, context);
                // The distance moved in one sample is the playback rate: 1 is one clip sample per
                // output sample, a negative value runs backwards.
                const auto rate = position - lastScratchPosition;
                // A new target starts the ramp over, so one that has not really changed is skipped
                // and the ramp can reach its end.
                if (! nearlyEqual (rate, scratchRateRamp.getTargetValue()))
                    scratchRateRamp.setTargetValue (rate);
                rates[i] = scratchRateRamp.getNextValue();
                // Keeps the curve's position, not the smoothed one, so the lag of the ramp does
                // not add up in later rates.
                lastScratchPosition = position;
            }

            if (fading)
            {
                // A sequence an editor is changing right now keeps the gate where it was.
                if (fadeSequence != nullptr)
                {
                    const auto state = fadeSequence->gateStateAt ((double) (beatsPerProgress * progress));
                    // 1 is open and 0 closed; a negative answer leaves the last state in force.
                    if (state >= 0)
                        lastGateOpen = state == 1;
                }
                else
                {
                    lastGateOpen = false;
                }

                const auto gain = lastGateOpen ? openGain : closedGain;
                if (! nearlyEqual (gain, gateGainRamp.getTargetValue()))
                    gateGainRamp.setTargetValue (gain);
                gains[i] = gateGainRamp.getNextValue();
            }
        }

        if (counter >= runLength)
            counter = -1;
        // A start posted during this block is not overwritten here, since it waits in
        // runStartPending until the next one.
        comboCounter = counter;

        if (scratching && deck != nullptr)
        {
            scratchDelivered = true;
            deck->setScratchCurve (rates, numSamples);
        }
    }
    else if (numSamples > 0 && gains[numSamples - 1] != 1.0f)
    {
        // Back to unity by one ramp step per block.
        gateGainRamp.setTargetValue (1.0f);
        juce::FloatVectorOperations::fill (gains, gateGainRamp.getNextValue(), numSamples);
    }
    else
    {
        juce::FloatVectorOperations::fill (gains, 1.0f, numSamples);
    }

    // The counter is also -1 in idle blocks; the delivered flag limits the end steps to one block,
    // and to runs that did scratch.
    const bool scratchEnds = counter == -1 && scratchDelivered.load();
    if (scratchEnds)
    {
        scratchDelivered = false;
        // Queued before the manager works on this block, so the players meet the stop in the block
        // where the run ends.
        if (combos[(size_t) getCurrentCombo()].muteOnEnd)
            for (auto* player : samplePlayers)
                player->queueStop (-1);
    }

    // The manager gets a copy, which leaves the host's events as they came. The length of -1 takes
    // all of them, and the room was reserved in prepare.
    managerMidi.clear();
    managerMidi.addEvents (midi, 0, -1, 0);
    turntableManager->processBlock (buffer, inputBuffer, managerMidi);

    // The curve's last block scales the platter as every other did; from the next one on the
    // platter goes on at the curve's last rate.
    if (scratchEnds && deck != nullptr && numSamples > 0)
        deck->setPlatterSpeed (rates[numSamples - 1]);

    // Silence stays silence under the gate: the block keeps its mark.
    if (! buffer.hasBeenCleared())
        for (int ch = 0; ch < juce::jmin (2, numChannels); ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), gains, numSamples);
}
