/*
 * Hands the editor registry one factory lambda per page, so a page is built when its factory is
 * called and not at registration.
 */
#include "ui/sampler/SamplerPanels.h"

#include "core/processor/EditorRegistry.h"
#include "sampler/SamplePlayer.h"
#include "ui/sampler/CueControlUI.h"
#include "ui/sampler/SamplePlayerUI.h"

void registerSamplerPanels()
{
    // The factory returns a bare new component and keeps no hold on it.
    EditorRegistry::registerPanel<SamplePlayer> ([] (SamplePlayer& p) -> juce::Component*
                                                 { return new SamplePlayerUI (&p); },
                                                 "Transport");
    EditorRegistry::registerPanel<SamplePlayer> ([] (SamplePlayer& p) -> juce::Component*
                                                 { return new CueControlUI (&p); },
                                                 "Cues");
}
