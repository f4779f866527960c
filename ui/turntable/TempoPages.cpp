/*
 * Lays out two pages of controls for one sample player and ties them to it by pointer. SyncControl
 * binds its sliders and buttons to the player's parameters; both constructors end with setSize,
 * which runs the first layout once the children exist. From then on a chosen loop length goes to
 * the player, while a change of its sync lock comes back through a change listener and switches
 * the tempo control. Both pages check for a null player before calling it, but a player that is
 * given must outlive SyncControl, whose destructor still uses it.
 */
#include "ui/turntable/TempoPages.h"

#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"

namespace tempo_pages
{
// Runs inside SyncControl's initialiser list, so the null check has to be part of the expression:
// a missing player would otherwise be dereferenced before the constructor body starts.
MidiParam* playerParam (SamplePlayer* p, int index)
{
    return p != nullptr ? &p->getPlayerParam (index) : nullptr;
}
} // namespace tempo_pages

//==============================================================================
ttControlRowUI::ttControlRowUI (SamplePlayer* p)
    : player (p)
    , shared (MySharedData::getInstance())
{
    setName ("Turntable Link");
    addMouseListener (this, true);
    addAndMakeVisible (disc);
    addAndMakeVisible (freqSlider);
    addAndMakeVisible (scratchSlider);
    // Both sliders show parameters this row owns itself, so they never touch the player's values.
    freqSlider.setEnabled (false);
    scratchSlider.setEnabled (false);
    freqSlider.setDefaultRealValue (0.0);
    toggleOne.setButtonText ("I ");
    toggleTwo.setButtonText ("II");
    for (auto* b : { &toggleOne, &toggleTwo })
    {
        b->addListener (this);
        // The colours are looked up once and copied into the toggles, so a later change of the
        // look-and-feel does not reach them.
        b->setColour (juce::TextButton::buttonOnColourId, findColour (10020));
        b->setColour (juce::TextButton::textColourOffId, findColour (10006));
        b->setColour (juce::TextButton::textColourOnId, findColour (10000));
        b->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        addAndMakeVisible (b);
    }
    setSize (130, 100);
}

ttControlRowUI::~ttControlRowUI()
{
    removeMouseListener (this);
    toggleOne.removeListener (this);
    toggleTwo.removeListener (this);
}

// Both toggles land here and are not told apart: either one makes the player notify its change
// listeners.
void ttControlRowUI::buttonClicked (juce::Button*)
{
    if (player != nullptr)
        player->sendChangeMessage();
    repaint();
}

void ttControlRowUI::resized()
{
    const int w = getWidth(), h = getHeight();
    disc.setBounds (0, 0, w / 2, h);
    // At the initial 130 by 100 the platter takes 65 pixels, x0 is 69 and c is 28, so the two
    // columns span 69 to 97 and 97 to 125.
    const int x0 = w / 2 + 4, c = w / 4 - 4;
    freqSlider.setBounds (x0, 0, c, h / 2);
    scratchSlider.setBounds (x0 + c, 0, c, h / 2);
    toggleOne.setBounds (x0, h - 24, c, 22);
    toggleTwo.setBounds (x0 + c, h - 24, c, 22);
}

//==============================================================================
SyncControl::SyncControl (SamplePlayer* p)
    : player (p)
    , tempo (tempo_pages::playerParam (p, SamplePlayer::tempoIndex))
    , pitch (tempo_pages::playerParam (p, SamplePlayer::pitchSemisIndex))
    , speed (tempo_pages::playerParam (p, SamplePlayer::speedIndex))
    , resync (tempo_pages::playerParam (p, SamplePlayer::resyncIndex))
    , syncLock (tempo_pages::playerParam (p, SamplePlayer::syncLockIndex))
{
    setName ("Tempo & Key");
    pitch.setDisplayName ("Pitch");
    speed.setDisplayName ("Freq");
    tempo.setDefaultRealValue (1.0);
    pitch.setDefaultRealValue (0.0);
    resync.setTooltip ("Resync to master");
    resync.setSquare (2);
    syncLock.setTooltip ("Always sync to master");
    syncLock.setSquare (1);

    // The id of an item is its number of measures, which lets comboBoxChanged pass it straight on.
    for (const auto* text : { "1", "2", "3", "4", "6", "8", "12", "16" })
        length.addItem (text, juce::String (text).getIntValue());
    // A combo box reserves id 0 for "nothing selected", so the offsets are shifted by 13: id 25 is
    // +12, 13 is 0 and 1 is -12. Counting down puts the highest offset at the top.
    for (int id = 25; id >= 1; --id)
    {
        const int offset = id - 13;
        key.addItem ((offset > 0 ? " +" : " ") + juce::String (offset), id);
    }
    if (player != nullptr)
    {
        // The player's present values appear as placeholder text, not as a selection, so opening
        // the page writes nothing back to the player.
        length.setTextWhenNothingSelected (juce::String (player->getPlayerParam (SamplePlayer::measureLengthBaseIndex).getRealValue()));
        key.setTextWhenNothingSelected (juce::String (player->getPlayerParam (SamplePlayer::pitchSemisIndex).getRealValue()));
        player->getPlayerParam (SamplePlayer::syncLockIndex).addChangeListener (this);
    }
    length.addListener (this);
    key.addListener (this);

    for (juce::Component* c : { static_cast<juce::Component*> (&resync), static_cast<juce::Component*> (&syncLock),
                                static_cast<juce::Component*> (&tempo), static_cast<juce::Component*> (&pitch),
                                static_cast<juce::Component*> (&speed), static_cast<juce::Component*> (&length),
                                static_cast<juce::Component*> (&key) })
        addAndMakeVisible (c);
    // The listener reports later changes only, so the starting state has to be set here.
    updateTempoEnablement();
    setSize (180, 150);
}

SyncControl::~SyncControl()
{
    // The parameter belongs to the player and can outlive this page; left registered, it would
    // call back into a destroyed object.
    if (player != nullptr)
        player->getPlayerParam (SamplePlayer::syncLockIndex).removeChangeListener (this);
    length.removeListener (this);
    key.removeListener (this);
}

void SyncControl::updateTempoEnablement()
{
    // Any value other than exactly 0 counts as locked. Without a player the tempo control keeps
    // the state it had.
    if (player != nullptr)
        tempo.setEnabled (player->getPlayerParam (SamplePlayer::syncLockIndex).getRealValue() == 0.0f);
}

void SyncControl::comboBoxChanged (juce::ComboBox* box)
{
    // A key choice is shown only; the pitch stays where it is.
    if (box == &length && player != nullptr && length.getSelectedId() != 0)
        player->setMeasureLengthBase ((float) length.getSelectedId());
}

void SyncControl::resized()
{
    const int w = getWidth(), h = getHeight();
    const int a = w / 2;
    resync.setBounds (0, 0, (int) (0.7f * (float) a), 20);
    syncLock.setBounds (resync.getRight(), 0, (int) (0.3f * (float) a), 20);
    // The 62 pixels are the 22 above the sliders, a 20 pixel gap and the 20 of the lists. At 180
    // by 150, d is 88 and e is 60: the sliders end at 110 and the lists fill 130 to 150.
    const int d = h - 62, e = w / 3;
    tempo.setBounds (0, 22, e, d);
    length.setBounds (0, tempo.getBottom() + 20, e, 20);
    pitch.setBounds (e, 22, e, d);
    key.setBounds (e, pitch.getBottom() + 20, e, 20);
    speed.setBounds (2 * e, 22, e, d);
    repaint();
}

void SyncControl::paint (juce::Graphics& g)
{
    g.setFont (juce::Font (13.0f, juce::Font::italic));
    g.setColour (findColour (10020));
    // The captions take their place from the lists' bounds and so follow the layout; their 15
    // pixels fit in the gap that resized leaves.
    g.drawText ("measures", juce::Rectangle<int> (length.getX(), length.getY() - 15, length.getWidth(), 15), juce::Justification::centred, false);
    g.drawText ("key", juce::Rectangle<int> (key.getX(), key.getY() - 15, key.getWidth(), 15), juce::Justification::centred, false);
}
