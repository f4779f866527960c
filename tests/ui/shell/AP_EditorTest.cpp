#include "core/chain/GainProcessor.h"
#include "core/shared/MySharedData.h"

#include "UiSnapshot.h"
#include "ui/shell/AP_Editor.h"

#include <gtest/gtest.h>

// The frame's paint opens the gate that graphs and scopes wait for; moving it closes it again.
TEST (AP_Editor, PaintingTheFrameOpensThePaintingGateAndMovingItClosesIt)
{
    std::unique_ptr<InternalPlugin> gain (InternalPlugin::createEffect (GainProcessor::typeId));
    ASSERT_NE (gain, nullptr);
    auto shared = MySharedData::getInstance();
    shared->graphPaintingAllowed.store (false);
    shared->editorPainted.store (false);

    std::unique_ptr<juce::AudioProcessorEditor> editor (gain->createEditor());
    ASSERT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
    EXPECT_FALSE (shared->graphPaintingAllowed.load());

    tamberlo::test::paintAndSnapshot (*editor, "gain-editor");
    EXPECT_TRUE (shared->graphPaintingAllowed.load());
    EXPECT_TRUE (shared->editorPainted.load());

    juce::Component host;
    host.addAndMakeVisible (*editor);
    EXPECT_FALSE (shared->graphPaintingAllowed.load()) << "until it paints in its new place";
    EXPECT_TRUE (shared->editorPainted.load());

    host.removeChildComponent (editor.get());
    editor.reset();
    shared.reset();
}
