/*
 * Checks which component a processor or modulator hands out for its editing. A processor's
 * createPanel asks EditorRegistry with its own type and gets either the registered panel or a
 * generic placeholder, and createEditor wraps that panel in an AP_Editor frame with a bar above
 * it. The tests therefore look at two levels: bare panels with their own sizes, and framed editors
 * whose panel is reached through getPanel. Panels and editors come back as raw pointers that the
 * caller owns, so each goes straight into a unique_ptr and is destroyed before the object it
 * edits.
 */
#include "core/processor/EditorRegistry.h"
#include "core/chain/GainProcessor.h"
#include "core/instrument/TamberloProcessor.h"
#include "dsp/filters/FlowFilterProcessor.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/ZestoraProcessor.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/VibratoProcessor.h"
#include "parameters/AutoMod.h"
#include "parameters/MetaMod.h"
#include "support/FactoryEffects.h"
#include "support/TestProcessor.h"
#include "ui/effect_editors/FlowFilterUI.h"
#include "ui/effect_editors/GainUI.h"
#include "ui/modulation/BlankModUI.h"
#include "ui/shell/AP_Editor.h"
#include "ui/shell/TamberloEditor.h"

#include <gtest/gtest.h>

// The factory function a JUCE plug-in defines for its wrappers. The declaration has to stay at
// global scope: inside the unnamed namespace it would name a different function that has no
// definition.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// Processors that ask the registry for their panel, as the built-in ones do.
class UnregisteredProcessor : public tamberlo::test::TestProcessor
{
public:
    UnregisteredProcessor()
        : tamberlo::test::TestProcessor (1, "Unregistered")
    {
    }
    // The static type of *this picks the registration, so this override cannot move to a base
    // shared with RegisteredProcessor: both would then ask under the same type.
    juce::Component* createPanel() override { return EditorRegistry::createPanel (*this); }
};

class RegisteredProcessor : public tamberlo::test::TestProcessor
{
public:
    RegisteredProcessor()
        : tamberlo::test::TestProcessor (1, "Registered")
    {
    }
    juce::Component* createPanel() override { return EditorRegistry::createPanel (*this); }
};

// Keeps the processor it was built for, so the test can tell that the factory received the very
// instance that asked.
class RegisteredPanel : public juce::Component
{
public:
    explicit RegisteredPanel (RegisteredProcessor& p)
        : processor (p)
    {
        // Neither number matches the placeholder's width of 150, and 123 is lower than the frame's
        // least panel height, so the framed test also sees the height raised to 200.
        setSize (321, 123);
    }
    RegisteredProcessor& processor;
};
} // namespace

TEST (EditorRegistry, EveryBuiltInEffectHasAFramedEditor)
{
    tamberlo::test::forEachFactoryEffect ([] (InternalPlugin& effect)
                                          {
                                              EXPECT_TRUE (effect.hasEditor());
                                              // The editor lives only for this call, so it is gone
                                              // while its effect still exists. A failed ASSERT
                                              // below leaves just this lambda, not the whole test.
                                              std::unique_ptr<juce::AudioProcessorEditor> editor (effect.createEditor());
                                              auto* frame = dynamic_cast<AP_Editor*> (editor.get());
                                              ASSERT_NE (frame, nullptr);
                                              // Higher than the bar alone means there is room left
                                              // for a panel.
                                              EXPECT_GT (frame->getHeight(), (int) frame->getLayout().barHeight); });
}

// Keyed by the type whose createPanel asks: a subclass without its own gets its base's panel.
TEST (EditorRegistry, PanelsComeFromTheTypesRegistrationElseTheGenericOne)
{
    struct Case
    {
        int typeId;
        int width, height;
        bool named; // a placeholder named after the effect
    };
    // These are the sizes the panels give themselves. createPanel is called without a frame, so
    // neither bar nor border is included.
    const Case cases[] = {
        { ZestoraProcessor::typeId, 670, 280, false },
        { ChorusProcessor::typeId, 450, 200, false },
        { VibratoProcessor::typeId, 450, 200, false },
        { CompressorProcessor::typeId, 715, 520, false },
        { GainProcessor::typeId, 150, 150, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typeId);
        std::unique_ptr<InternalPlugin> effect (InternalPlugin::createEffect (c.typeId));
        ASSERT_NE (effect, nullptr);
        std::unique_ptr<juce::Component> panel (effect->createPanel());
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getWidth(), c.width);
        EXPECT_EQ (panel->getHeight(), c.height);
        if (c.named)
            EXPECT_EQ (panel->getName(), effect->getName());
    }

    // Size alone cannot prove the gain panel, as the generic one is 150 wide too, so the concrete
    // class is checked here.
    std::unique_ptr<InternalPlugin> gain (InternalPlugin::createEffect (GainProcessor::typeId));
    // The temporary unique_ptr lives until the comparison is done and then deletes the panel,
    // while the effect is still alive.
    EXPECT_NE (dynamic_cast<GainUI*> (std::unique_ptr<juce::Component> (gain->createPanel()).get()), nullptr);
    std::unique_ptr<InternalPlugin> filter (InternalPlugin::createEffect (FlowFilterProcessor::typeId));
    EXPECT_NE (dynamic_cast<FlowFilterUI*> (std::unique_ptr<juce::Component> (filter->createPanel()).get()), nullptr);
}

TEST (EditorRegistry, AnUnregisteredTypeGetsTheGenericPanelAndARegisteredOneItsOwn)
{
    // Must run before createEditor below, which reaches the registry through createPanel. The
    // factory gets the processor already typed, so it needs no cast.
    EditorRegistry::registerPanel<RegisteredProcessor> ([] (RegisteredProcessor& p)
                                                        { return new RegisteredPanel (p); });

    UnregisteredProcessor unregistered;
    std::unique_ptr<juce::Component> generic (unregistered.createPanel());
    ASSERT_NE (generic, nullptr);
    EXPECT_EQ (generic->getName(), "Unregistered");
    EXPECT_EQ (generic->getWidth(), 150);

    RegisteredProcessor registered;
    // Declared after the processor, so it is destroyed first and the panel's reference never
    // dangles.
    std::unique_ptr<juce::AudioProcessorEditor> editor (registered.createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    auto* own = dynamic_cast<RegisteredPanel*> (frame->getPanel());
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (&own->processor, &registered);
    // The panel keeps its width under the bar; its height is raised to the frame's least.
    EXPECT_EQ (own->getBounds(), juce::Rectangle<int> (4, 28, 321, 200));
    // The border takes 4 pixels on each side, the same 4 as the panel's x above: 329 in all.
    EXPECT_EQ (frame->getWidth(), 321 + 8);
}

TEST (EditorRegistry, TheMasterInstrumentFramesItsMainPanel)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto* instrument = dynamic_cast<TamberloProcessor*> (processor.get());
    ASSERT_NE (instrument, nullptr);

    // The cast pointer owns nothing; processor keeps the instrument alive until the end of the
    // test.
    std::unique_ptr<juce::AudioProcessorEditor> editor (instrument->createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    EXPECT_NE (dynamic_cast<TamberloEditor*> (frame->getPanel()), nullptr);
    EXPECT_GT (editor->getHeight(), (int) frame->getLayout().barHeight);
    // The editor goes first because it refers to the instrument, then the loader thread is stopped
    // before the instrument itself is destroyed at the end of the scope.
    editor.reset();
    instrument->stopLoaderThread();
}

TEST (EditorRegistry, AGenericModulatorIsEditedInTheBlankEditor)
{
    AutoMod::Ptr mod (new AutoMod());
    std::unique_ptr<juce::Component> editor (mod->createEditor());
    auto* blank = dynamic_cast<BlankModUI*> (editor.get());
    ASSERT_NE (blank, nullptr);
    EXPECT_EQ (blank->getModulator(), mod.get());

    // A null editor is a valid answer here, so code that opens modulator editors has to check for
    // it.
    MetaMod::Ptr meta (new MetaMod());
    EXPECT_EQ (meta->createEditor(), nullptr) << "the meta modulator is edited elsewhere";
}
