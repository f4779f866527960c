#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class EffectsHost;

/** The link with which a rack row or a deck's effects holder points at a chain without
    owning it. It follows the chain's change messages and passes them on as its own, so a
    row listens to the link and keeps listening when the link is re-pointed. The chain is
    held weakly: a link whose chain went points at nothing. Message thread only.
*/
class EffectsReferencer : public juce::ChangeBroadcaster,
                          public juce::ChangeListener,
                          public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<EffectsReferencer>;

    explicit EffectsReferencer (EffectsHost* host = nullptr);
    ~EffectsReferencer() override;

    /** Re-points the link; nothing while pinned or when the chain is the same. Both the old
        chain and the link announce the change. */
    void setHost (EffectsHost* newHost);
    EffectsHost* getHost() const { return host.get(); }

    /** The chain's display name (its type when it has none); "none" without a chain. */
    juce::String getHostName() const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { sendChangeMessage(); }

    /** The label the owner gives the link. */
    juce::Value name { juce::var ("dynamic item") };
    /** While non-zero, setHost leaves the link where it is. */
    int pinned = 0;

private:
    juce::WeakReference<EffectsHost> host;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsReferencer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsReferencer)
};
