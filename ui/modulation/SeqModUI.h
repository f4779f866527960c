#pragma once

#include "parameters/SeqMod.h"
#include "ui/modulation/AutoModUI.h"
#include "ui/modulation/ModEditorSupport.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/SyncRepaintComponent.h"

/** The step sequencer's editor: the sequence drawn with the mouse in a graph, eight
    controls and a clear button. */
class SeqModUI : public AutoModUI
{
public:
    explicit SeqModUI (SeqMod* sequencer);
    ~SeqModUI() override;

    /** The sequence as a curve with the play position; a press or drag writes the step
        under the mouse (-1 at the bottom, +1 at the top) while the modulator records, so a
        quick stroke leaves no gaps. Recording ends on release, or when the graph goes. */
    class ModGraph : public SyncRepaintComponent
    {
    public:
        explicit ModGraph (SeqMod& sequencer);
        ~ModGraph() override;

        void mouseDown (const juce::MouseEvent& e) override { write (e); }
        void mouseDrag (const juce::MouseEvent& e) override { write (e); }
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool hasNewFrame() override;

        /** The play dot's colour: unarmed, armed and recording, armed and waiting. */
        static juce::Colour dotColour (bool armed, bool recording);

    private:
        void write (const juce::MouseEvent& e);
        SeqMod& sequencer;
        ModEditorSupport::GraphCurveLayer curveLayer;
        FrameInputs shown;
        bool strokeOpen = false;
    };

    ModGraph graph;
    BW_Slider length, steps, slopeShape, slopeAmount, slopeAnchor, shapeControl, sync, range;
    juce::TextButton clearButton { "X" };

    /** The clear button's side at the right of the first column; below this it is hidden. */
    static constexpr int minimumClearSide = 15;

    void paint (juce::Graphics&) override { shiftColoursFromParent(); }
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqModUI)
};
