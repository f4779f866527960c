#include "ui/effect_editors/GraphFrameInputs.h"

#include "parameters/ObjectWithParamArray.h"

void collectParamValues (ObjectWithParamArray& params, juce::Array<double>& into)
{
    for (int i = 0; i < params.getNumParams(); ++i)
        if (auto* p = params.getParamIfExists (i))
            into.addArray ({ (double) p->getNormalisedValue(), (double) p->getValue(), (double) p->getDisplayModulation(), p->isActive() ? 1.0 : 0.0 });
}
