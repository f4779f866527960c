/*
 * Checks the overdrive's editor panel against its processor: where the panel puts its parts, which
 * parameters its controls hold, and whether its spectrum display puts a tone in the right place.
 * The layout and knob tests read the panel's members straight after building it. The spectrum test
 * has to feed audio first, since the display draws what the crossover's analyser has collected and
 * renders on a thread of its own. It therefore alternates between processing blocks and waiting
 * for a published frame.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "core/shared/SharedConstants.h"
#include "dsp/filters/FFTProcessor.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/DynamicsTestSupport.h"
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

    // Going across, the parts are 4 px apart: the meter ends at 35 and the oscilloscope runs from
    // 39 to 279, the spectrum from 283 to 373, and the transfer curve from 377 to 561. The output
    // meter starts at 565, which leaves it 35 px of the 600.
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
    // The height is worked out so that the mix slider ends at 206 wherever the output meter stops,
    // 4 px above the panel's lower edge.
    EXPECT_EQ (panel->sliders[O::mixIndex]->getBounds(), juce::Rectangle<int> (565, panel->outputMeter.getBottom() + 4, 35, 210 - 4 - panel->outputMeter.getBottom() - 4));
    for (int index : { (int) O::enabledIndex, (int) O::driveIndex, (int) O::postGainIndex })
        EXPECT_FALSE (panel->sliders[index]->isVisible()) << index;
    for (auto* slider : panel->sliders)
        if (slider->isVisible())
            EXPECT_TRUE (panel->getLocalBounds().contains (slider->getBounds())) << slider->getName();
    // The two meters' own sliders hold the drive and post gain parameters, whose plain sliders
    // were found hidden above.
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
    // The value is written through the knob's parameter and read back from the compressor, so a
    // break in the link between the two processors shows here.
    level->getParameter()->setRealValue (-33.0f);
    EXPECT_NEAR (drive.getCompressor().getParam (CompressorProcessor::thresholdIndex)->getRealValue(), -33.0f, 1.0e-3f);
}

// A 1 kHz sine through the distortion's own blocks: the spectrum scope's held curve, and the
// outline it paints, peak within 2 px of the column the shared axis gives 1 kHz.
TEST_F (GraphWindowTest, OverdriveSpectrumScopePeaksInTheColumnOfAOneKilohertzSine)
{
    O drive;
    prepareEffect (drive);
    drive.getEnabledParam().setRealValue (1.0f);
    OverdriveUI panel (&drive);
    auto& scope = panel.spectrum;
    auto& analyser = drive.getCrossover().getAnalyser();
    const float width = (float) scope.getWidth();
    const float expectedX = SharedConstants::convertSpectrumNormalized_Mel (20.0f, 20000.0f, 1000.0f) * width;

    float heldX = -1.0f;
    const auto heldPeakFound = [&]
    {
        const auto held = scope.view.getHeldValues();
        // A held curve of zeros has its first element as maximum, which would read as a peak in
        // column 0, so it counts as no peak yet.
        if (held.empty() || *std::max_element (held.begin(), held.end()) <= 0.0f)
            return false;
        // The position is stored before it is judged, so that a failure can report the last peak
        // seen; -1 means there was none.
        heldX = (float) (std::max_element (held.begin(), held.end()) - held.begin()) / (float) held.size() * width;
        return std::abs (heldX - expectedX) <= 2.0f;
    };

    // Each frame the scope's thread renders takes what the analyser holds: blocks go in until
    // a quarter of its window is waiting, then one frame is awaited.
    int position = 0;
    bool found = false;
    for (int block = 0; block < (int) dynamicsRate / dynamicsBlock && ! found; ++block)
    {
        runSignal (drive, sine (1000.0, 0.25f), dynamicsBlock, position);
        if (analyser.getNumSamplesReady() < analyser.getFftSize() / 4)
            continue;
        // The count is taken before the wait, so only a frame published after this point ends it.
        const int frames = scope.view.getNumFramesPublished();
        ASSERT_TRUE (pumpUntil ([&] { return scope.view.getNumFramesPublished() > frames; }, slowWorkLimitMs)) << "the scope never rendered";
        found = heldPeakFound();
    }
    ASSERT_TRUE (found) << "held peak at " << heldX << " px, 1 kHz at " << expectedX << " px";

    // The painted outline's highest point: the top-most row that differs from the plate.
    const auto image = paintAndSnapshot (scope, "overdrive-spectrum-1khz");
    const auto plate = image.getPixelAt (0, image.getHeight() / 4);
    int topRow = image.getHeight(), firstColumn = -1, lastColumn = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getARGB() != plate.getARGB())
            {
                // A higher row restarts the span and an equal one extends it. If columns 40, 41
                // and 42 first differ at rows 12, 10 and 10, the span is 41 to 42 and its middle
                // 41.5.
                if (y < topRow)
                    topRow = y, firstColumn = lastColumn = x;
                else if (y == topRow)
                    lastColumn = x;
                break;
            }
    ASSERT_LT (topRow, image.getHeight()) << "nothing painted over the plate";
    EXPECT_GT (topRow, 0) << "the peak is clipped at the top";
    EXPECT_NEAR (0.5f * (float) (firstColumn + lastColumn), expectedX, 2.0f) << "painted peak at row " << topRow;
}
