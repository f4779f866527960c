/*
 * Edits an ADSR envelope through a graph, four stage sliders and a meter that doubles as the
 * trigger threshold control. Meter and threshold share one decibel scale: barFraction turns a
 * level into a height for painting, and thresholdAt turns a dragged position back into a level.
 * The meter polls the envelope on a timer, while drags write straight to it.
 */
#include "ui/modulation/ADSRModUI.h"

namespace
{
constexpr float triggerFloorDb = -60.0f;
constexpr float silenceDb = -100.0f;

// Zero and negative levels have no logarithm, so they map to the -100 dB floor, as does anything
// quieter.
float toDb (float level)
{
    return level > 0.0f ? juce::jmax (silenceDb, 20.0f * std::log10 (level)) : silenceDb;
}

// Maps -60 dB to 0 and 0 dB to 1, clamping beyond. A level of 0.1 is -20 dB and gives 40 / 60,
// about 0.67.
float barFraction (float level)
{
    return juce::jlimit (0.0f, 1.0f, (toDb (level) - triggerFloorDb) / -triggerFloorDb);
}
} // namespace

ADSRModUI::TriggerLevel::TriggerLevel (ADSRMod& e)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox)
    , envelope (e)
{
    startTimer (50);
}

ADSRModUI::TriggerLevel::~TriggerLevel() = default;

// The inverse of barFraction within its range: position 0.5 is -30 dB, a level of about 0.032, and
// the bottom is -60 dB, or 0.001.
float ADSRModUI::TriggerLevel::thresholdAt (float position)
{
    const auto db = position * -triggerFloorDb + triggerFloorDb;
    return db > silenceDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

void ADSRModUI::TriggerLevel::valueChanged()
{
    if (! userDrag)
        return;
    // The slider's position is used rather than its value, so the result does not depend on the
    // slider's range.
    const auto position = (float) valueToProportionOfLength (getValue());
    envelope.triggerLevel.store (thresholdAt (position));
    repaint();
}

void ADSRModUI::TriggerLevel::timerCallback()
{
    // Comparing clamped bar heights instead of raw levels means that movement below -60 dB or
    // above 0 dB causes no repaint.
    if (shown.changed ({ (double) barFraction (envelope.lastInputLevel.load()), (double) barFraction (envelope.triggerLevel.load()) }))
        repaint();
}

void ADSRModUI::TriggerLevel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (10034));
    const auto v = barFraction (envelope.lastInputLevel.load());
    g.setColour (findColour (10020).withAlpha (0.66f));
    g.fillRect (0.0f, (1.0f - v) * h, w, v * h);
    const auto t = barFraction (envelope.triggerLevel.load());
    g.setColour (findColour (10006));
    g.drawLine (2.0f, (1.0f - t) * h, w - 2.0f, (1.0f - t) * h, 4.5f);
    drawLightSpot (g, *this);
}

ADSRModUI::ADSRModUI (ADSRMod* envelope)
    : AutoModUI (envelope)
    , graph (envelope)
    , attack (&envelope->attackParam)
    , decay (&envelope->decayParam)
    , sustain (&envelope->sustainParam)
    , release (&envelope->releaseParam)
    , trigger (*envelope)
    , sync (&envelope->syncParam)
{
    addAndMakeVisible (graph);
    const std::array<std::tuple<BW_Slider*, const char*, const char*>, 4> controls {
        { { &attack, "A", "Attack Time\nhow quickly the sound builds" },
          { &decay, "D", "Decay Time\nhow quickly the sound falls back" },
          { &sustain, "S", "Sustain Level\nhow loud this is when held" },
          { &release, "R", "Release Time\nhow quickly the sound fades away" } }
    };
    for (const auto& [slider, name, tip] : controls)
    {
        slider->setDisplayName (name);
        slider->setTooltip (tip);
        addAndMakeVisible (slider);
    }
    trigger.setTooltip ("Input Trigger Threshold: Adjust the level required to trigger the envelope.");
    addAndMakeVisible (trigger);
    sync.setTooltip ("Sync: Lock the envelope to the host tempo.");
    addChildComponent (sync);
}

ADSRModUI::~ADSRModUI() = default;

void ADSRModUI::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    g.setColour (findColour (10006));
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    g.drawText ("Hit", trigger.getX(), 0, trigger.getWidth(), 20, juce::Justification::centred, true);
}

void ADSRModUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The meter takes a tenth of the width, at most 20 pixels, less 8 for the gap. At 300 wide it
    // is 12 pixels and the graph starts at 22; below 80 its width is held at 0 rather than going
    // negative.
    trigger.setBounds (2, 22, juce::jmax (0, (int) juce::jmin (0.1f * (float) w, 20.0f) - 8), juce::jmax (0, h - 26));
    const auto c = trigger.getRight() + 8;
    graph.setBounds (c, 0, juce::jmax (0, w - c), (int) (0.6f * (float) h));
    const auto y0 = graph.getBottom() + 4;
    const auto k = graph.getWidth() / 4;
    attack.setBounds (c, y0, k, h - y0);
    decay.setBounds (c + k, y0, k, h - y0);
    sustain.setBounds (c + 2 * k, y0, k, h - y0);
    release.setBounds (c + 3 * k, y0, k, h - y0);
}
