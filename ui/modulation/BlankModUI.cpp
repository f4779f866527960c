/*
 * Offers the modulator kinds as a centred grid of icon buttons in an empty slot. A click goes to
 * chooseKind, which finds the enclosing row and its processor and has the processor change the
 * kind at this modulator's current index. That change ends with this editor being deleted, so no
 * use of its members may follow the call.
 */
#include "ui/modulation/BlankModUI.h"

#include "core/processor/InternalPlugin.h"
#include "ui/modulation/ModRow.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
std::unique_ptr<juce::Drawable> copyIcon (int index)
{
    // With no default look the result is null, which paintButton shows as a plain grey area.
    if (auto* look = ProgramLook::findDefault())
    {
        auto path = std::make_unique<juce::DrawablePath>();
        path->setPath (look->getIconPath (index));
        path->setFill (juce::Colours::white);
        return path;
    }
    return {};
}
} // namespace

BlankModUI::ModTypeSelector::ModTypeSelector (const juce::String& text, std::unique_ptr<juce::Drawable> iconToShow, int kindToSet)
    : juce::TextButton (text)
    , kind (kindToSet)
    , icon (std::move (iconToShow))
{
}

void BlankModUI::ModTypeSelector::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    const auto w = getWidth(), h = getHeight();
    if (w < 20 || h < 20)
        return;

    g.setColour (findColour (10001));
    g.fillRect (getLocalBounds().reduced (2));

    g.setColour (findColour (10006));
    g.drawText (getButtonText(), 0, 0, w, h / 3, juce::Justification::centred, true);

    // The label has the top third and the icon the rest, inset by 6: a 90 by 90 button gives an
    // area at (6, 36) of 78 by 48.
    const juce::Rectangle<float> iconArea (6.0f, (float) (h / 3 + 6), (float) juce::jmax (0, w - 12),
                                           (float) juce::jmax (0, h - h / 3 - 12));
    g.setColour (juce::Colour (0xff555555));
    g.fillRect (iconArea);
    if (icon != nullptr)
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    if (isMouseOver)
    {
        g.setColour (findColour (10005).withAlpha (0.5f));
        g.drawRect (getLocalBounds(), 3);
    }
}

BlankModUI::BlankModUI (AutoMod::Ptr modulatorToEdit)
    : modulator (std::move (modulatorToEdit))
{
    setName ("BlankModUI");
    for (const auto& choice : choices)
    {
        auto* button = buttons.add (new ModTypeSelector (choice.text, copyIcon (choice.icon), choice.kind));
        button->onClick = [this, kind = choice.kind]
        { chooseKind (kind); };
        addAndMakeVisible (button);
    }
}

BlankModUI::~BlankModUI() = default;

void BlankModUI::chooseKind (int kind)
{
    auto* row = findParentComponentOfClass<ModRow>();
    if (row == nullptr || row->getProcessor() == nullptr || modulator == nullptr)
        return;
    auto* processor = row->getProcessor();
    // The index is looked up on each click and not stored; a modulator no longer in the list gives
    // -1 and the click does nothing.
    const auto index = processor->getModulators().indexOf (modulator.get());
    if (index < 0)
        return;
    // The slot deletes this editor when the row hands it the new modulator.
    processor->setModulatorType (index, kind);
}

void BlankModUI::paint (juce::Graphics&)
{
    shiftColoursFromParent();
}

void BlankModUI::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The largest square that fits three columns and two rows with gaps of 4. At 368 by 204 that
    // is min (100, 120) = 100, x0 is 30 and button 4 lands at (134, 104). In a tiny slot c turns
    // negative, hence the jmax below.
    const auto c = juce::jmin ((h - 4.0f) / 2.0f, (w - 8.0f) / 3.0f);
    const auto x0 = (w - (3.0f * c + 8.0f)) / 2.0f;
    const auto y0 = (h - (2.0f * c + 4.0f)) / 2.0f;
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds ((int) (x0 + (float) (i % 3) * (c + 4.0f)), (int) (y0 + (float) (i / 3) * (c + 4.0f)),
                               juce::jmax (0, (int) c), juce::jmax (0, (int) c));
}
