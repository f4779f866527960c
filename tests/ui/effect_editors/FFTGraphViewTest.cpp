#include "GraphTestSupport.h"

#include "core/shared/SharedConstants.h"
#include "dsp/filters/FlowFilterProcessor.h"
#include "ui/effect_editors/FFTGraphView.h"

using namespace tamberlo::test;

namespace
{
constexpr double viewRate = 44100.0;
constexpr int viewBlock = 512;

class FFTGraphViewTest : public GraphWindowTest
{
protected:
    void SetUp() override
    {
        GraphWindowTest::SetUp();
        owner = std::make_unique<FlowFilterProcessor>();
        owner->prepare (viewRate, viewBlock);
        owner->getParam (2)->setRealValue (20000.0f);
    }

    void TearDown() override
    {
        owner.reset();
        GraphWindowTest::TearDown();
    }

    void feedSine (double hz, float amplitude)
    {
        juce::AudioBuffer<float> buffer (2, viewBlock);
        juce::MidiBuffer midi;
        for (int i = 0; i < viewBlock; ++i, ++index)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * index / viewRate));
        owner->process (buffer, midi);
    }

    // Made in SetUp, after the check that no shared data is left over.
    std::unique_ptr<FlowFilterProcessor> owner;
    int index = 0;
};
} // namespace

// A steady 1 kHz tone through the filter effect: within a second of audio, fed in real time,
// the held curve's peak sits within 2 pixels of where the shared axis puts 1 kHz.
TEST_F (FFTGraphViewTest, HeldCurvePeaksAtTheTonesFrequency)
{
    auto& effect = *owner;
    FFTGraphView view (&effect.getAnalyser());
    view.setRenderSize (600, 300);
    const float expectedX = SharedConstants::convertSpectrumNormalized_Mel (20.0f, 20000.0f, 1000.0f) * 600.0f;

    float peakX = -1.0f;
    const auto peakFound = [&]
    {
        const auto held = view.getHeldValues();
        if (held.empty())
            return false;
        const auto at = std::max_element (held.begin(), held.end()) - held.begin();
        peakX = (float) at / (float) held.size() * 600.0f;
        return *std::max_element (held.begin(), held.end()) > 0.0f && std::abs (peakX - expectedX) <= 2.0f;
    };

    const int blocksPerSecond = (int) (viewRate / viewBlock);
    bool found = false;
    for (int block = 0; block < blocksPerSecond && ! found; ++block)
    {
        feedSine (1000.0, 0.5f);
        // Real time: one block's worth of wall time, during which the render thread runs.
        pumpMessages (juce::roundToInt (1000.0 * viewBlock / viewRate));
        found = peakFound();
    }
    EXPECT_TRUE (found) << "peak at " << peakX << " px, 1 kHz at " << expectedX << " px, frames " << view.getNumFramesPublished();
}

TEST_F (FFTGraphViewTest, RenderSizeIsHalvedAndClampedWithItsPointCount)
{
    auto& effect = *owner;
    struct Case
    {
        int side, renderSide, points;
    };
    // Half the side within 20 .. 1024; one point per render column within 128 .. 512.
    const Case cases[] = { { 10, 20, 128 }, { 600, 300, 300 }, { 3000, 1024, 512 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.side);
        FFTGraphView view (&effect.getAnalyser()); // never started: no message loop runs here
        view.setRenderSize (c.side, c.side);
        view.renderCycle();
        EXPECT_EQ (view.getRenderImageBounds(), juce::Rectangle<int> (c.renderSide, c.renderSide));
        EXPECT_EQ (view.getNumPoints(), c.points);
    }
}

TEST_F (FFTGraphViewTest, LengthButtonsSetTheAnalysisWindowWithOrWithoutAnOwner)
{
    auto& effect = *owner;
    FFTGraphView view (&effect.getAnalyser());
    struct Case
    {
        int button, fftSize;
    };
    // The next power of two of 50, 100, 250 ms at 44.1 kHz: 2205 -> 4096, 4410 -> 8192, 11025 -> 16384.
    for (const auto& c : { Case { 1, 8192 }, Case { 2, 16384 }, Case { 0, 4096 } })
    {
        view.options.lengthButtons[c.button]->onClick();
        EXPECT_EQ (effect.getAnalyser().getFftSize(), c.fftSize);
        EXPECT_EQ (view.options.length, c.button);
    }

    int calls = 0;
    view.options.typeButtons[2]->onClick();
    EXPECT_EQ (view.options.type, 2) << "without a callback only the panel changes";
    view.options.onOptionsChanged = [&] (int type, int colour)
    {
        ++calls;
        EXPECT_EQ (type, 2);
        EXPECT_EQ (colour, 1);
    };
    view.options.colourButtons[1]->onClick();
    EXPECT_EQ (calls, 1);
}

// Two views on one analyser copy their spectra out under its lock; a size change while both
// render frees nothing they read.
TEST_F (FFTGraphViewTest, TwoViewsOnOneAnalyserKeepTheirOwnCopies)
{
    auto& effect = *owner;
    std::vector<float> a (300, -1.0f), b (300, -1.0f);
    for (int i = 0; i < 8; ++i)
        feedSine (1000.0, 0.5f);
    ASSERT_TRUE (effect.getAnalyser().copySpectrum (a.data(), 300, true));
    effect.getAnalyser().setFftLengthMs (250.0f);
    for (int i = 0; i < 8; ++i)
        feedSine (1000.0, 0.5f);
    ASSERT_TRUE (effect.getAnalyser().copySpectrum (b.data(), 300, true));
    EXPECT_FALSE (effect.getAnalyser().copySpectrum (b.data(), 0, true));
    const auto peak = [] (const std::vector<float>& v)
    { return std::max_element (v.begin(), v.end()) - v.begin(); };
    EXPECT_NEAR ((double) peak (a), (double) peak (b), 2.0);
}
