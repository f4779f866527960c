/*
 * Builds two control pages over audio objects they do not own. In the rack, a change notice from
 * the referencer queues one asynchronous rebind, which replaces the panels whose slot differs and
 * refreshes the bound ones. The node page fixes its own width during layout and runs a timer that
 * fades one colour while the page shows. Both accept a null source: the rack then gets panels
 * without slots, the node page controls without parameters.
 */
#include "ui/turntable/RackPages.h"

#include "core/chain/EffectsHost.h"
#include "core/processor/AudioNode.h"
#include "ui/widgets/ShowingTimer.h"

//==============================================================================
EffectsRack::EffectsRack (EffectsHost* host)
    : referencer (new EffectsReferencer())
{
    referencer->name = "dynamic item";
    referencer->setHost (host);
    setName ("Effects Rack");
    setComponentID ("EffectsRack");
    setInterceptsMouseClicks (false, true);
    for (int i = 0; i < numPanels; ++i)
        addAndMakeVisible (panels.add (new EffectPanel (host != nullptr ? host->getSlot (i) : nullptr)));
    referencer->addChangeListener (this);
    rebind();
    setSize (400, 200);
}

EffectsRack::~EffectsRack()
{
    // JUCE expects no update to be pending when an AsyncUpdater is destroyed.
    cancelPendingUpdate();
    referencer->removeChangeListener (this);
}

void EffectsRack::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Changes that arrive before the update runs share one rebind.
    if (source == referencer.get())
        triggerAsyncUpdate();
}

void EffectsRack::rebind()
{
    auto* host = referencer->getHost();
    if (! isReadyToPaint() || host == nullptr)
        return;
    for (int i = panels.size(); --i >= 0;)
    {
        auto slot = host->getSlot (i);
        if (slot == nullptr)
            continue;
        if (panels[i]->slot != slot)
        {
            // The panel's controls are built on its slot: a new slot gets a new panel.
            auto* panel = new EffectPanel (slot);
            // OwnedArray::set deletes the old panel here, and the new one has no bounds until
            // resized lays the row out.
            panels.set (i, panel, true);
            addAndMakeVisible (panel);
            resized();
        }
        panels[i]->refreshControls();
    }
    ++rebinds;
}

void EffectsRack::resized()
{
    const int w = getWidth();
    for (int k = 0; k < panels.size(); ++k)
        panels[k]->setBounds (k * w / numPanels, 0, w / numPanels, getHeight());
}

//==============================================================================
AudioNodeUI::AudioNodeUI (AudioNode* nodeToShow, const juce::String& name)
    : node (nodeToShow)
    , displayName (name)
    , meter (nodeToShow, {})
    , pan (nodeToShow != nullptr ? &nodeToShow->getPan() : nullptr)
    , mute (nodeToShow != nullptr ? &nodeToShow->getMute() : nullptr)
{
    setName (name);
    addAndMakeVisible (meter);
    addAndMakeVisible (pan);
    addAndMakeVisible (mute);
    pan.setBounds (35, 90, 20, 20);
    if (node != nullptr)
        pan.setDefaultRealValue (0.0);
    mute.setSquare (0);
    setSize (100, 100);
}

AudioNodeUI::~AudioNodeUI()
{
    meter.setSource (nullptr);
}

void AudioNodeUI::resized()
{
    // The setSize below calls resized again; the flag makes that inner call return, so the
    // children are placed once.
    if (layingOut)
        return;
    // Keeps the width the parent gave, since the layout is chosen by it after the width is back at
    // 100.
    const int before = getWidth();
    {
        const juce::ScopedValueSetter<bool> guard (layingOut, true);
        setSize (100, getHeight());
    }
    const int w = getWidth(), h = getHeight();
    if (before >= 80)
    {
        meter.setBounds (5, 20, (int) (0.4f * (float) w), h - 24);
        const int c = meter.getRight();
        // At 100 by 100 the meter ends at 45, so d is 51 and e is 19: the mute is 25 wide at (59,
        // 19), the pan 51 wide at (47, 48).
        const int d = w - c - 4;
        const int e = (int) ((float) h - 1.5f * (float) d - 4.0f);
        mute.setBounds (c + 2 + d / 4, e, d / 2, d / 2);
        pan.setBounds (c + 2, e + d / 2 + 4, d, d);
    }
    else
    {
        meter.setBounds (2, 30, w - 4, 100);
    }
}

void AudioNodeUI::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.setColour (findColour (10031));
    g.fillRoundedRectangle (10.0f, 0.0f, (float) (w - 20), 15.0f, 4.0f);
    g.setColour (findColour (10032));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.drawText (displayName.toUpperCase(), juce::Rectangle<int> (20, 0, juce::jmax (w - 40, 0), 15), juce::Justification::centred, false);
}

void AudioNodeUI::timerCallback()
{
    const auto target = getLookAndFeel().findColour (10006).darker (0.4f);
    const auto now = findColour (10006).interpolatedWith (target, 0.1f);
    setColour (10006, now);
    if (std::abs (now.getHue() - target.getHue()) < 0.1f)
    {
        // With the flag down, visibilityChanged no longer starts the timer.
        fading = false;
        stopTimer();
    }
    repaint();
}

void AudioNodeUI::visibilityChanged()
{
    if (fading)
        runTimerWhileShowing (*this, *this, fadeIntervalMs);
}
