#pragma once

#include "online/API_Adaptor.h"
#include "ui/store/UserImageBox.h"
#include "ui/widgets/ColorShiftingComponent.h"

/** The "MY ACCOUNT" page: while someone is signed in, their picture, editable display name
    and "Sign Out"; while nobody is, an e-mail field, a masked password field and "Sign In".
    It shows the process-wide user data itself and follows its changes through posted calls.
    Message thread only; signing in runs on the store pages' worker.
*/
class UserProfileLayout : public ColorShiftingComponent,
                          public juce::TextEditor::Listener,
                          public juce::ChangeListener,
                          public juce::ValueTree::Listener,
                          public juce::Button::Listener
{
public:
    static constexpr int minimumHeight = 200;

    /** The processor's name is taken but not used. */
    explicit UserProfileLayout (const juce::String& processorName = {});
    ~UserProfileLayout() override;

    void refreshFromUserData();
    /** Signs in with the typed e-mail and password; the answer comes back later. */
    void signIn();
    void signOut();
    bool isSigningIn() const noexcept { return signingIn; }
    bool isSending() const noexcept { return pendingEdits > 0; }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    API_Adaptor client;
    juce::ValueTree userData;
    UserImageBox picture { -1 };
    juce::TextEditor nameField, headlineField, urlField;
    juce::TextEditor emailField, passwordField;
    juce::TextButton signInButton { "Sign In" }, signOutButton { "Sign Out" };
    /** Under the sign-in button after a failed attempt: why it failed. */
    juce::Label signInNote;

private:
    void signInFinished (bool ok, const juce::String& problem);

    bool signingIn = false;
    int pendingEdits = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserProfileLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};
