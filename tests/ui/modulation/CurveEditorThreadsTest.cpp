/*
 * Runs curve editors on the message thread while a second thread evaluates the same curves, as an
 * audio callback would. The first test edits and paints as hard as it can and looks for values
 * that are not finite; the second paces both sides like real use and counts how often a rising
 * ramp gives the same value twice. Each test stops its thread through an atomic flag and joins it
 * before judging the results.
 */
#include "effect_editors/GraphTestSupport.h"

#include "core/instrument/TamberloProcessor.h"
#include "parameters/CurveMod.h"
#include "parameters/ParamTestSupport.h"
#include "support/TestPlayHead.h"
#include "ui/shell/ScatchCurveEditor.h"

#include <chrono>
#include <thread>

using namespace tamberlo::test;

namespace curve_editor_threads_test
{
constexpr int editorThreadsBlock = 256;
// Steps of about 1e-5 are far wider than the spacing of floats near 1 (about 6e-8), so
// neighbouring positions stay distinct.
constexpr int rampPeriod = 100000;
constexpr double paintIntervalMs = 25.0; // 40 paints a second

juce::MouseEvent threadsMouse (juce::Component& c, juce::Point<float> p, juce::Point<float> down, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, dragged);
}

/** One round of editing: a point dragged up and down, a segment bent, a copy pasted. */
void editRound (CurveEditor& editor, int round)
{
    const auto w = (float) editor.getWidth(), h = (float) editor.getHeight();
    // The bottom left corner, where a new curve has its first point. The drag lifts it by 0 to 39
    // px, depending on the round.
    const juce::Point<float> start (0.0f, h);
    editor.mouseDown (threadsMouse (editor, start, start, false));
    editor.mouseDrag (threadsMouse (editor, start.translated (0.0f, -(float) (round % 40)), start, true));
    editor.mouseUp (threadsMouse (editor, start.translated (0.0f, -(float) (round % 40)), start, true));
    // Copies what the press above selected. The press in the middle has to come between copy and
    // paste, because a paste lands at the last press.
    editor.keyPressed (juce::KeyPress ('C', juce::ModifierKeys::ctrlModifier, 0), &editor);

    const juce::Point<float> middle (w * 0.5f, h * 0.5f);
    editor.mouseDown (threadsMouse (editor, middle, middle, false));
    // Bends by -15 to 14 px around the middle, so successive rounds go both up and down.
    editor.mouseDrag (threadsMouse (editor, middle.translated (0.0f, (float) (round % 30) - 15.0f), middle, true));
    editor.mouseUp (threadsMouse (editor, middle, middle, true));
    editor.keyPressed (juce::KeyPress ('V', juce::ModifierKeys::ctrlModifier, 0), &editor);
}

class CurveEditorThreads : public GraphWindowTest
{
};
} // namespace curve_editor_threads_test

using namespace curve_editor_threads_test;

// The curve modulator and the instrument evaluate their curves on the audio thread while the
// message thread drags, bends, pastes and paints them: nothing races and no NaN comes out.
TEST_F (CurveEditorThreads, EditsAndPaintsWhileTheModulatorAndTheInstrumentEvaluate)
{
    // Declared before the instrument, which keeps a pointer to it.
    TestPlayHead head (120.0, 4, true);
    TamberloProcessor instrument;
    instrument.setPlayHead (&head);
    shared->getTransport().copyFromHost (&head);
    instrument.prepareToPlay (44100.0, editorThreadsBlock);
    juce::AudioBuffer<float> clip (2, 100000);
    // A quiet sine of about 628 samples a period, so the instrument has a real signal to play.
    for (int i = 0; i < clip.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            clip.setSample (c, i, 0.3f * (float) std::sin (0.01 * i));
    instrument.getFocusedPlayer()->setClip (clip);

    CurveMod::Ptr mod (new CurveMod());
    mod->loopModeParam.setRealValue (1.0f);
    // The block size and rate must be set before the thread starts, since the modulator reads them
    // on each call.
    auto& state = addConsumerState (*mod);
    state.sampleRate = 44100.0;
    state.numSamples = editorThreadsBlock;

    // Both editors work on live curves: the modulator's own and the instrument's current scratch
    // curve, not copies.
    CurveEditor modEditor (&mod->curve);
    modEditor.setSize (300, 150);
    TamberloEditor::ScatchCurveEditor scratchEditor (&instrument, instrument.getScratchCurve (instrument.getScratchIndex()));
    scratchEditor.setSize (300, 150);

    // Besides the objects under test, these are all the two threads share, hence the atomics.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, nans { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, editorThreadsBlock);
                           juce::MidiBuffer midi;
                           while (! stop.load())
                           {
                               mod->process (&state);
                               for (int i = 0; i < editorThreadsBlock; ++i)
                                   nans += std::isfinite (state.output[(size_t) i]) ? 0 : 1;
                               // Clears the last block's output, so it is not fed back in as
                               // input.
                               buffer.clear();
                               instrument.processBlock (buffer, midi);
                               for (int c = 0; c < 2; ++c)
                                   for (int i = 0; i < editorThreadsBlock; ++i)
                                       nans += std::isfinite (buffer.getSample (c, i)) ? 0 : 1;
                               // The rates are checked on their own, because a bad one need not
                               // show up in the audio of the same block.
                               for (auto rate : instrument.getScratchRates())
                                   nans += std::isfinite (rate) ? 0 : 1;
                               blocks.fetch_add (1);
                               std::this_thread::yield();
                           } });

    auto* combo = instrument.getParamIfExists (TamberloProcessor::firstComboParamIndex);
    ASSERT_NE (combo, nullptr);
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    // Runs for at least 1.5 s, and longer on a slow machine until the audio thread has done 100
    // blocks.
    for (int round = 0; juce::Time::getMillisecondCounter() < end || blocks.load() < 100; ++round)
    {
        // Returning to 0 at once lets the parameter rise again 20 rounds later and start another
        // run.
        if (round % 20 == 0)
        {
            combo->setValueNormalised (1.0f, true); // a run reads the scratch curve
            combo->setValueNormalised (0.0f, true);
        }
        editRound (modEditor, round);
        editRound (scratchEditor, round);
        // Paints into an image in memory, so the drawing code runs without a window.
        juce::Image image (juce::Image::ARGB, 300, 150, true);
        juce::Graphics g (image);
        modEditor.paintEntireComponent (g, true);
        scratchEditor.paintEntireComponent (g, true);
        pumpMessages (1);
    }
    stop.store (true);
    audio.join();

    EXPECT_EQ (nans.load(), 0);
    EXPECT_GT (blocks.load(), 0);
    // The thread has been joined, so the points can be read here without a lock.
    for (auto* p : mod->curve.points)
        EXPECT_TRUE (std::isfinite (p->x) && std::isfinite (p->y) && std::isfinite (p->curve_y));
    // The shared state belongs to the fixture and outlives this instrument, so the focus is
    // cleared and the transport is given a stopped play head before the locals go.
    shared->setFocusedProcessor (nullptr);
    TestPlayHead stopped (120.0, 4, false);
    shared->getTransport().copyFromHost (&stopped);
}

// Painting only try-locks the points for a copy, so a rising ramp read on the audio thread
// hardly ever repeats a value while the editor paints 40 times a second.
TEST_F (CurveEditorThreads, ARampReadWhileTheEditorPaintsSeldomRepeats)
{
    Curve ramp;
    CurveEditor editor (&ramp);
    editor.setSize (640, 300);

    std::atomic<bool> stop { false };
    std::atomic<long long> reads { 0 }, repeats { 0 };
    // Paced like a device callback: a block of 256 samples every 256 / 44100 s.
    std::thread audio ([&]
                       {
                           long long index = 0;
                           // Lies below the ramp's values, so the first read does not count as a
                           // repeat.
                           float last = -1.0f;
                           const auto blockPeriod = std::chrono::microseconds ((long long) (1.0e6 * editorThreadsBlock / 44100.0));
                           auto nextBlock = std::chrono::steady_clock::now();
                           while (! stop.load())
                           {
                               // Counted locally and added once a block, which keeps atomic
                               // operations out of the loop over samples.
                               long long blockRepeats = 0;
                               for (int i = 0; i < editorThreadsBlock; ++i, ++index)
                               {
                                   // Skips 0, where the wrap would equal the previous pass's start.
                                   const float x = (float) (index % rampPeriod + 1) / (float) (rampPeriod + 1);
                                   const float v = ramp.getValueAt (x, true);
                                   // Exact comparison is intended: on a rising ramp, two equal
                                   // neighbours mean that the curve gave its old value again.
                                   blockRepeats += v == last ? 1 : 0;
                                   last = v;
                               }
                               repeats.fetch_add (blockRepeats);
                               reads.fetch_add (editorThreadsBlock);
                               // The deadline moves by a fixed 5804 microseconds, not from the
                               // current time, so a late block is caught up and the average rate
                               // holds.
                               nextBlock += blockPeriod;
                               std::this_thread::sleep_until (nextBlock);
                           } });

    int paints = 0;
    auto nextPaint = juce::Time::getMillisecondCounterHiRes();
    // Both limits come to about 2 s: 80 paints at 25 ms, and 88200 reads at 44100 a second.
    while (paints < 80 || reads.load() < 88200)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= nextPaint)
        {
            juce::Image image (juce::Image::ARGB, 640, 300, true);
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
            ++paints;
            nextPaint += paintIntervalMs;
        }
        pumpMessages (1);
    }
    stop.store (true);
    audio.join();

    const double fraction = (double) repeats.load() / (double) reads.load();
    std::printf ("ramp: %lld reads, %lld repeated (%.5f %%) over %d paints\n", reads.load(), repeats.load(), 100.0 * fraction, paints);
    // At 88200 reads this allows 88 repeats, so not even one whole block of 256 may be held.
    EXPECT_LT (fraction, 0.001);
}
