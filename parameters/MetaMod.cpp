/*
 * Fills a block with the value of one knob divided by 100, so a setting of 50 gives 0.5 in every
 * sample.
 */
#include "parameters/MetaMod.h"

MetaMod::MetaMod()
{
    kind = meta;
    metaParam.setUnits ("%");
    metaParam.setDefault (0.0f, false);
    metaParam.setRealValue (0.0f);
    metaParam.modulationOffsetEnabled = true;
}

MetaMod::~MetaMod() = default;

void MetaMod::process (ModState* state)
{
    if (state == nullptr)
        return;

    // A negative length counts as an empty block.
    const auto n = juce::jmax (0, state->numSamples);
    state->ensureOutputLength (n);
    if (n > 0)
        juce::FloatVectorOperations::fill (state->output.data(), metaParam.getRealValue() / 100.0f, n);

    pushDisplayValue (state);
}
