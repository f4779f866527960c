/*
 * Flattens what a graph draws from into a list of numbers in a fixed order, so that two lists can
 * be compared entry by entry.
 */
#include "ui/effect_editors/GraphFrameInputs.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "parameters/ObjectWithParamArray.h"
#include "ui/effect_editors/LevelScatter.h"

void collectParamValues (ObjectWithParamArray& params, juce::Array<double>& into)
{
    // Each parameter found adds four numbers; a missing one adds none.
    for (int i = 0; i < params.getNumParams(); ++i)
        if (auto* p = params.getParamIfExists (i))
            into.addArray ({ (double) p->getNormalisedValue(), (double) p->getValue(), (double) p->getDisplayModulation(), p->isActive() ? 1.0 : 0.0 });
}

// After the parameters and the mode come 37 gain values, (6 + 66) / 2 + 1.
void collectCompressorLaw (CompressorProcessor& compressor, juce::Array<double>& into)
{
    collectParamValues (compressor, into);
    into.add ((double) compressor.getCompressorMode());
    // Every 2 dB from -66 to +6 dB: what the curve and the tinted background are drawn from.
    for (int db = -66; db <= 6; db += 2)
        into.add ((double) compressor.getGainReductionForLevel (LevelScatter::toLinear ((float) db)));
}
