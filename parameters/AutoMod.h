#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A modulator: produces a per-block output that its links add to parameters.

    Only the empty kind exists so far; the processor keeps one in its list from the start.
*/
class AutoMod : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutoMod>;

    enum Kind
    {
        none = 0,
    };

    AutoMod() = default;
    ~AutoMod() override = default;

    int getType() const noexcept { return type; }

    /** One modulator's running state for one consumer list. */
    class ModState : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ModState>;
    };

private:
    int type = none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoMod)
};
