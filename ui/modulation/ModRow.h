#pragma once

#include "parameters/AutoMod.h"
#include "parameters/PacedTimer.h"
#include "ui/modulation/ModPanelBackground.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/PressWatch.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;
class MetaModPanel;
class MidiModPanel;
class StyleSheet;

/** The modulation strip of one processor: its meta knobs, a scrolling strip with one slot per
    modulator of the regular list followed by "+", and its MIDI modulators.

    A slot is wide (250) and shows the modulator's editor while it is selected or pinned, and
    narrow (100) with a live trace of the output otherwise. The row never changes the lists
    itself: it asks the processor, and follows the lists through the processor's modulator
    broadcaster and a 100 ms timer. Message thread only.
*/
class ModRow : public ColorShiftingComponent,
               public juce::ChangeListener,
               private PacedTimer
{
public:
    explicit ModRow (InternalPlugin* processorToShow);
    ~ModRow() override;

    /** One slot of the row. */
    class ModContainer : public SyncRepaintComponent,
                         public juce::ChangeListener
    {
    public:
        explicit ModContainer (AutoMod::Ptr modulatorToShow);
        ~ModContainer() override;

        void setModulator (AutoMod::Ptr newModulator);
        AutoMod* getModulator() const noexcept { return modulator.get(); }
        juce::Component* getEditor() const noexcept { return editor.get(); }

        void updateButtons();
        void restyle (juce::Colour seed, float contrast);
        bool isPinned() const { return pinButton.getToggleState(); }
        bool isSelected() const;
        /** The tint of the slot's own look-and-feel: the modulator's hue at the default
            look's brightness, its saturation scaled by the default look's saturation and
            contrast. */
        static juce::Colour seedColourFor (juce::Colour modulatorColour);

        /** A press on the slot, or in link mode anywhere in the program: selection and linking. */
        void handleGlobalMouseDown (const juce::MouseEvent&);
        /** Whether it hears the presses of the whole program (in link mode only). */
        bool hearsPressesEverywhere() const noexcept { return presses.isWatchingEverywhere(); }

        void paint (juce::Graphics&) override;
        /** When the slot's state changed, or the modulator's trace it shows moved. */
        bool hasNewFrame() override;
        void resized() override;
        void mouseMove (const juce::MouseEvent&) override { updateButtons(); }
        void mouseEnter (const juce::MouseEvent&) override { updateButtons(); }
        void mouseExit (const juce::MouseEvent&) override { updateButtons(); }
        void lookAndFeelChanged() override;
        void focusLost (FocusChangeType) override { resized(); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        BW_DrawableButton enableButton { "IO", juce::DrawableButton::ImageFitted };
        BW_DrawableButton clearButton { "clearButton", juce::DrawableButton::ImageFitted };
        BW_DrawableButton linkButton { "link", juce::DrawableButton::ImageFitted };
        BW_DrawableButton showLinksButton { "showLinks", juce::DrawableButton::ImageFitted };
        BW_DrawableButton pinButton { "pin", juce::DrawableButton::ImageFitted };

    private:
        bool isActive() const;
        void setIconImages (juce::Colour modulatorColour);
        void enableClicked();
        void clearClicked();
        void linkClicked();
        void pinClicked();
        void showLinksClicked();
        void pressed (const juce::MouseEvent&);

        // Declared first so it goes last: the editor and the buttons paint with it.
        std::unique_ptr<StyleSheet> look;
        AutoMod::Ptr modulator;
        std::unique_ptr<juce::Component> editor;
        // The presses of the whole program only in link mode.
        PressWatch presses { *this, [this] (const juce::MouseEvent& e)
                             { pressed (e); } };
        ModPanelBackground background;
        FrameInputs shown;
        std::vector<double> frameValues;
        bool restyling = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModContainer)
    };

    void rebuildRows();
    void refreshContainers();
    void updateScrollButtons();

    InternalPlugin* getProcessor() const noexcept { return processor; }
    int getNumContainers() const;
    ModContainer* getContainer (int index) const;
    MetaModPanel* getMetaPanel() const noexcept { return metaPanel.get(); }
    MidiModPanel* getMidiPanel() const noexcept { return midiPanel.get(); }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getContent() noexcept { return content; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    int getScrollTarget() const noexcept { return scrollTarget; }

    /** The modulators the slots pair with: the regular list without its MIDI entries. */
    static juce::ReferenceCountedArray<AutoMod> slotModulators (const juce::ReferenceCountedArray<AutoMod>& list);

    static constexpr int wideWidth = 250;
    static constexpr int narrowWidth = 100;
    static constexpr int timerMs = 100;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** One 100 ms tick (public so tests can run it without waiting). */
    void timerCallback() override;

private:
    void addClicked();
    void previousClicked();
    void nextClicked();
    bool isRebuildDue();

    InternalPlugin* processor;
    juce::TextButton nextButton { ">" }, previousButton { "<" }, addButton { "+" };
    int lastAddedIndex = 0;
    juce::CriticalSection containerLock;
    juce::OwnedArray<ModContainer> containers;
    juce::Viewport viewport;
    juce::Component content;
    std::unique_ptr<MetaModPanel> metaPanel;
    std::unique_ptr<MidiModPanel> midiPanel;
    int scrollTarget = -1, lastScrollPosition = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModRow)
};
