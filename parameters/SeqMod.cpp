/*
 * Plays a looping table of cells as a modulation signal whose steps can be drawn or recorded. The
 * first cell of a step holds its set value; rendering fills the cells behind it with a curve
 * towards a chosen target. Edits run under the step lock and end by marking the table changed,
 * after which the block code copies the table into a snapshot under a try-lock and computes its
 * output from that copy. While a record target is armed and held, a block also writes the target's
 * movement into the step under the current phase.
 */
#include "parameters/SeqMod.h"

#include "parameters/ModulatorSupport.h"

namespace
{
void configureStepControl (MidiParam& param, float min, float max, const juce::String& units, bool wholeNumbers)
{
    param.setRange (min, max);
    param.setUnits (units);
    if (wholeNumbers)
        param.getValueObject()->setBeatQuantisation (6);
}

// Reads the table at proportion x, blending neighbours and wrapping round the ends: with 4 cells,
// x = 0.875 scales to 3.5 and gives the mean of cells 3 and 0. An exact hit uses that cell alone.
float interpolate (const float* table, int numCells, double x) noexcept
{
    if (numCells <= 0)
        return 0.0f;
    const auto scaled = numCells * x;
    const auto below = (int) std::floor (scaled);
    const auto frac = (float) (scaled - below);
    const auto a = table[((below % numCells) + numCells) % numCells];
    const auto b = table[(((below + (frac > 0.0f ? 1 : 0)) % numCells) + numCells) % numCells];
    return juce::jlimit (-1.0f, 1.0f, a + (b - a) * frac);
}

float zeroUnlessFinite (float v) noexcept
{
    return std::isfinite (v) ? v : 0.0f;
}
} // namespace

SeqMod::SeqMod()
{
    configureStepControl (stepsParam, 4.0f, 64.0f, {}, true);
    stepsParam.setSkewForCentre (16.0f);
    stepsParam.setDefault (16.0f, false);
    stepsParam.setRealValue (16.0f);

    configureStepControl (shapeParam, 1.0f, 4.0f, {}, true);
    shapeParam.setDefault (1.0f, false);
    shapeParam.setValueNormalised (1.0f, false);

    configureStepControl (skewParam, -100.0f, 100.0f, "%", false);
    skewParam.setDefault (0.0f, false);
    skewParam.setRealValue (0.0f);

    configureStepControl (destParam, 1.0f, 5.0f, {}, true);
    destParam.setValueNormalised (1.0f, false);

    configureStepControl (amountParam, 0.0f, 100.0f, "%", false);
    amountParam.setDefault (100.0f, false);
    amountParam.setRealValue (100.0f);

    ModulatorSupport::configureMeasureLength (lengthParam);

    kind = sequencer;
    // Room for maxCells is taken up front, so the snapshot can copy a table of up to that size
    // without allocating, and a load refills the cells within their reserved storage.
    cells.reserve ((size_t) maxCells);
    cells.assign ((size_t) defaultCells, 0.0f);
    snapshot.assign ((size_t) maxCells, 0.0f);

    ModulatorSupport::listenOnMessageThread (*this, { &stepsParam, &skewParam, &shapeParam, &amountParam, &destParam });

    ownState = ModulatorSupport::makeOwnState (*this);
}

SeqMod::~SeqMod()
{
    masterReference.clear();
    removeState (ownState.get());
}

//==============================================================================
int SeqMod::stepCellLocked (double x, int numCells) const noexcept
{
    if (numCells <= 0)
        return 0;
    // Goes back from x to the start of its step, with stepLock held by the caller. With 16 steps
    // and 512 cells, x = 0.1 lies 0.0375 into its step, so 0.0625 * 512 gives cell 32. A start at
    // 1 wraps to cell 0.
    const auto w = 1.0 / juce::jmax (1, (int) stepsParam.getRealValue());
    auto r = std::fmod (x, w);
    if (std::abs (r - w) < 0.00001)
        r = 0.0;
    const auto cell = (int) ((x - r) * numCells) % numCells;
    return cell < 0 ? cell + numCells : cell;
}

int SeqMod::getStepCell (double x) const noexcept
{
    const juce::ScopedLock sl (stepLock);
    return stepCellLocked (x, (int) cells.size());
}

SeqMod::Timing SeqMod::getTiming (const ModState& state) const noexcept
{
    const auto* shared = sharedData.get();
    Timing t;
    // The floor of 1/64 measure keeps the divisor of the synced phase above zero.
    t.measures = juce::jmax (1.0 / 64.0, (double) lengthParam.getRealValue());
    t.sync = syncParam.getRealValue() >= 0.5f;
    // Four quarter notes count as one measure: at 6 quarter notes and a length of 1, the position
    // 1.5 wraps to phase 0.5.
    t.syncedPhase = t.sync ? std::fmod (ModulatorSupport::quarterNotes (shared) * 0.25, t.measures) / t.measures : 0.0;
    t.cycle = state.sampleRate > 0.0 ? ModulatorSupport::cycleSamples (shared, state.sampleRate, t.measures) : 0.0;
    return t;
}

double SeqMod::phaseOf (const Timing& t, juce::int64 sampleClock) noexcept
{
    double phase = 0.0;
    if (t.sync)
        phase = t.syncedPhase;
    else if (t.cycle > 0.0)
        phase = std::fmod ((double) sampleClock, t.cycle) / t.cycle;
    return juce::jlimit (0.0, 1.0, phase);
}

double SeqMod::getPhase (const ModState* state) const noexcept
{
    return state != nullptr ? phaseOf (getTiming (*state), state->sampleClock) : 0.0;
}

double SeqMod::getCurrentPhase() const
{
    // Once blocks run, the audio thread owns the state's clock: read what it published.
    const auto& shown = getDisplaySnapshot();
    if (shown.valid.load (std::memory_order_acquire))
        return (double) shown.phase.load (std::memory_order_relaxed);
    const auto current = getCurrentState();
    return getPhase (current.get());
}

float SeqMod::getValueAt (double x) const
{
    const juce::ScopedLock sl (stepLock);
    return interpolate (cells.data(), (int) cells.size(), x);
}

int SeqMod::getNumCells() const
{
    const juce::ScopedLock sl (stepLock);
    return (int) cells.size();
}

float SeqMod::getCell (int index) const
{
    const juce::ScopedLock sl (stepLock);
    return juce::isPositiveAndBelow (index, (int) cells.size()) ? cells[(size_t) index] : 0.0f;
}

//==============================================================================
void SeqMod::takeSnapshot() noexcept
{
    const auto version = tableVersion.load (std::memory_order_acquire);
    if (version == snapshotVersion)
        return;

    // A render in progress keeps the last snapshot for this block.
    const juce::ScopedTryLock stl (stepLock);
    if (! stl.isLocked())
        return;

    snapshotSize = juce::jmin ((int) cells.size(), maxCells);
    std::copy (cells.begin(), cells.begin() + snapshotSize, snapshot.begin());
    // Read again under the lock, since the table may have changed after the first read. A block
    // that misses the lock leaves the old number here and so tries again next time.
    snapshotVersion = tableVersion.load (std::memory_order_acquire);
}

void SeqMod::process (ModState* state)
{
    if (state == nullptr || ! isEnabled() || getType() == none)
        return;

    takeSnapshot();

    const auto n = juce::jmax (0, state->numSamples);
    state->ensureOutputLength (n);
    const bool unipolar = rangeParam.getRealValue() < 0.5f;
    const auto timing = getTiming (*state);

    for (int i = 0; i < n; ++i)
    {
        // Synced, the phase was fixed once for the block, so its samples share one value and the
        // clock stands still. Free-running, the clock moves on with each sample.
        const auto v = interpolate (snapshot.data(), snapshotSize, phaseOf (timing, state->sampleClock));
        // Unipolar output maps -1..1 onto 0..1, so a cell value of -0.5 leaves as 0.25.
        state->output[(size_t) i] = unipolar ? juce::jlimit (0.0f, 1.0f, (v + 1.0f) * 0.5f) : v;
        if (! timing.sync)
            ++state->sampleClock;
    }

    // Taken after the loop: free-running, this is the phase at which the next block starts.
    const auto phase = phaseOf (timing, state->sampleClock);
    state->stageTime = (float) phase;
    pushDisplayValue (state);

    if (recordArmed.load())
        record (*state, phase);
}

void SeqMod::record (ModState& state, double phase)
{
    // While setRecordTarget holds the lock, this block records nothing instead of waiting.
    const juce::SpinLock::ScopedTryLockType stl (recordLock);
    auto* target = stl.isLocked() ? recordTarget.get() : nullptr;
    const auto vo = target != nullptr ? target->getValueObject() : nullptr;
    if (vo == nullptr)
        return;

    const auto base = recordBase.load();
    if (target->isGestureActive())
    {
        // The stored proportion: the value without the modulation that this sequencer adds.
        const auto v = target->getValue() - base;
        // With a base of 0.4 and the control held at 0.7, v is 0.3. If an edit or a render holds
        // the table, this write is dropped and the next block writes its own value.
        const juce::ScopedTryLock sl (stepLock);
        if (sl.isLocked())
        {
            setStepValueLocked (phase, v);
            if (state.numSamples == 0)
                setStepValueLocked (phase + 1.0 / juce::jmax (1, (int) stepsParam.getRealValue()), v);
        }
        vo->setRecorded (true);
        return;
    }

    // With no gesture running, the control returns to its base. The comparison avoids setting it
    // again in blocks where it already stands there.
    if (target->getValue() != base)
        target->setValueNormalised (base, true);
    vo->setRecorded (false);
}

//==============================================================================
void SeqMod::setStepValue (double x, float value)
{
    const juce::ScopedLock sl (stepLock);
    setStepValueLocked (x, value);
}

void SeqMod::setStepValueLocked (double x, float value)
{
    const auto numCells = (int) cells.size();
    if (numCells <= 0)
        return;

    const auto c = stepCellLocked (x, numCells);
    const auto last = lastWrittenCell;

    if (recording.load() && last != -1 && last != c)
    {
        // Crossing the end of the table can be the shorter way: from cell 480 to cell 32 of 512, d
        // is 448, so t becomes 64 and the walk goes forward through 511 and 0.
        const auto d = std::abs (c - last);
        int direction = 1, t = d;
        if (d > numCells / 2)
            t = numCells - d;
        else
            direction = c < last ? -1 : 1;

        // The line starts from the value last written. From cell 0 to 96, with 16 steps in 512
        // cells, cell 32 is rewritten for k = 32 to 63 and ends 63/96 of the way from f to value.
        const auto f = juce::isPositiveAndBelow (last, numCells) ? cells[(size_t) last] : 0.0f;
        // The last visit of a step wins: cells between two writes are filled in a line.
        for (int g = ((last % numCells) + numCells) % numCells, k = 0; g != c; ++k, g = (g + numCells + direction) % numCells)
        {
            const auto s = stepCellLocked ((double) g / numCells, numCells);
            if (s == last || s == c)
                continue;
            const auto along = (float) k / (float) t;
            if (along < 0.0f || along > 1.0f)
                break;
            cells[(size_t) s] = f + (value - f) * along;
        }
    }

    // Only the step's first cell is set here; renderLocked rebuilds the curves around it and marks
    // the table changed.
    cells[(size_t) c] = value;
    lastWrittenCell = c;
    renderLocked();
}

void SeqMod::fillSteps (float value)
{
    const juce::ScopedLock sl (stepLock);
    // Sets the cells between the steps too, without rendering. A later render reshapes them, so
    // with a target such as toMax the table does not stay flat.
    std::fill (cells.begin(), cells.end(), zeroUnlessFinite (value));
    tableChanged();
}

void SeqMod::setRecording (bool shouldRecord)
{
    const juce::ScopedLock sl (stepLock);
    recording = shouldRecord;
    // -1 stands for no earlier write, so the next recording is not joined to this one by a line.
    if (! shouldRecord)
        lastWrittenCell = -1;
}

void SeqMod::setRecordTarget (MidiParam* target)
{
    if (target == nullptr)
    {
        {
            // Waits for a running record() to leave, so none is still using the old target once
            // this block ends. The step lock is taken only after this one is released.
            const juce::SpinLock::ScopedLockType sl (recordLock);
            recordTarget = nullptr;
            recordArmed = false;
        }
        const juce::ScopedLock sl (stepLock);
        lastWrittenCell = -1;
        return;
    }

    // Recorded steps are differences from the base and can be negative, so the range is switched
    // to bipolar.
    rangeParam.setRealValue (1.0f);
    const juce::SpinLock::ScopedLockType sl (recordLock);
    recordBase = target->getValue();
    recordTarget = target;
    recordArmed = true;
}

MidiParam* SeqMod::getRecordTarget() const
{
    return recordTarget.get();
}

//==============================================================================
void SeqMod::render()
{
    const juce::ScopedLock sl (stepLock);
    renderLocked();
}

void SeqMod::renderLocked()
{
    const auto numCells = (int) cells.size();
    if (numCells <= 0)
        return;

    const auto w = 1.0 / juce::jmax (1, (int) stepsParam.getRealValue());
    destIndex = (int) destParam.getRealValue();
    shapeIndex = (int) shapeParam.getRealValue();
    const auto amount = amountParam.getRealValue();
    const auto k = skewParam.getRealValue();
    const auto q = skewParam.getNormalisedValue();
    const auto cellOr0 = [this, numCells] (int i)
    { return juce::isPositiveAndBelow (i, numCells) ? cells[(size_t) i] : 0.0f; };

    // Works in place: step cells are skipped, so the values the curves are built from survive and
    // rendering can be repeated. When the step count grows, a new step starts with whatever its
    // cell held from the previous curve.
    for (int d = 0; d < numCells; ++d)
    {
        const auto p = (double) d / numCells;
        const auto e = p - std::fmod (p, w);
        const auto prev = stepCellLocked (std::fmod (e - w + 1.0, 1.0), numCells);
        const auto a = stepCellLocked (e, numCells);
        const auto b = stepCellLocked (e + w, numCells);
        if (d == a || d == b || a == b)
            continue;

        const auto h = cellOr0 (a);
        auto l = cellOr0 (b);
        // The last step runs towards cell 0, which counts as numCells here: with 512 cells and a =
        // 480 the span is 32, and d = 496 gives t = 0.5.
        const auto span = (b == 0 ? numCells : b) - a;
        const auto t = (float) (d - a) / (float) span;

        switch (destIndex)
        {
            case toNext:
                break;
            case toPrev:
                l = cellOr0 (prev);
                break;
            case toMax:
                l = 1.0f;
                break;
            case toMin:
                l = -1.0f;
                break;
            case toZero:
                l = 0.0f;
                break;
            default:
                break;
        }

        // Amount pulls the target towards the step's own value: h = 0.2, l = 1 and 50 % give 0.6,
        // while 0 % holds the step flat.
        if (amount != 100.0f)
            l = amount / 100.0f * (l - h) + h;

        const auto u = juce::jlimit (0.0f, 1.0f, t);
        // A quadratic Bezier from 0 to 1 with control value v. At v = 0.5 it reduces to u, a
        // straight line, which is what a q of 0.5 produces below.
        const auto bend = [u] (float v)
        { return (u - u * u) * 2.0f * v + u * u; };
        float value = 0.0f;
        switch (shapeIndex)
        {
            case linear:
                // Skew scales the slope: 0 arrives at the target as the step ends, -50 stays at h,
                // and 50 arrives halfway and runs on past it until the clamp below.
                value = h + t * (1.0f + 2.0f * k / 100.0f) * (l - h);
                break;
            case bezier:
                value = bend (1.2f * q - 0.1f) * (l - h) + h;
                break;
            case quad:
            {
                const auto v = 1.2f * q - 0.1f;
                // Fades from one bend to its mirrored partner across the step, giving an S-shape;
                // with q = 0.5 both are straight and so is the result.
                value = (bend (v) * (1.0f - t) + bend (1.0f - v) * t) * (l - h) + h;
                break;
            }
            case exponential:
                // The exponent runs from 0.25 at q = 0, a quick rise, to 4 at q = 1, a late one.
                // The middle gives 2.125, so a centred skew is not a straight line here.
                value = std::pow (t, 3.75f * q + 0.25f) * (l - h) + h;
                break;
            default:
                break;
        }
        // Non-finite results are replaced first, because the clamp's comparisons would let a NaN
        // through.
        cells[(size_t) d] = juce::jlimit (-1.0f, 1.0f, zeroUnlessFinite (value));
    }
    tableChanged();
}

//==============================================================================
void SeqMod::saveState (juce::ValueTree tree)
{
    for (auto* p : { &stepsParam, &shapeParam, &skewParam, &destParam, &amountParam, &lengthParam, &rangeParam, &syncParam })
        p->saveState (tree);

    juce::String data;
    {
        const juce::ScopedLock sl (stepLock);
        // Eight bytes fit the longest entry in -1..1, such as "-0.1234 ", which limits
        // reallocation while the lock is held.
        data.preallocateBytes ((size_t) cells.size() * 8);
        for (const auto v : cells)
            data << juce::String (v, 4) << " ";
    }
    tree.setProperty ("autoData", data, nullptr);
}

void SeqMod::loadState (juce::ValueTree tree)
{
    AutoMod::loadState (tree);
    if (juce::Thread::currentThreadShouldExit())
        return;

    for (auto* p : { &stepsParam, &shapeParam, &skewParam, &destParam, &amountParam, &rangeParam, &syncParam })
        p->loadState (tree);

    // Older states call this child "Len". The copy must be appended before lengthParam loads, and
    // as ValueTree handles share their data, the caller's tree gains the child too.
    if (! tree.getChildWithName ("Length").isValid())
        if (const auto older = tree.getChildWithName ("Len"); older.isValid())
        {
            juce::ValueTree renamed ("Length");
            renamed.copyPropertiesFrom (older, nullptr);
            tree.appendChild (renamed, nullptr);
        }
    lengthParam.loadState (tree);

    // Every value is checked: a damaged table must not reach the targets or size the table.
    std::vector<float> loaded;
    const auto& stored = tree.getProperty ("autoData");
    if (const auto* array = stored.getArray())
    {
        for (const auto& v : *array)
            if ((int) loaded.size() < maxCells)
                loaded.push_back (zeroUnlessFinite ((float) v));
    }
    else if (stored.toString().isNotEmpty())
    {
        // The text form that saveState writes. Its trailing space yields an empty token, which
        // must not become an extra cell.
        for (const auto& token : juce::StringArray::fromTokens (stored.toString(), " ", ""))
            if (token.isNotEmpty() && (int) loaded.size() < maxCells)
                loaded.push_back (zeroUnlessFinite (token.getFloatValue()));
    }

    {
        const juce::ScopedLock sl (stepLock);
        // Without stored values the table keeps its size and is cleared; otherwise it takes the
        // stored count, so code must use cells.size() and not assume defaultCells.
        if (loaded.empty())
            std::fill (cells.begin(), cells.end(), 0.0f);
        else
            cells.assign (loaded.begin(), loaded.end());
        // The index belonged to the replaced table.
        lastWrittenCell = -1;
        tableChanged();
    }
    // Runs after the parameters are loaded, so the cells between the steps are rebuilt from the
    // restored settings.
    render();
}
