/*
 * Tells the editor registry how to build the pages of a deck and of a sample player. Each entry
 * pairs a title with a small factory, and the template argument says which kind of object the page
 * is for. The factories capture nothing, so all a page is given comes from the object passed in
 * when it is built.
 */
#include "ui/turntable/TurntablePanels.h"

#include "core/processor/EditorRegistry.h"
#include "sampler/SamplePlayer.h"
#include "sampler/SamplePlayerEffectsHost.h"
#include "turntable/Turntable.h"
#include "turntable/TurntableEffectsHost.h"
#include "ui/modulation/ADSR_ControlUI.h"
#include "ui/sampler/CueControlUI.h"
#include "ui/turntable/DeckControl.h"
#include "ui/turntable/LoopRoller.h"
#include "ui/turntable/RackPages.h"
#include "ui/turntable/ScratchPages.h"
#include "ui/turntable/TempoPages.h"

// Each factory returns a component fresh from new and keeps no pointer to it, so its caller has to
// take ownership. "Loop Roll", "Effects Rack" and "Mixing" are registered for both types, so a
// title alone does not identify a page.
void registerTurntablePanels()
{
    using EditorRegistry::registerPanel;
    // The explicit return type makes every factory yield the base pointer instead of its own
    // class, giving them all one signature.
    registerPanel<Turntable> ([] (Turntable& d) -> juce::Component*
                              { return new DeckControl (&d); },
                              "Deck Control");
    registerPanel<Turntable> ([] (Turntable& d) -> juce::Component*
                              { return new LoopRoller (&d); },
                              "Loop Roll");
    registerPanel<Turntable> ([] (Turntable& d) -> juce::Component*
                              { return new EffectsRack (&d.getTurntableEffectsHost()); },
                              "Effects Rack");
    // The player is asked for when the page is built; this factory does not pass on a later change
    // of the deck's current player.
    registerPanel<Turntable> ([] (Turntable& d) -> juce::Component*
                              { return new CueControlUI (d.getCurrentPlayer()); },
                              "Cues");
    registerPanel<Turntable> ([] (Turntable& d) -> juce::Component*
                              { return new tt_ScratchControl (&d); },
                              "Scratching");
    registerPanel<Turntable> ([] (Turntable& d) -> juce::Component*
                              { return new tt_Slicer (&d); },
                              "Slicer");
    // The mixing page works on the output node but takes its title from the effects host.
    registerPanel<Turntable> ([] (Turntable& d) -> juce::Component*
                              { return new AudioNodeUI (&d.getOutNode(), d.getTurntableEffectsHost().getName()); },
                              "Mixing");

    registerPanel<SamplePlayer> ([] (SamplePlayer& p) -> juce::Component*
                                 { return new AudioNodeUI (&p.getOutNode(), p.getPlayerEffectsHost().getName()); },
                                 "Mixing");
    // The address of a reference is passed, so pages built this way get a real player and not the
    // null their constructors allow for.
    registerPanel<SamplePlayer> ([] (SamplePlayer& p) -> juce::Component*
                                 { return new SyncControl (&p); },
                                 "Tempo & Key");
    registerPanel<SamplePlayer> ([] (SamplePlayer& p) -> juce::Component*
                                 { return new LoopRoller (&p); },
                                 "Loop Roll");
    registerPanel<SamplePlayer> ([] (SamplePlayer& p) -> juce::Component*
                                 { return new ttControlRowUI (&p); },
                                 "Turntable");
    registerPanel<SamplePlayer> ([] (SamplePlayer& p) -> juce::Component*
                                 { return new EffectsRack (&p.getPlayerEffectsHost()); },
                                 "Effects Rack");
    registerPanel<SamplePlayer> ([] (SamplePlayer& p) -> juce::Component*
                                 { return new ADSR_ControlUI (&p.getEnvelope()); },
                                 "ADSR");
}
