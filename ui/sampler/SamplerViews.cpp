/*
 * Gives the sampler's views a weak handle on a player, an opener for the audio browser, a loader
 * for dropped text and a level conversion. The functions keep no state between calls.
 */
#include "ui/sampler/SamplerViews.h"

#include "online/API_Adaptor.h"
#include "sampler/SamplePlayer.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/store/PresetBrowserLayout.h"

#include <cmath>

PlayerRef::PlayerRef (SamplePlayer* p)
    : ref (p)
{
}

PlayerRef& PlayerRef::operator= (SamplePlayer* p)
{
    ref = p;
    return *this;
}

SamplePlayer* PlayerRef::get() const noexcept
{
    // The cast holds because ref is only set from SamplePlayer pointers.
    return static_cast<SamplePlayer*> (ref.get());
}

namespace SamplerViews
{
void openBrowseAudio (SamplePlayer& player)
{
    new Screen (new SettingsWindow ("Browse Audio", new PresetBrowserLayout (&player), 1.25f, &player));
}

bool dropAddressOrPath (SamplePlayer& player, const juce::String& description)
{
    if (juce::URL::isProbablyAWebsiteURL (description))
    {
        const auto local = API_Adaptor::urlToLocalFile (description, false);
        if (local.existsAsFile())
            player.loadFile (local.getFullPathName());
        else
            player.getWebClient().downloadToCache (description);
        return true;
    }
    if (juce::File::isAbsolutePath (description))
    {
        player.loadFile (description);
        return true;
    }
    return false;
}

float levelToDb (float level) noexcept
{
    // Written as a negation so that NaN also ends at -100; a level of 0.1 passes and gives -20.
    if (! (level > 0.0f))
        return -100.0f;
    return juce::jmax (-100.0f, 20.0f * std::log10 (level));
}
} // namespace SamplerViews
