/*
 * Turns a breakpoint curve into a control signal, block by block, for whichever state is handed
 * in. Tempo, length and mode are condensed once per block into a timing record, which gives a
 * phase in 0..1; the curve is read at that phase and optionally stretched to -1..1. Looping
 * derives the phase from a sample counter or the host position, while a one-shot moves through
 * idle, running and finished, driven by the input level. Progress lives in the state, whereas
 * curve and parameters are shared by all states.
 */
#include "parameters/CurveMod.h"

#include "parameters/ModulatorSupport.h"
#include "parameters/ProgramLook.h"

namespace
{
// A dot followed by a right-pointing arrow: one pass.
juce::Path makeOneShotIcon()
{
    juce::Path p;
    // The dot is centred on (4, 8), so it lines up with the arrow shaft at y 8.
    p.addEllipse (0.0f, 4.0f, 8.0f, 8.0f);
    p.startNewSubPath (11.0f, 8.0f);
    p.lineTo (18.0f, 8.0f);
    p.startNewSubPath (14.0f, 4.0f);
    p.lineTo (19.0f, 8.0f);
    p.startNewSubPath (14.0f, 12.0f);
    p.lineTo (19.0f, 8.0f);
    return p;
}
} // namespace

CurveMod::CurveMod()
{
    kind = AutoMod::curve;

    ModulatorSupport::configureMeasureLength (length);

    auto loopStore = loopModeParam.getValueObject();
    loopStore->setOffIcon (makeOneShotIcon());
    if (auto* sheet = ProgramLook::findDefault())
        loopStore->setOnIcon (sheet->getIconPath (ProgramLook::loopIconIndex));
    loopStore->setColour (juce::Colour (loopModeColour), true);

    ModulatorSupport::listenOnMessageThread (*this, { &length, &loopModeParam, &syncParam, &rangeParam, &curve });

    ownState = ModulatorSupport::makeOwnState (*this);
}

CurveMod::~CurveMod()
{
    // Existing weak references turn null first, before the rest of the object is taken apart.
    masterReference.clear();
    removeState (ownState.get());
}

//==============================================================================
CurveMod::Timing CurveMod::getTiming (const ModState* state) const noexcept
{
    Timing t;
    const auto* shared = sharedData.get();
    const auto rate = state != nullptr && state->sampleRate > 0.0 ? state->sampleRate : 44100.0;
    // The floor of 1/64 measure keeps the divisions by measures below away from zero when the
    // length parameter is at 0.
    t.measures = juce::jmax ((double) minMeasures, (double) length.getRealValue());
    // For example 1 measure of 4 beats at 120 bpm lasts 1 * 4 * 60000 / 120 = 2000 ms.
    t.lengthMs = t.measures * ModulatorSupport::beatsPerBar (shared) * 60000.0 / ModulatorSupport::bpm (shared);
    t.msPerSample = 1000.0 / rate;
    t.sync = syncParam.getValue() == 1.0f;
    t.loop = loopModeParam.getValue() > 0.5f;
    t.bipolar = rangeParam.getValue() > 0.5f;
    t.pass = state != nullptr && state->sampleRate > 0.0 ? ModulatorSupport::cycleSamples (shared, state->sampleRate, t.measures) : 0.0;
    // A measure counts as four quarter notes here: at quarter note 5 with a length of 0.5, 1.25
    // mod 0.5 is 0.25, giving phase 0.5.
    t.syncedPhase = t.sync ? std::fmod (ModulatorSupport::quarterNotes (shared) * 0.25, t.measures) / t.measures : 0.0;
    return t;
}

float CurveMod::phaseWith (const Timing& t, const ModState& state) const noexcept
{
    if (t.sync)
        return (float) juce::jlimit (0.0, 1.0, t.syncedPhase);

    if (t.loop)
    {
        // The pass is 0 when the state has no sample rate yet; dividing by it would give a NaN
        // phase.
        if (t.pass <= 0.0)
            return 0.0f;
        return (float) juce::jlimit (0.0, 1.0, std::fmod ((double) state.sampleClock, t.pass) / t.pass);
    }

    if (t.lengthMs <= 0.0)
        return 0.0f;
    return (float) juce::jlimit (0.0, 1.0, (double) state.stageTime / t.lengthMs);
}

float CurveMod::getPhase (const ModState* state) const noexcept
{
    return state != nullptr ? phaseWith (getTiming (state), *state) : 0.0f;
}

float CurveMod::getCurrentPhase() const
{
    // Once blocks run, the audio thread owns the state's clock: read what it published.
    const auto& shown = getDisplaySnapshot();
    // The acquire load keeps the phase read below from moving ahead of this check.
    if (shown.valid.load (std::memory_order_acquire))
        return (float) shown.phase.load (std::memory_order_relaxed);
    const auto current = getCurrentState();
    return getPhase (current.get());
}

//==============================================================================
void CurveMod::retrigger (bool)
{
    // Restarts even in the middle of a pass and needs no input level. A looping curve ignores it,
    // since its phase does not come from stageTime.
    const auto current = getCurrentState();
    if (current == nullptr || loopModeParam.getValue() > 0.5f)
        return;

    current->stageTime = 0.0f;
    current->gate = true;
    current->stage = running;
}

void CurveMod::process (ModState* state)
{
    if (state == nullptr || ! isEnabled() || getType() == none)
        return;

    lastInputLevel.store (state->inputLevel, std::memory_order_relaxed);
    const auto t = getTiming (state);
    const auto n = juce::jmax (0, state->numSamples);
    const auto threshold = triggerLevel.load (std::memory_order_relaxed);

    if (t.loop)
    {
        state->ensureOutputLength (n);
        for (int i = 0; i < n; ++i)
        {
            // Passing false leaves the curve's remembered play position alone. With sync the phase
            // is fixed for the whole block, so the clock stands still.
            state->output[(size_t) i] = mapped (t, curve.getValueAt (phaseWith (t, *state), false));
            if (! t.sync)
                ++state->sampleClock;
        }
        // While looping, stageTime holds a phase in 0..1; in one-shot mode it holds milliseconds.
        state->stageTime = phaseWith (t, *state);
        pushDisplayValue (state);
        return;
    }

    if (state->stage == idle)
    {
        // A level equal to the threshold does not start a pass, and no output is written here
        // while waiting.
        if (state->inputLevel <= threshold)
        {
            pushDisplayValue (state);
            return;
        }

        state->stageTime = 0.0f;
        state->gate = true;
        state->stage = running;
        if (state->isDisplaySource)
            pushDisplayValue (state);
    }

    state->ensureOutputLength (n);

    if (state->stage == running)
    {
        for (int i = 0; i < n; ++i)
        {
            // At 1 ms per sample and a 10 ms length, samples 0 to 9 read 0 to 0.9 and sample 10
            // reaches the end. The cleared gate then stops the time, so the rest of the block
            // holds the end value.
            auto w = (double) state->stageTime / t.lengthMs;
            if (w >= 1.0)
            {
                w = 1.0;
                state->gate = false;
                state->stage = finished;
            }
            state->output[(size_t) i] = mapped (t, curve.getValueAt ((float) w, false));
            if (state->gate)
                state->stageTime += (float) t.msPerSample;
        }
        state->stageTime = (float) juce::jmin ((double) state->stageTime, t.lengthMs);
    }
    else if (state->stage == finished)
    {
        // A new pass needs the level to drop first, so a sustained level plays the curve once.
        // This block still outputs the end value; idle takes effect in the next one.
        if (state->inputLevel <= threshold)
        {
            state->stage = idle;
            state->gate = false;
        }
        const auto end = mapped (t, curve.getValueAt (1.0f, false));
        std::fill (state->output.begin(), state->output.begin() + n, end);
        state->stageTime = (float) t.lengthMs;
    }

    pushDisplayValue (state);
}

//==============================================================================
void CurveMod::saveState (juce::ValueTree tree)
{
    for (auto* p : { &length, &loopModeParam, &syncParam, &rangeParam })
        p->saveState (tree);
    tree.setProperty ("triggerLevel", (double) triggerLevel.load(), nullptr);

    // The curve gets its own child tree because its saveState removes all children of the tree it
    // is given.
    juce::ValueTree curveTree ("curve");
    curve.saveState (curveTree);
    tree.appendChild (curveTree, nullptr);
}

void CurveMod::loadState (juce::ValueTree tree)
{
    AutoMod::loadState (tree);
    for (auto* p : { &length, &loopModeParam, &syncParam, &rangeParam })
        p->loadState (tree);
    triggerLevel.store ((float) (double) tree.getProperty ("triggerLevel", (double) triggerLevel.load()));

    // Without a saved curve the present points stay as they are.
    if (auto curveTree = tree.getChildWithName ("curve"); curveTree.isValid())
        curve.loadState (curveTree);
}
