/*
 * Frames an effect's panel as its editor; both creators seed the shared palette before createPanel
 * runs, so a panel under construction already finds the new colours.
 */
#include "effects/EffectPanels.h"

namespace EffectPanels
{
void seedPalette (juce::Colour seed)
{
    if (auto* style = ProgramLook::findDefault())
        style->setSeedColour (seed, 1.0f);
}

juce::AudioProcessorEditor* createSizedEditor (InternalPlugin& effect, juce::Colour seed, int width, int height,
                                               const EditorRegistry::FrameSteps& steps)
{
    seedPalette (seed);
    auto* panel = effect.createPanel();
    if (panel != nullptr)
        panel->setSize (width, height);
    return EditorRegistry::frame (effect, panel, steps);
}

juce::AudioProcessorEditor* createSeededEditor (InternalPlugin& effect, juce::Colour accent, const EditorRegistry::FrameSteps& steps)
{
    // withBrightness replaces the brightness and keeps hue and saturation, so only those two of
    // the accent count.
    seedPalette (accent.withBrightness (0.1f));
    return EditorRegistry::frame (effect, effect.createPanel(), steps);
}
} // namespace EffectPanels
