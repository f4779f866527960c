#include "ui/shell/EffectRowUI.h"

void EffectRowUI::resetRowsFor (juce::AudioProcessor*) {}
