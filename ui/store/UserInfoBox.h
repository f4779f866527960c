#pragma once

#include "online/API_Adaptor.h"
#include "ui/store/UserImageBox.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <functional>

/** The user data keys and "userInfo" properties of the three profile fields. */
namespace ProfileFields
{
struct Keys
{
    const char* userDataKey;
    const char* infoProperty;
};
inline constexpr Keys name { "user_name", "name" };
inline constexpr Keys headline { "userHeadline", "headline" };
inline constexpr Keys url { "userURL", "url" };

/** One edited field: writes its user data key (and "name" where the user data shows that
    instead), writes the user file, then sends "registration/set_user_info/" on the store
    pages' worker; `done` runs on the message thread when the service answered. */
void sendEdit (MySharedData& shared, const Keys& keys, const juce::String& text, std::function<void()> done);

/** The keys of a field, told by its component name ("userName", "userHeadline", "userURL"). */
const Keys& keysOf (const juce::TextEditor& field);

/** A transparent single-line field as the profile boxes show them. */
void styleField (juce::TextEditor& field, const juce::String& componentName, const juce::String& placeholder);
} // namespace ProfileFields

/** A user's picture with the name, headline and web address of their record; the fields are
    editable when the record is the signed-in user's own. The save form shows it as its author
    box. Message thread only.
*/
class UserInfoBox : public ColorShiftingComponent,
                    public juce::TextEditor::Listener,
                    public juce::ChangeListener
{
public:
    explicit UserInfoBox (int userId);
    ~UserInfoBox() override;

    void setUserInfo (const juce::ValueTree& record);
    void updateEditability();
    bool isSending() const noexcept { return pendingEdits > 0; }

    void textEditorFocusLost (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    API_Adaptor client;
    juce::ValueTree record;
    UserImageBox picture { -1 };
    juce::TextEditor nameField, headlineField, urlField;

private:
    int pendingEdits = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserInfoBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};
