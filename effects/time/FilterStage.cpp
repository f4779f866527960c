/*
 * Connects an embedded filter and an LFO to the effect that owns them. Aliases put the filter's
 * parameters into the owner's list, the cutoff alias then becomes the target of the owner's LFO,
 * and four further aliases can be turned into that LFO's controls.
 */
#include "effects/time/FilterStage.h"

namespace
{
constexpr int filterNameLength = 10;
constexpr float secondLinkDepth = 0.5f;
} // namespace

namespace FilterStage
{
void setUpEmbedded (FlowFilterProcessor& filter)
{
    filter.loadDefaultPresetOnPrepare = false;
}

void addAliases (ObjectWithParamArray& owner, FlowFilterProcessor& filter, std::vector<std::unique_ptr<MidiParam>>& aliases,
                 bool keepFilterNames)
{
    for (int i = 0; i < filter.getNumParams(); ++i)
    {
        auto* source = filter.getParamIfExists (i);
        if (source == nullptr)
            continue;
        const auto name = source->getName().substring (0, filterNameLength);
        auto alias = std::make_unique<MidiParam> ("Filter " + name, source);
        alias->setName (keepFilterNames ? name : "Filter " + name, true);
        // The owner is handed a plain pointer while the vector keeps ownership, so the vector must
        // live as long as the owner uses its list. Growing the vector moves only the unique_ptrs,
        // not the parameters.
        owner.addParam (alias.get());
        aliases.push_back (std::move (alias));
    }
}

int countLinks (const AutoMod& modulator, const MidiParam& target, float depth)
{
    const auto store = target.getValueObject();
    int count = 0;
    for (const auto& link : modulator.getLinks())
        if (auto* linked = link.target.get())
            count += linked->getValueObject() == store && link.depth == depth ? 1 : 0;
    return count;
}

WaveGenMod::Ptr bindCutoffLfo (InternalPlugin& owner, MidiParam& cutoffAlias)
{
    auto modulator = owner.findOrCreateModulator (AutoMod::lfo, &cutoffAlias);
    WaveGenMod::Ptr lfo (dynamic_cast<WaveGenMod*> (modulator.get()));
    // Callers must be ready for a null result when the modulator found is not a WaveGenMod.
    if (lfo == nullptr)
        return {};
    lfo->fixed = true;
    // Each restore brings the saved links back: appending another would deepen the sweep.
    if (countLinks (*lfo, cutoffAlias, secondLinkDepth) == 0)
        lfo->addLink (&cutoffAlias, secondLinkDepth);
    return lfo;
}

void pointAtLfo (const std::array<MidiParam*, 4>& aliases, WaveGenMod& lfo, bool takeNames)
{
    // Position decides the pairing: the first alias takes the frequency, the last the phase. Null
    // entries are skipped.
    MidiParam* sources[] = { &lfo.freqParam, &lfo.ampParam, &lfo.skewParam, &lfo.phaseParam };
    for (size_t i = 0; i < aliases.size(); ++i)
        if (aliases[i] != nullptr)
            aliases[i]->copyFrom (sources[i], takeNames);
}
} // namespace FilterStage
