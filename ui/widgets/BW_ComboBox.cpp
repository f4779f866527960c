/*
 * Registers a combo box as listener with one parameter at a time, moving the registration in
 * setParameter and giving it back in the destructor, and keeps a separate name label as wide as
 * the box.
 */
#include "ui/widgets/BW_ComboBox.h"

#include "parameters/MidiParam.h"

namespace
{
constexpr int nameLabelColourId = 10006;
constexpr int nameLabelHeight = 10;
} // namespace

BW_ComboBox::BW_ComboBox (const juce::String& name, MidiParam* newParameter)
    : juce::ComboBox (name)
    , nameLabel ("SliderName-nameLabel", name)
{
    nameLabel.setName ("namelabel");
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setColour (juce::Label::textColourId, getLookAndFeel().findColour (nameLabelColourId));
    nameLabel.setSize (getWidth(), nameLabelHeight);
    nameLabel.setVisible (false);

    setName ("BW combobox");
    setParameter (newParameter);
}

BW_ComboBox::~BW_ComboBox()
{
    if (auto* p = parameter.get())
        p->removeChangeListener (this);
}

void BW_ComboBox::setParameter (MidiParam* newParameter)
{
    // Binding the same parameter again must not touch its listener list; null is also equal to a
    // parameter that has been deleted meanwhile.
    if (newParameter == parameter.get())
        return;

    if (auto* old = parameter.get())
        old->removeChangeListener (this);

    parameter = newParameter;

    if (newParameter != nullptr)
        newParameter->addChangeListener (this);
}

void BW_ComboBox::colourChanged()
{
    juce::ComboBox::colourChanged();

    // Passes on colours set on the box itself; look-and-feel defaults are left for the children to
    // find.
    for (auto* child : getChildren())
        copyAllExplicitColoursTo (*child);
}

void BW_ComboBox::resized()
{
    juce::ComboBox::resized();
    nameLabel.setSize (getWidth(), nameLabelHeight);
}

void BW_ComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // No editor binds a parameter here: a change only asks for a repaint while the box is unseen.
    if (getWidth() == 0 || getPeer() == nullptr)
        repaint();
}
