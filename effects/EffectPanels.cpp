#include "effects/EffectPanels.h"

namespace EffectPanels
{
juce::AudioProcessorEditor* createSeededEditor (InternalPlugin& effect, juce::Colour accent)
{
    if (auto* style = ProgramLook::findDefault())
        style->setSeedColour (accent.withBrightness (0.1f), 1.0f);
    return EditorRegistry::frame (effect, effect.createPanel());
}
} // namespace EffectPanels
