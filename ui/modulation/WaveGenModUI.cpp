/*
 * Builds the LFO editor by binding six sliders and the oscillator graph to one modulator's
 * parameters, then lays them out by proportion. The graph and the first two sliders work on the
 * same frequency and amplitude parameters.
 */
#include "ui/modulation/WaveGenModUI.h"

#include "ui/modulation/ModEditorSupport.h"

WaveGenModUI::WaveGenModUI (WaveGenMod* lfo)
    : AutoModUI (lfo)
    , frequency (&lfo->freqParam)
    , amplitude (&lfo->ampParam)
    , skew (&lfo->skewParam)
    , phase (&lfo->phaseParam)
    , sync (&lfo->syncParam)
    , range (&lfo->rangeParam)
    , graph (lfo->getOscillator())
{
    ModEditorSupport::addControls (*this, { { &frequency, "Frequency\nAdjust the speed of the LFO.", false, true },
                                            { &amplitude, "Amplitude\nAdjust the depth of the modulation.", false, true },
                                            { &skew, "Skew\nAdjust the symmetry of the waveform.", false, true },
                                            { &phase, "Phase\nAdjust the starting point of the waveform.", true, true },
                                            { &sync, "Sync\nLock the LFO to host tempo.", false, true },
                                            { &range, "Range\nAdjust the vertical range of the modulation.", false, true } });
    graph.xParam = &lfo->freqParam;
    graph.yParam = &lfo->ampParam;
    addAndMakeVisible (graph);
}

WaveGenModUI::~WaveGenModUI() = default;

void WaveGenModUI::resized()
{
    // At 450 by 200 the graph is 120 high and b is 100: four controls 100 wide start at y 124, and
    // sync sits above range in a half column at x 402, each 48 by 38.
    const auto w = getWidth(), h = getHeight();
    graph.setBounds (4, 0, juce::jmax (0, w - 8), (int) (0.6f * (float) h));
    const auto b = (float) w / 4.5f;
    // Under 45 pixels of width the controls keep their former bounds; only the graph, placed
    // above, follows the new size.
    if (b < 10.0f)
        return;
    const auto y0 = graph.getBottom() + 4;
    const auto bw = (int) b, rest = h - y0;
    frequency.setBounds (0, y0, bw, rest);
    amplitude.setBounds ((int) b, y0, bw, rest);
    skew.setBounds ((int) (2.0f * b), y0, bw, rest);
    phase.setBounds ((int) (3.0f * b), y0, bw, rest);
    const auto half = (int) (b / 2.0f) - 2;
    sync.setBounds ((int) (4.0f * b) + 2, y0, half, rest / 2);
    range.setBounds ((int) (4.0f * b) + 2, y0 + rest / 2, half, rest / 2);
}
