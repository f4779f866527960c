#pragma once

#include "ui/store/UserInfoBox.h"
#include "ui/widgets/BW_ComboBox.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <functional>
#include <memory>

class InternalPlugin;

/** The form in which the user names, tags and describes the current preset of one processor,
    saves it as a preset file and shares it with the web service in the same step.

    What waits on the network (the loaded preset's record when the form opens, the upload of
    the audio the preset depends on) runs on the form's own worker, one job after the other;
    the form shows that it is busy and finishes on the message thread. Message thread only.
*/
class PresetSavePanel : public ColorShiftingComponent,
                        public juce::ChangeListener,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener
{
public:
    static constexpr int defaultWidth = 300;
    static constexpr int defaultHeight = 420;
    /** Why "save" is off for a user who is not signed in: every save is also an upload. */
    static constexpr const char* signInToSave = "Saving also shares the preset online: sign in under My Account to save";

    explicit PresetSavePanel (InternalPlugin* processor);
    ~PresetSavePanel() override;

    /** Starts a save of the fields; false when it is refused or ignored. */
    bool save();
    /** True while a job of the form waits (the record fetch or a save). */
    bool isBusy() const noexcept { return pendingJobs > 0; }
    bool isSaving() const noexcept { return savePending; }

    /** The tag list as it is stored: tokens between commas (a quoted part keeps its commas),
        trimmed, longer than one character, joined by "," without blanks. */
    static juce::String normaliseTags (const juce::String& text);

    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override { repaint(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { }
    void mouseDown (const juce::MouseEvent&) override { toFront (true); }
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextEditor nameField, tagsField, commentsField;
    BW_ComboBox packChooser { "pack" };
    juce::TextButton saveButton { "save" };
    /** Under "save" while it is off: why. */
    juce::Label saveNote { "saveNote", signInToSave };
    std::unique_ptr<UserInfoBox> authorBox;

private:
    void startJob (std::function<void()> job, std::function<void()> done);
    void finishSave();

    InternalPlugin* processor;
    juce::ValueTree metaCopy, pendingMeta;
    juce::ThreadPool jobs { 1 };
    int pendingJobs = 0;
    bool savePending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
