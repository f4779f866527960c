#pragma once

#include "core/processor/InternalPlugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SamplePlayer;

/** A weak reference to a sample player (the processors share one weak-reference master). */
class PlayerRef
{
public:
    PlayerRef() = default;
    PlayerRef (SamplePlayer* p);
    PlayerRef& operator= (SamplePlayer* p);
    SamplePlayer* get() const noexcept;
    SamplePlayer* operator->() const noexcept { return get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }

private:
    juce::WeakReference<InternalPlugin> ref;
};

/** Helpers the sampler's views share. */
namespace SamplerViews
{
/** Opens the "Browse Audio" overlay on the player's presets. */
void openBrowseAudio (SamplePlayer& player);

/** What a drop of a description text does to a player: a web address loads its cached file
    or queues its download, an absolute path loads; true when it was one of those. */
bool dropAddressOrPath (SamplePlayer& player, const juce::String& description);

/** 20 log10 of a level, floored at -100 (and -100 for 0 or less). */
float levelToDb (float level) noexcept;
} // namespace SamplerViews
