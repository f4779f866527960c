#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/OverdriveProcessor.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/OverdriveUI.h"
#include "ui/effect_editors/TransferCurve.h"

using namespace tamberlo::test;
using O = OverdriveProcessor;

TEST_F (GraphWindowTest, OverdrivePanelLaysOutItsThreeSectionsBetweenTheMeters)
{
    O drive;
    std::unique_ptr<juce::Component> made (drive.createPanel());
    auto* panel = dynamic_cast<OverdriveUI*> (made.get());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 600);
    EXPECT_EQ (panel->getHeight(), 210);
    ASSERT_NE (dynamic_cast<TransferCurve*> (panel->transferView.get()), nullptr);

    EXPECT_EQ (panel->inputMeter.getBounds(), juce::Rectangle<int> (0, 0, 35, 210));
    EXPECT_EQ (panel->oscilloscope.getBounds(), juce::Rectangle<int> (39, 12, 240, 126));
    for (int index = O::fattenIndex; index <= O::distEIndex; ++index)
        EXPECT_NEAR (panel->sliders[index]->getWidth(), 46, 1) << index;
    const int fattenRoom = panel->sliders[O::distBIndex]->getX() - panel->sliders[O::fattenIndex]->getX();
    const int otherRoom = panel->sliders[O::distCIndex]->getX() - panel->sliders[O::distBIndex]->getX();
    EXPECT_NEAR ((float) fattenRoom / (float) otherRoom, 1.2f, 0.05f);

    EXPECT_EQ (panel->spectrum.getX(), panel->oscilloscope.getRight() + 4);
    EXPECT_EQ (panel->spectrum.getWidth(), 90);
    EXPECT_EQ (panel->transferView->getX(), panel->spectrum.getRight() + 4);
    EXPECT_EQ (panel->transferView->getRight(), 600 - 39);
    EXPECT_EQ (panel->outputMeter.getX(), panel->transferView->getRight() + 4);
    EXPECT_EQ (panel->outputMeter.getBottom(), panel->transferView->getBottom() + 4);
    EXPECT_EQ (panel->sliders[O::mixIndex]->getBounds(), juce::Rectangle<int> (565, panel->outputMeter.getBottom() + 4, 35, 210 - 4 - panel->outputMeter.getBottom() - 4));
    for (int index : { (int) O::enabledIndex, (int) O::driveIndex, (int) O::postGainIndex })
        EXPECT_FALSE (panel->sliders[index]->isVisible()) << index;
    for (auto* slider : panel->sliders)
        if (slider->isVisible())
            EXPECT_TRUE (panel->getLocalBounds().contains (slider->getBounds())) << slider->getName();
    EXPECT_EQ (panel->inputMeter.getSlider()->getParameter(), drive.getParam (O::driveIndex));
    EXPECT_EQ (panel->outputMeter.getSlider()->getParameter(), drive.getParam (O::postGainIndex));
    paintAndSnapshot (*panel, "overdrive-panel");
}

TEST_F (GraphWindowTest, OverdriveLevelKnobKeepsDrivingTheCompressorsThreshold)
{
    O drive;
    OverdriveUI panel (&drive);
    auto* level = panel.sliders[O::thresholdIndex];
    EXPECT_EQ (level->getName(), "Level");
    EXPECT_EQ (panel.sliders[O::attackIndex]->getName(), "A");
    EXPECT_EQ (panel.sliders[O::releaseIndex]->getName(), "R");
    ASSERT_EQ (level->getParameter(), drive.getParam (O::thresholdIndex));
    level->getParameter()->setRealValue (-33.0f);
    EXPECT_NEAR (drive.getCompressor().getParam (CompressorProcessor::thresholdIndex)->getRealValue(), -33.0f, 1.0e-3f);
}
