#include "ui/effect_editors/Spectrogram.h"

#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "ui/effect_editors/GraphColourIds.h"

#include <cmath>

namespace spectrogram_view
{
constexpr float brightnessScale = 2.5f;
constexpr float phaseFloor = 0.01f;
constexpr float cepstrumScale = 0.25f;
constexpr int minimumSide = 20;
constexpr int minimumPicture = 10;
constexpr juce::uint32 columnColour = 0xff800080;
constexpr juce::uint32 cursorColour = 0xffffd700;

float at (const std::vector<float>& values, float x)
{
    const auto index = (size_t) (x * (float) values.size());
    return index < values.size() ? values[index] : 0.0f;
}

float rowFrequency (float x)
{
    return SharedConstants::convertSpectrumFullRange_Mel (20.0f, 20000.0f, x);
}
} // namespace spectrogram_view

Spectrogram::Spectrogram (FFT_History* h)
    : history (h)
{
    using namespace spectrogram_view;
    picture = juce::Image (juce::Image::ARGB, history != nullptr ? FFT_History::frameCount : 1000, 200, true);
    modeBox.addItemList ({ "FFT Mag", "FFT Phase", "FFT Change", "Mel FFT", "Mel Change", "MFCC", "MFCC Change" }, 1);
    modeBox.setSelectedId (fftMagnitude, juce::dontSendNotification);
    modeBox.setAlpha (0.0f);
    addAndMakeVisible (modeBox);
    // The box's own enter and exit come here too, so moving onto it keeps it shown.
    modeBox.addMouseListener (this, true);
    buildRowColours();
    setOpaque (true);
}

Spectrogram::~Spectrogram()
{
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&modeBox, false);
    modeBox.removeMouseListener (this);
}

void Spectrogram::buildRowColours()
{
    const int h = picture.getHeight();
    rowHues.resize ((size_t) h);
    rowSaturations.resize ((size_t) h);
    for (int i = 0; i < h; ++i)
    {
        const auto x = 1.0f - (float) i / (float) h;
        const auto c = juce::Colour (spectrogram_view::columnColour).withRotatedHue (x);
        rowHues[(size_t) i] = c.getHue();
        rowSaturations[(size_t) i] = c.getSaturation();
    }
}

void Spectrogram::resized()
{
    using namespace spectrogram_view;
    modeBox.setBounds (4, 4, 100, 20);
    if (getWidth() <= minimumSide || getHeight() <= minimumSide)
        return;

    const int w = juce::jmax (minimumPicture, history != nullptr ? history->getNumFrames() : 1000);
    const int h = juce::jmax (minimumPicture, juce::jmin (getHeight(), maxPictureHeight));
    if (picture.getWidth() == w && picture.getHeight() == h)
        return;
    picture = juce::Image (juce::Image::ARGB, w, h, true);
    buildRowColours();
}

void Spectrogram::mouseEnter (const juce::MouseEvent&)
{
    showModeBox (true);
}

void Spectrogram::mouseExit (const juce::MouseEvent& e)
{
    // Leaving the view for its own box is no exit.
    showModeBox (getLocalBounds().contains (e.getEventRelativeTo (this).getPosition()));
}

void Spectrogram::showModeBox (bool shouldShow)
{
    juce::Desktop::getInstance().getAnimator().animateComponent (&modeBox, modeBox.getBounds(), shouldShow ? 1.0f : 0.0f,
                                                                 (int) fadeMs, false, 1.0, 1.0);
}

//==============================================================================
int Spectrogram::binIndexAt (int numBins, float x, double rate)
{
    if (x >= 1.0f || rate <= 0.0 || numBins <= 0)
        return numBins;
    const auto hz = (double) spectrogram_view::rowFrequency (x);
    // The frame holds numBins bins spaced by rate / numBins: the nearest one to the row.
    return juce::jlimit (0, numBins, (int) std::lround (hz * (double) numBins / rate));
}

float Spectrogram::valueAt (int mode, const FftFrame& frame, const std::vector<float>& previous, float x, double rate)
{
    using namespace spectrogram_view;
    switch (mode)
    {
        case fftMagnitude:
        case fftPhase:
        case fftChange:
        {
            const int bins = (int) frame.records.size();
            const int index = binIndexAt (bins, x, rate);
            if (index >= bins)
                return 0.0f;
            const auto& record = frame.records[(size_t) index];
            if (mode == fftMagnitude)
                return record.magnitude;
            if (mode == fftChange)
                return record.magnitudeChange;
            return record.magnitude > phaseFloor ? record.phaseDeviation + 1.0f : 0.0f;
        }
        case melBands:
            return at (frame.bands, x);
        case melChange:
            return at (frame.bandChange, x);
        case cepstrum:
            return at (frame.cepstrum, x) * cepstrumScale;
        case cepstrumChange:
        {
            const auto index = (size_t) (x * (float) frame.cepstrum.size());
            if (index >= frame.cepstrum.size())
                return 0.0f;
            const auto before = index < previous.size() ? previous[index] : 0.0f;
            return (frame.cepstrum[index] - before) * cepstrumScale;
        }
        default:
            return 0.0f;
    }
}

float Spectrogram::valueAt (const FftFrame& frame, const std::vector<float>& previous, float x) const
{
    const double rate = history != nullptr ? history->getSourceRate() : 0.0;
    return valueAt (getMode(), frame, previous, x, rate > 0.0 ? rate : sharedData->getSampleRate());
}

void Spectrogram::paintColumn (int k, int numFrames, const FftFrame& frame, const std::vector<float>& previous)
{
    using namespace spectrogram_view;
    const int pw = picture.getWidth(), ph = picture.getHeight();
    if (numFrames <= 0 || ! juce::isPositiveAndBelow (k, numFrames) || pw <= 0 || ph <= 0)
        return;

    const int x0 = (int) ((juce::int64) k * pw / numFrames);
    const int x1 = juce::jmin (pw - 1, (int) ((juce::int64) (k + 1) * pw / numFrames));
    const int mode = getMode();
    const double historyRate = history != nullptr ? history->getSourceRate() : 0.0;
    const double rate = historyRate > 0.0 ? historyRate : sharedData->getSampleRate();

    juce::Image::BitmapData data (picture, x0, 0, x1 - x0 + 1, ph, juce::Image::BitmapData::writeOnly);
    float b = 0.0f;
    for (int i = 0; i < ph; ++i)
    {
        const auto x = 1.0f - (float) i / (float) ph;
        const auto v = valueAt (mode, frame, previous, x, rate);
        // A falling value keeps the brightness of the row above.
        if (v >= 0.0f)
            b = juce::jlimit (0.0f, 1.0f, v / brightnessScale);
        const auto colour = juce::Colour::fromHSV (rowHues[(size_t) i], rowSaturations[(size_t) i], b, 1.0f);
        for (int px = 0; px < data.width; ++px)
            data.setPixelColour (px, i, colour);
    }
}

int Spectrogram::paintNewColumns()
{
    if (history == nullptr)
        return 0;
    const int frames = history->getNumFrames();
    const int next = history->getNextFrame();
    // A ring of no frames, or a write index outside it, paints nothing.
    if (frames <= 0 || ! juce::isPositiveAndBelow (next, frames))
        return 0;
    if (! juce::isPositiveAndBelow (lastColumn, frames))
        lastColumn = next;

    int painted = 0;
    const bool wantsPrevious = getMode() == cepstrumChange;
    while (lastColumn != next && painted < frames)
    {
        const int before = (lastColumn + frames - 1) % frames;
        if (wantsPrevious && previousIndex != before)
        {
            previousCepstrum.clear();
            if (history->copyFrame (before, current))
                previousCepstrum = current.cepstrum;
        }
        if (history->copyFrame (lastColumn, current))
            paintColumn (lastColumn, frames, current, previousCepstrum);
        previousCepstrum = current.cepstrum;
        previousIndex = lastColumn;
        lastColumn = (lastColumn + 1) % frames;
        ++painted;
    }
    return painted;
}

bool Spectrogram::hasNewFrame()
{
    return history != nullptr && history->getNumFrames() > 0 && history->getNextFrame() != lastColumn;
}

void Spectrogram::repaintNewFrame()
{
    const int frames = history != nullptr ? history->getNumFrames() : 0;
    const int next = history != nullptr ? history->getNextFrame() : 0;
    if (frames <= 0 || ! juce::isPositiveAndBelow (lastColumn, frames) || ! juce::isPositiveAndBelow (next, frames))
    {
        repaint();
        return;
    }
    // The cursor's stroke and a column's rounding reach a few pixels past their x.
    constexpr int margin = 4;
    const auto w = (juce::int64) getWidth();
    const auto h = getHeight();
    const auto xOf = [&] (int k)
    { return (int) ((juce::int64) k * w / frames); };
    const auto strip = [&] (int from, int to)
    { repaint (juce::Rectangle<int>::leftTopRightBottom (from - margin, 0, to + margin, h)); };
    if (next >= lastColumn)
    {
        strip (xOf (lastColumn), xOf (next));
    }
    else
    {
        strip (xOf (lastColumn), (int) w);
        strip (0, xOf (next));
    }
}

//==============================================================================
void Spectrogram::paint (juce::Graphics& g)
{
    using namespace spectrogram_view;
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 0.0f, findColour (GraphColourIds::fill), 0.0f,
                                             bounds.getHeight(), false));
    g.fillAll();

    paintNewColumns();
    // Columns stay sharp, and a nearest-pixel stretch costs a fraction of a filtered one.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImage (picture, bounds, juce::RectanglePlacement::stretchToFit);

    const int frames = history != nullptr ? history->getNumFrames() : 0;
    if (frames > 0)
    {
        const auto cx = (float) history->getNextFrame() / (float) frames * bounds.getWidth();
        g.setColour (juce::Colour (cursorColour).withAlpha (0.5f));
        g.drawLine (cx, 4.0f, cx, bounds.getHeight() - 4.0f, 2.5f);
    }

    drawFrequencyGrid (g);
    drawLightSpot (g, *this);
    juce::Rectangle<float> edge;
    drawLightEdge (g, *this, edge, 2.0f, 1.0f, false);
}

int Spectrogram::gridY (float hz, int height)
{
    const auto p = juce::jlimit (0.0f, 1.0f, SharedConstants::convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz));
    return (int) ((float) height * (1.0f - p));
}

void Spectrogram::drawFrequencyGrid (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setFont (11.0f);
    for (float a = 30.0f; a <= 20000.0f;)
    {
        const int y = gridY (a, h);
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        g.drawHorizontalLine (y, 30.0f, (float) (w - 4));
        if (a == 100.0f || a == 1000.0f || a == 10000.0f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.3f));
            g.drawText (juce::String (a), juce::Rectangle<int> (4, y - 10, 26, 20), juce::Justification::centred, false);
        }
        a += a < 100.0f ? 10.0f : a < 1000.0f ? 100.0f
                              : a < 10000.0f  ? 1000.0f
                                              : 2000.0f;
    }
}
