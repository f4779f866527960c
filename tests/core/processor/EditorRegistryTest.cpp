/*
 * Takes the factory effects through the calls that would open an editor or a panel, in a program
 * without a UI, and expects nothing back.
 */
#include "core/processor/EditorRegistry.h"
#include "support/FactoryEffects.h"

#include <gtest/gtest.h>

// The engine's programs link no UI: no panel, no editor, and the window hooks do nothing.
TEST (EditorRegistryWithoutUi, NoBuiltInEffectHasAnEditorAndAskingForOneIsHarmless)
{
    tamberlo::test::forEachFactoryEffect ([] (InternalPlugin& effect)
                                          {
                                              EXPECT_FALSE (effect.hasEditor());
                                              // The unique_ptr owns whatever comes back, so a
                                              // panel returned against expectation is still freed.
                                              EXPECT_EQ (std::unique_ptr<juce::Component> (effect.createPanel()), nullptr);
                                              EXPECT_EQ (std::unique_ptr<juce::AudioProcessorEditor> (effect.createEditor()), nullptr);
                                              EditorRegistry::showWindowFor (&effect, false);
                                              EditorRegistry::closeWindowsFor (&effect); });
}
