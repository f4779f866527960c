#pragma once

#include "parameters/AutoMod.h"
#include "parameters/ParameterHost.h"

#include <juce_events/juce_events.h>

#include <initializer_list>

/** What the modulator kinds share: the transport as they read it (120 bpm, four beats to the
    bar and position 0 when nothing is known), their "Length" control, their own state and
    their listener registration. */
namespace ModulatorSupport
{
inline double bpm (const ParameterHost* shared) noexcept
{
    const auto b = shared != nullptr ? shared->getTransportBpm() : 120.0;
    return b > 0.0 ? b : 120.0;
}

inline int beatsPerBar (const ParameterHost* shared) noexcept
{
    const auto n = shared != nullptr ? shared->getTransportBeatsPerBar() : 4;
    return n > 0 ? n : 4;
}

/** The transport's position in quarter notes; 0 when the host gives none. */
inline double quarterNotes (const ParameterHost* shared) noexcept
{
    if (shared == nullptr)
        return 0.0;
    if (const auto position = shared->getTransportPosition())
        return position->getPpqPosition().orFallback (0.0);
    return 0.0;
}

/** Samples in one pass of the given number of measures. */
inline double cycleSamples (const ParameterHost* shared, double sampleRate, double measures) noexcept
{
    return (double) beatsPerBar (shared) * (sampleRate / (bpm (shared) / 60.0)) * measures;
}

/** A "Length" in measures from 1/8 to 8, shown as choices with the "1/" format. */
inline void configureMeasureLength (MidiParam& length)
{
    length.setBeatQuantisation (3);
    length.setUnits ("");
    length.setRange (0.125f, 8.0f);
    length.setRanges (0.125f, 8.0f);
    length.setSkewForCentre (1.0f);
    length.setRealValue (1.0f);
    length.setDefault (1.0f, false);
    length.setChoices ({ "1/8", "1/4", "1/2", "1", "2", "4", "8" });
    length.valueFormat = "1/";
}

/** A state of the modulator's own, registered and made current, so the operations on the
    current state always have one. */
inline AutoMod::ModState::Ptr makeOwnState (AutoMod& modulator)
{
    AutoMod::ModState::Ptr own (new AutoMod::ModState());
    modulator.addState (own.get());
    modulator.pushDisplayValue (own.get());
    return own;
}

/** Adds the modulator as listener of each broadcaster on the message thread (posted from any
    other thread, such as the loader that creates modulators), while the modulator lives. */
template <typename ModType>
void listenOnMessageThread (ModType& modulator, std::initializer_list<juce::ChangeBroadcaster*> sources)
{
    const juce::Array<juce::ChangeBroadcaster*> list (sources);
    auto add = [weak = juce::WeakReference<ModType> (&modulator), list]
    {
        if (auto* m = weak.get())
            for (auto* source : list)
                source->addChangeListener (m);
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
        add();
    else
        juce::MessageManager::callAsync (std::move (add));
}
} // namespace ModulatorSupport
