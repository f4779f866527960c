#include "effects/EffectPanels.h"

#include "ui/shell/AP_Editor.h"
#include "ui/widgets/StyleSheet.h"

namespace EffectPanels
{
juce::AudioProcessorEditor* createSeededEditor (InternalPlugin& effect, juce::Colour accent)
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->setSeedColour (accent.withBrightness (0.1f), 1.0f);
    return new AP_Editor (effect.createPanel(), &effect);
}

juce::Component* createPlaceholderPanel (const juce::String& name)
{
    auto* panel = new juce::Component (name);
    panel->setSize (150, 150);
    return panel;
}
} // namespace EffectPanels
