#include "GraphTestSupport.h"

#include "RepaintCounter.h"
#include "UiSnapshot.h"
#include "core/shared/SharedConstants.h"
#include "effects/time/AudioVisualAP.h"
#include "support/TestPlayHead.h"
#include "ui/effect_editors/AudioVisualUI.h"
#include "ui/effect_editors/FFTScope.h"
#include "ui/effect_editors/Spectrogram.h"

#include <cmath>

using namespace tamberlo::test;

namespace spectrogram_test
{
constexpr double spectrogramToneRate = 44100.0;
constexpr int spectrogramToneBlock = 512;

float spectrogramX (float hz)
{
    return SharedConstants::convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz);
}

// The picture row whose proportion from the bottom is nearest the frequency's.
int spectrogramRow (float hz, int pictureHeight)
{
    return juce::roundToInt ((1.0f - spectrogramX (hz)) * (float) pictureHeight);
}

float spectrogramBrightness (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getBrightness();
}

// The middle of the brightest rows of a picture column.
int spectrogramBrightestRow (const juce::Image& picture, int x)
{
    float best = -1.0f;
    int first = 0, last = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
    {
        const auto b = spectrogramBrightness (picture, x, y);
        if (b > best + 1.0e-4f)
        {
            best = b;
            first = last = y;
        }
        else if (std::abs (b - best) <= 1.0e-4f && last == y - 1)
            last = y;
    }
    return (first + last) / 2;
}

// The shared rate and a transport that plays at 120 BPM in 4/4 from the position published;
// both stopped and cleared afterwards.
struct SpectrogramTransport
{
    explicit SpectrogramTransport (std::shared_ptr<MySharedData> s)
        : shared (std::move (s))
    {
        shared->setHostSampleRate ((float) spectrogramToneRate);
        publish (0.0);
    }

    ~SpectrogramTransport()
    {
        stopSharedTransport (*shared);
    }

    void publish (double ppq)
    {
        TestPlayHead head (120.0, 4, true, ppq);
        shared->getTransport().copyFromHost (&head);
    }

    std::shared_ptr<MySharedData> shared;
};

class SpectrogramTest : public GraphWindowTest
{
};

// A 600 x 300 holder that counts the repaint requests reaching it from what it shows, and
// blanks at 30 Hz: how many of them asked for a repaint.
struct CountedHolder
{
    explicit CountedHolder (juce::Component& shown)
    {
        holder.setSize (600, 300);
        holder.setVisible (true);
        holder.addAndMakeVisible (shown);
        shown.setBounds (holder.getLocalBounds());
        counter = new CountingImage (holder);
        holder.setCachedComponentImage (counter);
        counter->counting = true;
    }

    ~CountedHolder() { holder.setCachedComponentImage (nullptr); }

    int repaintsOver (int blanks, const std::function<void (double)>& blank)
    {
        int repainted = 0;
        for (int k = 0; k < blanks; ++k)
        {
            counter->requests.clear();
            blank (now += 1.0 / 30.0);
            repainted += counter->requests.isEmpty() ? 0 : 1;
        }
        return repainted;
    }

    juce::Component holder;
    CountingImage* counter = nullptr;
    double now = 1.0;
};
} // namespace spectrogram_test

using namespace spectrogram_test;

// Each mode reads its own quantity of the frame at the row; the bins are spaced by the rate
// over their count, so a row finds the bin nearest its frequency; the top row lies past the
// end of every array.
TEST_F (SpectrogramTest, ValueAtReadsEachModesQuantityAndNothingAtTheTop)
{
    constexpr int bins = 64;
    constexpr double rate = 6400.0; // 100 Hz a bin
    FftFrame frame (bins);
    frame.records[10] = { 2.0f, 0.5f, -0.5f, 0.1f, 0.3f };
    frame.records[20] = { 0.005f, 0.5f, 0.25f, 0.1f, 0.3f };
    for (size_t j = 0; j < frame.bands.size(); ++j)
    {
        frame.bands[j] = (float) j;
        frame.bandChange[j] = -(float) j;
    }
    std::vector<float> previous (frame.cepstrum.size());
    for (size_t j = 0; j < frame.cepstrum.size(); ++j)
    {
        frame.cepstrum[j] = (float) j + 1.0f;
        previous[j] = 0.5f * (float) j;
    }

    struct Case
    {
        int mode;
        float x;
        float expected;
    };
    const float at1k = spectrogramX (1000.0f), at2k = spectrogramX (2000.0f);
    const Case cases[] = {
        { Spectrogram::fftMagnitude, at1k, 2.0f },
        { Spectrogram::fftPhase, at1k, 1.3f },
        { Spectrogram::fftPhase, at2k, 0.0f }, // a bin too quiet for a phase
        { Spectrogram::fftChange, at1k, -0.5f },
        { Spectrogram::fftChange, at2k, 0.25f },
        { Spectrogram::melBands, 0.5f, 64.0f },
        { Spectrogram::melChange, 0.5f, -64.0f },
        { Spectrogram::cepstrum, 0.5f, 33.0f * 0.25f },
        { Spectrogram::cepstrumChange, 0.5f, (33.0f - 16.0f) * 0.25f },
        { Spectrogram::cepstrumChange, 0.01f, 1.0f * 0.25f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (Spectrogram::valueAt (c.mode, frame, previous, c.x, rate), c.expected, 1.0e-5f)
            << "mode " << c.mode << " x " << c.x;

    for (int mode = 1; mode <= 7; ++mode)
        EXPECT_EQ (Spectrogram::valueAt (mode, frame, previous, 1.0f, rate), 0.0f) << "top row, mode " << mode;
    EXPECT_EQ (Spectrogram::valueAt (Spectrogram::cepstrumChange, frame, {}, 0.5f, rate), 33.0f * 0.25f)
        << "no previous frame counts as zeros";
}

TEST_F (SpectrogramTest, RowsFindTheNearestBinAtTheFramesRate)
{
    struct Case
    {
        int bins;
        double rate;
        float x;
        int expected;
    };
    const Case cases[] = {
        { 8192, 44100.0, spectrogramX (1000.0f), 186 }, // 185.8
        { 4096, 48000.0, spectrogramX (1000.0f), 85 }, // 85.3
        { 8192, 44100.0, spectrogramX (20.0f), 4 }, // 3.7
        { 8192, 44100.0, 1.0f, 8192 },
        { 8192, 0.0, 0.5f, 8192 }, // no rate, no frequencies
        { 0, 44100.0, 0.5f, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Spectrogram::binIndexAt (c.bins, c.x, c.rate), c.expected) << c.bins << " at " << c.rate << ", x " << c.x;
}

// The picture is (frame count) x min(height, 720); 20 px or less on a side keeps it.
TEST_F (SpectrogramTest, PictureFollowsTheFrameCountAndHeight)
{
    FFTProcessor engine;
    FFT_History history (&engine);
    Spectrogram view (&history);
    struct Case
    {
        int width, height, pictureWidth, pictureHeight;
    };
    const Case cases[] = {
        { 300, 100, 128, 100 },
        { 300, 1000, 128, 720 },
        { 20, 20, 128, 720 },
        { 15, 400, 128, 720 },
        { 400, 21, 128, 21 },
    };
    for (const auto& c : cases)
    {
        view.setSize (c.width, c.height);
        EXPECT_EQ (view.picture.getWidth(), c.pictureWidth) << c.width << " x " << c.height;
        EXPECT_EQ (view.picture.getHeight(), c.pictureHeight) << c.width << " x " << c.height;
    }
}

// A paint paints the frames from lastColumn up to the write index, at most one round, and
// none when they meet or when lastColumn lies outside the ring (it then starts at the index).
TEST_F (SpectrogramTest, PaintsColumnsOnlyUpToTheWriteIndex)
{
    FFTProcessor engine;
    FFT_History history (&engine);
    ASSERT_EQ (history.getNextFrame(), 0);
    Spectrogram view (&history);
    view.setSize (256, 100);

    struct Case
    {
        int lastColumn, painted;
    };
    const Case cases[] = { { 0, 0 }, { 5, 123 }, { 127, 1 }, { -3, 0 }, { 500, 0 } };
    for (const auto& c : cases)
    {
        view.lastColumn = c.lastColumn;
        EXPECT_EQ (view.paintNewColumns(), c.painted) << "from " << c.lastColumn;
        EXPECT_EQ (view.lastColumn, 0) << "from " << c.lastColumn;
        EXPECT_EQ (view.paintNewColumns(), 0) << "a second paint adds none";
    }

    Spectrogram none (nullptr);
    none.setSize (256, 100);
    EXPECT_EQ (none.paintNewColumns(), 0);
    paintAndSnapshot (none, "spectrogram-no-history");
}

// A falling change repeats the brightness of the row above it; with nothing above, the top
// row stays black.
TEST_F (SpectrogramTest, FallingChangeRepeatsTheRowAboveAndTheTopRowIsBlack)
{
    shared->setHostSampleRate ((float) spectrogramToneRate);
    Spectrogram view (nullptr);
    view.setSize (500, 720);
    view.modeBox.setSelectedId (Spectrogram::fftChange, juce::sendNotificationSync);

    constexpr int bins = 8192;
    FftFrame frame (bins);
    for (int b = 0; b < bins / 2; ++b)
    {
        const auto hz = (double) b * spectrogramToneRate / bins;
        frame.records[(size_t) b].magnitudeChange = hz >= 3000.0 && hz < 3500.0 ? 2.0f : hz >= 1000.0 && hz < 3000.0 ? -1.0f
                                                                                                                     : 0.0f;
    }
    view.paintColumn (3, 10, frame, {});
    const int h = view.picture.getHeight();
    const int x = 3 * view.picture.getWidth() / 10;

    struct Case
    {
        float hz, brightness;
    };
    const Case cases[] = { { 3200.0f, 0.8f }, { 2900.0f, 0.8f }, { 2000.0f, 0.8f }, { 1100.0f, 0.8f }, { 900.0f, 0.0f }, { 5000.0f, 0.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (spectrogramBrightness (view.picture, x, spectrogramRow (c.hz, h)), c.brightness, 0.01f) << c.hz << " Hz";
    EXPECT_EQ (view.picture.getPixelAt (x, 0), juce::Colours::black) << "the top row";
    EXPECT_EQ (view.picture.getPixelAt (x, h / 2).getAlpha(), 255) << "columns are opaque";
    saveSnapshot (view.picture, "spectrogram-falling-change");
    shared->setHostSampleRate (0.0f);
}

// The top row is black in every mode, however bright the frame.
TEST_F (SpectrogramTest, TopRowIsBlackInEveryMode)
{
    shared->setHostSampleRate ((float) spectrogramToneRate);
    Spectrogram view (nullptr);
    view.setSize (500, 200);
    FftFrame frame (1024);
    for (auto& r : frame.records)
        r = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    for (auto* values : { &frame.bands, &frame.bandChange, &frame.cepstrum })
        std::fill (values->begin(), values->end(), 1.0f);
    const std::vector<float> previous (frame.cepstrum.size(), 0.0f);

    for (int mode = 1; mode <= 7; ++mode)
    {
        view.modeBox.setSelectedId (mode, juce::sendNotificationSync);
        view.paintColumn (mode, 8, frame, previous);
        const int x = mode * view.picture.getWidth() / 8;
        EXPECT_EQ (view.picture.getPixelAt (x, 0), juce::Colours::black) << "mode " << mode;
        EXPECT_GT (spectrogramBrightness (view.picture, x, view.picture.getHeight() / 2), 0.05f) << "mode " << mode;
    }
    shared->setHostSampleRate (0.0f);
}

// The mode box fades in while the pointer is over the view, its own box included.
TEST_F (SpectrogramTest, ModeBoxFadesInWhileThePointerIsOverTheView)
{
    Spectrogram view (nullptr);
    view.setSize (300, 200);
    EXPECT_EQ (view.modeBox.getAlpha(), 0.0f);
    EXPECT_EQ (view.modeBox.getBounds(), juce::Rectangle<int> (4, 4, 100, 20));

    struct Step
    {
        bool enter;
        juce::Point<float> at;
        float alpha;
    };
    const Step steps[] = {
        { true, { 150.0f, 100.0f }, 1.0f },
        { false, { 10.0f, 10.0f }, 1.0f }, // onto the box
        { false, { 320.0f, 100.0f }, 0.0f },
    };
    for (const auto& s : steps)
    {
        const auto e = mouseAt (view, s.at, s.at, false);
        if (s.enter)
            view.mouseEnter (e);
        else
            view.mouseExit (e);
        EXPECT_TRUE (pumpUntil ([&]
                                { return view.modeBox.getAlpha() == s.alpha; }))
            << s.at.toString();
    }
}

// The panel the visualiser makes: its three views, one shown at a time.
TEST_F (SpectrogramTest, VisualiserPanelShowsOneViewAtATime)
{
    AudioVisualAP visual;
    std::unique_ptr<juce::Component> made (visual.createPanel());
    auto* panel = dynamic_cast<AudioVisualUI*> (made.get());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 600);
    EXPECT_EQ (panel->getHeight(), 300);
    EXPECT_TRUE ((bool) panel->getProperties()["miniview"]);
    EXPECT_EQ (panel->spectrogram->history, &visual.getHistory());
    EXPECT_EQ (panel->viewBox.getBounds(), juce::Rectangle<int> (270, 4, 60, 17));
    ASSERT_EQ (panel->viewBox.getNumItems(), 3);
    EXPECT_EQ (panel->viewBox.getItemText (2), "Histogram");

    struct Case
    {
        int id;
        bool scope, spectrogram;
    };
    const Case cases[] = { { 1, true, false }, { 2, false, false }, { 3, false, true }, { 1, true, false } };
    for (const auto& c : cases)
    {
        panel->viewBox.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (panel->scope.isVisible(), c.scope) << c.id;
        EXPECT_EQ (panel->spectrogram->isVisible(), c.spectrogram) << c.id;
        paintAndSnapshot (*panel, "audio-visual-view-" + juce::String (c.id));
    }
}

// A 1 kHz sine through a real visualiser along a playing transport: every frame the history
// analyses becomes one column on the next paint, brightest at 1 kHz's row.
TEST_F (SpectrogramTest, EveryNewFramePaintsOneColumnAtTheTonesRow)
{
    SpectrogramTransport transport (shared);
    AudioVisualAP visual;
    visual.setRateAndBufferSizeDetails (spectrogramToneRate, spectrogramToneBlock);
    visual.prepareToPlay (spectrogramToneRate, spectrogramToneBlock);
    ASSERT_TRUE (pumpPostedCalls());
    auto& history = visual.getHistory();

    Spectrogram view (&history);
    view.setSize (256, 720);
    ASSERT_EQ (view.picture.getWidth(), FFT_History::frameCount);
    const int toneRow = spectrogramRow (1000.0f, view.picture.getHeight());

    juce::AudioBuffer<float> buffer (2, spectrogramToneBlock);
    juce::MidiBuffer midi;
    juce::int64 written = 0;
    int columnsChecked = 0;
    int lastSeen = history.getNextFrame();
    for (int block = 0; block < 4000 && columnsChecked < 12; ++block)
    {
        transport.publish ((double) written * 2.0 / spectrogramToneRate);
        for (int i = 0; i < spectrogramToneBlock; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.001f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) (written + i) / spectrogramToneRate));
        visual.processBlock (buffer, midi);
        written += spectrogramToneBlock;
        // Gives the history's thread its turn (it starts from the message thread).
        pumpUntil ([&]
                   { return history.getNextFrame() != lastSeen; },
                   20);

        const int before = view.lastColumn;
        paintAndSnapshot (view, "spectrogram-tone");
        const int after = view.lastColumn;
        lastSeen = after;
        for (int k = before; k != after; k = (k + 1) % FFT_History::frameCount)
        {
            ASSERT_EQ (view.picture.getPixelAt (k, toneRow).getAlpha(), 255) << "column " << k << " painted";
            EXPECT_NEAR (spectrogramBrightestRow (view.picture, k), toneRow, 2) << "column " << k;
            ++columnsChecked;
        }
    }
    EXPECT_GE (columnsChecked, 12);
    saveSnapshot (view.picture, "spectrogram-tone-picture");
}

// A blank with no frame waiting repaints nothing; with frames waiting it repaints their columns
// and the cursor's way, not the picture around them.
TEST_F (SpectrogramTest, ABlankRepaintsOnlyTheNewColumns)
{
    FFTProcessor engine;
    FFT_History history (&engine); // never started: the next frame stays 0
    ASSERT_EQ (history.getNextFrame(), 0);
    juce::Component holder;
    holder.setSize (1024, 300);
    holder.setVisible (true);
    Spectrogram view (&history);
    holder.addAndMakeVisible (view);
    view.setBounds (holder.getLocalBounds());
    auto* counter = new CountingImage (holder);
    holder.setCachedComponentImage (counter);
    counter->counting = true;

    const int frames = history.getNumFrames();
    const struct
    {
        int lastColumn;
        int strips;
    } cases[] = { { 0, 0 }, { frames - 3, 2 }, { frames - 1, 2 } };
    double now = 1.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lastColumn);
        counter->requests.clear();
        view.lastColumn = c.lastColumn;
        view.onVerticalBlank (now += 1.0);
        ASSERT_EQ (counter->requests.size(), c.strips);
        int width = 0;
        for (const auto& area : counter->requests)
            width += area.getWidth();
        const auto newColumns = (frames - c.lastColumn) % frames;
        EXPECT_LE (width, (newColumns + 1) * view.getWidth() / frames + 20) << "the columns, the cursor and a margin";
        view.paintNewColumns();
        counter->requests.clear();
        view.onVerticalBlank (now += 1.0);
        EXPECT_TRUE (counter->requests.isEmpty()) << "every frame painted: nothing waits";
    }
    holder.setCachedComponentImage (nullptr);
}

// The visualiser's spectrum (with "FFT" chosen) and the spectrum scope repaint on a blank only
// when their render cycle published a frame, which only new audio through the processor gives.
TEST_F (SpectrogramTest, SpectrumViewsRepaintOnlyForNewSpectra)
{
    struct Case
    {
        const char* name;
        bool scope;
    };
    for (const auto& c : { Case { "visualiser's spectrum", false }, Case { "spectrum scope", true } })
    {
        SCOPED_TRACE (c.name);
        AudioVisualAP visual;
        visual.setRateAndBufferSizeDetails (spectrogramToneRate, spectrogramToneBlock);
        visual.prepareToPlay (spectrogramToneRate, spectrogramToneBlock);
        AudioVisualUI panel (&visual);
        FFTScope scope (&visual.getEngine());
        CountedHolder counted (c.scope ? (juce::Component&) scope : (juce::Component&) panel);
        panel.viewBox.setSelectedId (AudioVisualUI::spectrumView, juce::sendNotificationSync);
        ASSERT_NE (panel.getSpectrumRepaints(), nullptr);
        auto& view = c.scope ? scope.view : panel.spectrum;
        const auto repaintsOver = [&] (int blanks)
        {
            return counted.repaintsOver (blanks, [&] (double now)
                                         {
                                             if (c.scope)
                                                 scope.onVerticalBlank (now);
                                             else
                                                 panel.getSpectrumRepaints()->onVerticalBlank (now); });
        };

        EXPECT_EQ (repaintsOver (1), 1) << "the first frame";
        EXPECT_EQ (repaintsOver (100), 0) << "no audio";

        // The render thread is not started here (no message loop runs): its cycle is run by hand.
        EXPECT_FALSE (view.renderCycle()) << "nothing to analyse";
        EXPECT_EQ (repaintsOver (100), 0);

        juce::AudioBuffer<float> buffer (2, spectrogramToneBlock);
        juce::MidiBuffer midi;
        juce::int64 written = 0;
        for (int block = 0; block < 64 && visual.getEngine().getNumSamplesReady() < visual.getEngine().getFftSize() / 4; ++block)
        {
            for (int i = 0; i < spectrogramToneBlock; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.5f * (float) std::sin (0.1 * (double) (written + i)));
            visual.processBlock (buffer, midi);
            written += spectrogramToneBlock;
        }
        ASSERT_TRUE (view.renderCycle()) << "new audio";
        EXPECT_EQ (repaintsOver (1), 1) << "a new spectrum";
        EXPECT_EQ (repaintsOver (100), 0) << "and nothing after it";
    }
}

// Through a real visualiser along a playing transport: blanks ask for nothing while no block
// runs, and for the new columns once blocks move the history on.
TEST_F (SpectrogramTest, BlanksRepaintOnlyWhenTheHistoryMovesOn)
{
    SpectrogramTransport transport (shared);
    AudioVisualAP visual;
    visual.setRateAndBufferSizeDetails (spectrogramToneRate, spectrogramToneBlock);
    visual.prepareToPlay (spectrogramToneRate, spectrogramToneBlock);
    ASSERT_TRUE (pumpPostedCalls());
    auto& history = visual.getHistory();
    Spectrogram view (&history);
    CountedHolder counted (view);
    const auto repaintsOver = [&] (int blanks)
    {
        return counted.repaintsOver (blanks, [&] (double now)
                                     {
                                         if (view.onVerticalBlank (now))
                                             view.createComponentSnapshot (view.getLocalBounds()); });
    };
    repaintsOver (1); // whatever the history held when the view came
    EXPECT_EQ (repaintsOver (100), 0) << "no blocks";

    juce::AudioBuffer<float> buffer (2, spectrogramToneBlock);
    juce::MidiBuffer midi;
    juce::int64 written = 0;
    const int before = history.getNextFrame();
    for (int block = 0; block < 4000 && history.getNextFrame() == before; ++block)
    {
        transport.publish ((double) written * 2.0 / spectrogramToneRate);
        for (int i = 0; i < spectrogramToneBlock; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.1f * (float) std::sin (0.1 * (double) (written + i)));
        visual.processBlock (buffer, midi);
        written += spectrogramToneBlock;
        pumpUntil ([&]
                   { return history.getNextFrame() != before; },
                   20);
    }
    ASSERT_NE (history.getNextFrame(), before);
    EXPECT_GE (repaintsOver (1), 1) << "new columns";
    EXPECT_NE (view.lastColumn, before) << "the new columns painted";
}

// Frames that arrive between a blank and its paint are painted outside the strip the blank asked
// for: the paint asks for that part again, so no column stays off the screen.
TEST_F (SpectrogramTest, ColumnsPaintedOutsideThePaintsAreaAreAskedForAgain)
{
    FFTProcessor engine;
    FFT_History history (&engine); // never started: the next frame stays 0
    Spectrogram view (&history);
    CountedHolder counted (view);
    view.createComponentSnapshot (view.getLocalBounds());
    const int frames = history.getNumFrames();
    const int w = view.getWidth();

    view.lastColumn = frames - 2;
    counted.counter->requests.clear();
    ASSERT_TRUE (view.onVerticalBlank (10.0));
    juce::RectangleList<int> asked;
    for (const auto& area : counted.counter->requests)
        asked.add (area);

    // Six more frames wait by the time the paint comes.
    view.lastColumn = frames - 8;
    counted.counter->requests.clear();
    {
        juce::Image image (juce::Image::ARGB, w, view.getHeight(), true);
        juce::Graphics g (image);
        g.reduceClipRegion (asked);
        view.paint (g);
    }
    juce::RectangleList<int> again;
    for (const auto& area : counted.counter->requests)
        again.add (area);
    const auto late = juce::Rectangle<int>::leftTopRightBottom ((frames - 8) * w / frames, 0, (frames - 2) * w / frames, view.getHeight());
    EXPECT_TRUE (again.containsRectangle (late)) << "asked for: " << again.getBounds().toString();

    counted.counter->requests.clear();
    view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_TRUE (counted.counter->requests.isEmpty()) << "a whole paint leaves nothing to ask for";
}
