#pragma once

#include "dsp/filters/FlowFilterProcessor.h"

#include <array>
#include <memory>
#include <vector>

/** What the effects with an embedded filter stage share: the filter's parameters mirrored into
    the owner's list, and an LFO of the owner's own on the cutoff alias. */
namespace FilterStage
{
/** A filter embedded by value: no default preset of its own on prepare. */
void setUpEmbedded (FlowFilterProcessor& filter);

/** One alias per filter parameter, made under "Filter " and the filter parameter's name (cut
    to 10 characters) and appended to the owner's list. With keepFilterNames the aliases then
    show the filter parameter's own name (cut likewise); their identifiers stay. */
void addAliases (ObjectWithParamArray& owner, FlowFilterProcessor& filter, std::vector<std::unique_ptr<MidiParam>>& aliases,
                 bool keepFilterNames);

/** The owner's LFO bound to the cutoff alias (a link of depth 1), reserved, with a second link
    of depth 0.5. A restore that brought the half-depth link back keeps it as the only one. */
WaveGenMod::Ptr bindCutoffLfo (InternalPlugin& owner, MidiParam& cutoffAlias);

/** Points four aliases at the LFO's "Freq", "Amp", "Skew" and "Phase", sharing their values. */
void pointAtLfo (const std::array<MidiParam*, 4>& aliases, WaveGenMod& lfo, bool takeNames);

/** The half-depth links of a modulator to the value the parameter holds. */
int countLinks (const AutoMod& modulator, const MidiParam& target, float depth);
} // namespace FilterStage
