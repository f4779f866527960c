/*
 * Puts an envelope graph over four knobs and keeps the knobs' enablement in step with the envelope
 * through its change messages. Without an envelope there are no knobs and no listener, only the
 * graph.
 */
#include "ui/modulation/ADSR_ControlUI.h"

ADSR_ControlUI::ADSR_ControlUI (ADSRMod* envelopeToEdit)
    : graph (envelopeToEdit)
    , envelope (envelopeToEdit)
{
    setName ("Envelope");
    setRepaintsOnMouseActivity (true);
    addAndMakeVisible (graph);
    if (envelope != nullptr)
    {
        const std::array<std::pair<MidiParam*, const char*>, 4> controls { { { &envelope->attackParam, "A" },
                                                                             { &envelope->decayParam, "D" },
                                                                             { &envelope->sustainParam, "S" },
                                                                             { &envelope->releaseParam, "R" } } };
        for (const auto& [param, name] : controls)
        {
            auto* knob = knobs.add (new BW_Slider (param));
            knob->setDisplayName (name);
            knob->forceRotary = true;
            addAndMakeVisible (knob);
        }
        envelope->addChangeListener (this);
        // The listener hears only later changes, so the first state is applied by hand, once all
        // four knobs exist.
        changeListenerCallback (nullptr);
    }
    setSize (150, 200);
}

ADSR_ControlUI::~ADSR_ControlUI()
{
    if (envelope != nullptr)
        envelope->removeChangeListener (this);
}

void ADSR_ControlUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    const bool compact = h <= compactHeight;
    for (auto* k : knobs)
        k->forceRotary = ! compact;
    graph.setBounds (0, 0, w, (int) ((compact ? 0.8f : 0.6f) * (float) h));
    const auto y0 = graph.getBottom();
    // Three gaps of 4 pixels separate the knobs: a width of 150 gives (150 - 12) / 4 = 34 each.
    const auto k = (w - 12) / 4;
    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds (i * (k + 4), y0, k, h - y0);
}

void ADSR_ControlUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const bool decayOn = envelope != nullptr && envelope->decayEnabled;
    // Knobs 1 and 2 are decay and sustain, by their order in the constructor. The count is tested
    // because a null envelope leaves the array empty.
    if (knobs.size() == 4)
    {
        knobs[1]->setEnabled (decayOn);
        knobs[2]->setEnabled (decayOn);
    }
    repaint();
}
