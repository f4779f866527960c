#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

class MidiParam;

/** What the parameters and modulators need from the process they run in: the shared
    transport, and the master processors' parameters a parameter links to when it shares their
    value store. The processor core's shared state implements it and names itself here; without
    it the modulators count 120 bpm in 4/4 at position 0 and no parameter is a master's. */
class ParameterHost
{
public:
    virtual ~ParameterHost() = default;

    /** Calls visit for every parameter of every registered master processor, under the
        registry's lock, until it returns true; true when one did. Creates no parameter. */
    virtual bool visitMasterParams (const std::function<bool (MidiParam&)>& visit) = 0;

    // The shared transport as the host last gave it.
    virtual double getTransportBpm() const noexcept = 0;
    virtual int getTransportBeatsPerBar() const noexcept = 0;
    virtual juce::Optional<juce::AudioPlayHead::PositionInfo> getTransportPosition() const = 0;

    using Getter = std::shared_ptr<ParameterHost> (*)();
    /** The processor core's way to the living host (find) and to one made when none lives (acquire). */
    static void setGetters (Getter find, Getter acquire) noexcept;

    /** The living host, or null. Creates none. */
    static std::shared_ptr<ParameterHost> find();
    /** A shared owner of the host, made when none lives; null without a processor core. */
    static std::shared_ptr<ParameterHost> acquire();
};
