#include "effects/time/LfoAliases.h"

namespace LfoAliases
{
void setUpRate (MidiParam& alias, float shortest, float longest, float centre, float value, int quantisation)
{
    alias.setName ("Freq", false);
    alias.setRange (0.1f, 10.0f);
    alias.setUnits ("Hz");
    juce::NormalisableRange<float> cycle (shortest, longest);
    cycle.setSkewForCentre (centre);
    alias.setQuantisedRange (ParameterValueObject::beatMode, cycle, 0, 0);
    alias.setBeatQuantisation (quantisation);
    alias.setRealValue (value);
}

void setPlainAmplitude (MidiParam& amp)
{
    // Both ranges: the amplitude is the value's proportion of the widest one. The value is
    // set on either side, as the stored proportion alone decides whether a set changes it.
    const auto value = juce::jlimit (0.0f, 1.0f, amp.getRealValue());
    amp.setRealValue (value);
    amp.setRanges (0.0f, 1.0f);
    amp.setRealValue (value);
    amp.setUnits ({});
}
} // namespace LfoAliases
