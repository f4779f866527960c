#include "parameters/ParameterHousekeeper.h"

#include "parameters/MidiParam.h"

void ParameterHousekeeper::add (MidiParam& param)
{
    const juce::ScopedLock sl (paramsLock);
    params.add (&param);
}

void ParameterHousekeeper::remove (MidiParam& param)
{
    const juce::ScopedLock sl (paramsLock);
    params.removeValue (&param);
}

void ParameterHousekeeper::retire (ParameterValueObject* store)
{
    pool.retire (store);
}

void ParameterHousekeeper::writePendingStates()
{
    // Cleared before the walk: a value left meanwhile is seen on this walk or flags the next.
    if (! anyStatePending.exchange (false))
        return;
    const juce::ScopedLock sl (paramsLock);
    for (auto* param : params)
        if (param->stateValuePending.load())
            param->writeStateValue();
}
