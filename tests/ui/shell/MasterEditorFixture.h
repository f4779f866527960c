#pragma once

#include "core/instrument/MasterProcessor.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedDataTestSupport.h"
#include "ui/shell/AP_Editor.h"
#include "ui/shell/PluginWindow.h"

#include <gtest/gtest.h>

namespace tamberlo::test
{
/** The instrument made as every deliverable makes it, prepared, for a test of its editor in its
    frame; at the end the plug-in windows and the frame go before the processor. */
class MasterEditorTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        shared = MySharedData::getInstance();
        processor.reset (createMasterProcessor());
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 512);
    }

    void TearDown() override
    {
        PluginWindow::closeAllWindows();
        frame.reset();
        afterTheFrame();
        if (processor != nullptr)
            processor->releaseResources();
        processor.reset();
        shared.reset();
        SharedDataTest::TearDown();
    }

    /** What a test's own windows let go of once the frame is gone. */
    virtual void afterTheFrame() {}

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<AP_Editor> frame;
};
} // namespace tamberlo::test
