/*
 * Switches one page between a sign-in form and the signed-in user's details, with
 * sharedData->isLoggedIn() deciding in both resized() and paint(). A change in the shared user
 * data tree posts refreshFromUserData(), which fills the name field and lays the page out again.
 * Service answers arrive as change messages from the client and are written into that tree, so
 * they take the same path. Signing in leaves the message thread for a background job and comes
 * back through signInFinished(). Callbacks that can outlive the page hold a weak reference to it.
 */
#include "ui/store/UserProfileLayout.h"

#include "core/shared/MySharedData.h"
#include "core/shared/Notices.h"
#include "ui/store/StoreServices.h"
#include "ui/store/UserInfoBox.h"
#include "ui/widgets/ImageDecoding.h"

namespace UserProfileLayoutImpl
{
constexpr juce::juce_wchar passwordMask = 0x2022;
constexpr int signInFieldHeight = 24;
} // namespace UserProfileLayoutImpl

// Builds both faces of the page at once; which of them shows is settled by the refresh at the end,
// which runs resized().
UserProfileLayout::UserProfileLayout (const juce::String&)
{
    // The tree is kept as a member because JUCE ties a listener to the ValueTree object it was
    // added to: a temporary handle would take the registration with it when it went.
    userData = sharedData->getUserData();
    userData.addListener (this);

    ProfileFields::styleField (nameField, "userName", "Your Name");
    ProfileFields::styleField (headlineField, "userHeadline", "Your headline!");
    ProfileFields::styleField (urlField, "userURL", "Your Website!");
    // The false arguments keep setText() from sending a text change message, as this is not the
    // user typing.
    nameField.setText (userData.getProperty ("name").toString(), false);
    headlineField.setText (userData.getProperty ("headline").toString(), false);
    urlField.setText (userData.getProperty ("url").toString(), false);

    addAndMakeVisible (picture);
    // The picture is replaced only when the file decodes to a valid image, so a missing or broken
    // file leaves it as it was built.
    if (const auto image = ImageDecoding::readFile (UserImageBox::getProfileImageFile()); image.isValid())
        picture.picture = image;
    picture.setUserId (sharedData->getUserId());

    // These editors report Return and loss of focus here, which is what sends an edit. The e-mail
    // field below gets no listener, and the password field gets one for its Return key.
    for (auto* field : { &nameField, &headlineField, &urlField })
    {
        addAndMakeVisible (*field);
        field->addListener (this);
    }

    emailField.setName ("email");
    emailField.setTextToShowWhenEmpty ("E-mail", juce::Colours::grey);
    emailField.setInputRestrictions (StoreServices::maxFieldLength);
    passwordField.setName ("password");
    passwordField.setTextToShowWhenEmpty ("Password", juce::Colours::grey);
    passwordField.setPasswordCharacter (UserProfileLayoutImpl::passwordMask);
    passwordField.setInputRestrictions (StoreServices::maxFieldLength);
    passwordField.addListener (this);
    signInNote.setJustificationType (juce::Justification::topLeft);
    signInNote.setFont (juce::Font (13.0f));
    // Clicks on the note go through to the page.
    signInNote.setInterceptsMouseClicks (false, false);
    // Added without being shown, since resized() sets their visibility. The casts give the braced
    // list a single element type, which the range loop needs.
    for (juce::Component* c : { (juce::Component*) &emailField, (juce::Component*) &passwordField, (juce::Component*) &signInButton,
                                (juce::Component*) &signOutButton, (juce::Component*) &signInNote })
        addChildComponent (c);
    signInButton.addListener (this);
    signOutButton.addListener (this);

    // Registered before the request goes out, so that the answer finds a listener.
    client.addChangeListener (this);
    client.requestUserInfo (sharedData->getUserId(), false);
    refreshFromUserData();
}

UserProfileLayout::~UserProfileLayout()
{
    // Both registrations hold a plain pointer to this page, so they have to end with it.
    client.removeChangeListener (this);
    userData.removeListener (this);
}

// Brings the page in line with the sign-in state. It runs directly after signing in or out and as
// a posted call after a change in the tree.
void UserProfileLayout::refreshFromUserData()
{
    // An editor stores the placeholder colour it is handed, so the colour is looked up and passed
    // on again at each refresh.
    const auto placeholder = findColour (10006).withAlpha (0.5f);
    nameField.setTextToShowWhenEmpty ("Your Name", placeholder);
    headlineField.setTextToShowWhenEmpty ("Your headline!", placeholder);
    urlField.setTextToShowWhenEmpty ("Your Website!", placeholder);

    if (sharedData->isLoggedIn())
    {
        nameField.setEnabled (true);
        nameField.setText (sharedData->getUserName(), false);
        picture.setUserId (sharedData->getUserId());
    }
    else
    {
        nameField.setText ({}, false);
        nameField.setEnabled (false);
        // The same id the picture is built with, used while nobody is signed in.
        picture.setUserId (-1);
    }
    // Called by hand because signing in or out changes which children show without changing the
    // size, and JUCE calls resized() only for a new size.
    resized();
    repaint();
}

void UserProfileLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // The user data may change on any thread: the page follows it on the message thread.
    juce::WeakReference<UserProfileLayout> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
                                     {
                                         if (weakThis != nullptr)
                                             weakThis->refreshFromUserData(); });
}

void UserProfileLayout::textEditorReturnKeyPressed (juce::TextEditor& field)
{
    if (&field == &passwordField)
        signIn();
    else
        textEditorFocusLost (field);
}

// Sends the text of one profile field to the service. Nothing is sent while signed out, for the
// password field, or for a disabled field.
void UserProfileLayout::textEditorFocusLost (juce::TextEditor& field)
{
    if (! sharedData->isLoggedIn() || &field == &passwordField || ! field.isEnabled())
        return;
    const auto& keys = ProfileFields::keysOf (field);
    // Counted up before sending, so the callback's decrement finds its own edit already counted.
    // Two fields left in quick succession give 2, and isSending() stays true until both callbacks
    // have run.
    ++pendingEdits;
    juce::WeakReference<UserProfileLayout> weakThis (this);
    ProfileFields::sendEdit (*sharedData, keys, field.getText(), [weakThis]
                             {
                                 if (weakThis != nullptr)
                                     --weakThis->pendingEdits; });
}

// Moves user info answers from the client into the user data. The loop walks a local copy of the
// answers, so removing one from the client does not disturb it.
void UserProfileLayout::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto answers = client.getResponses();
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        // The query part is cut off first, so a parameter containing this text does not count as a
        // match. Other answers stay with the client.
        if (! answer.getAddress().upToFirstOccurrenceOf ("?", false, false).contains ("registration/get_user_info/"))
            continue;
        // Merges instead of replacing: properties the answer lacks keep their values. A value that
        // really changes notifies valueTreePropertyChanged(), which posts a refresh.
        for (int p = 0; p < answer.tree.getNumProperties(); ++p)
        {
            const auto key = answer.tree.getPropertyName (p);
            userData.setProperty (key, answer.tree.getProperty (key), nullptr);
        }
        nameField.setText (userData.getProperty ("user_name").toString(), false);
        headlineField.setText (userData.getProperty ("userHeadline").toString(), false);
        // Removed once applied, or the next change message would apply it again.
        client.removeResponse (answer);
    }
    resized();
    repaint();
}

void UserProfileLayout::buttonClicked (juce::Button* button)
{
    if (button == &signInButton)
        signIn();
    else if (button == &signOutButton)
        signOut();
}

// Reached from the button and from Return in the password field. The signingIn flag is needed
// besides the disabled button, because Return does not go through the button.
void UserProfileLayout::signIn()
{
    // An e-mail of spaces alone trims to nothing and ends the attempt. The password is taken
    // exactly as typed, since spaces may belong to it.
    const auto email = emailField.getText().trim();
    const auto password = passwordField.getText();
    if (signingIn || email.isEmpty() || password.isEmpty())
        return;
    signingIn = true;
    signInButton.setEnabled (false);
    signInNote.setText ({}, juce::dontSendNotification);

    // The outcome travels in a shared slot: the job must not reach the page, which may go first.
    struct Outcome
    {
        std::atomic<bool> ok { false };
        juce::String problem; // written by the job, read once it has finished
    };
    auto outcome = std::make_shared<Outcome>();
    juce::WeakReference<UserProfileLayout> weakThis (this);
    // The first function works on copies and the shared slot alone. The second touches the page,
    // so it relies on being called on the message thread.
    StoreServices::runInBackground ([email, password, outcome]
                                    { outcome->ok.store (API_Adaptor::signIn (email, password, &outcome->problem)); },
                                    [weakThis, outcome]
                                    {
                                        if (weakThis != nullptr)
                                            weakThis->signInFinished (outcome->ok.load(), outcome->problem);
                                    });
}

void UserProfileLayout::signInFinished (bool ok, const juce::String& problem)
{
    // Reset before the outcome is looked at, so that another attempt is possible either way.
    signingIn = false;
    signInButton.setEnabled (true);
    if (! ok)
    {
        // A service that was not reached never saw the password: it stays for the next try.
        if (problem != API_Adaptor::unreachableProblem)
            passwordField.clear();
        signInButton.setButtonText ("Try again");
        signInNote.setText (problem, juce::dontSendNotification);
        showDisplayWindow ("Sign In Failed: " + problem);
        // resized() shows the note only when it has text, so it has to run after the text is set.
        resized();
        return;
    }
    // The form comes back after signing out, and the password must not still be in it.
    passwordField.clear();
    signInButton.setButtonText ("Sign In");
    signInNote.setText ({}, juce::dontSendNotification);
    sharedData->saveUserData();
    client.requestUserInfo (sharedData->getUserId(), false);
    refreshFromUserData();
}

void UserProfileLayout::signOut()
{
    API_Adaptor::signOut();
    sharedData->clearUserData();
    refreshFromUserData();
}

// Sets visibility as well as bounds, so it must run after a change of sign-in state too.
void UserProfileLayout::resized()
{
    if (getHeight() < minimumHeight)
    {
        // setSize() calls resized() again with the corrected height, and that inner call does the
        // layout. A height of 150 becomes 200, which passes the test, so this happens once.
        setSize (getWidth(), minimumHeight);
        return;
    }
    const bool signedIn = sharedData->isLoggedIn();
    // Order matters: first the children follow the signed-in state together, then the form's own
    // parts are turned the other way round.
    for (auto* child : getChildren())
        child->setVisible (signedIn);
    for (juce::Component* c : { (juce::Component*) &emailField, (juce::Component*) &passwordField, (juce::Component*) &signInButton })
        c->setVisible (! signedIn);
    signInNote.setVisible (! signedIn && signInNote.getText().isNotEmpty());

    const auto w = getWidth();
    if (! signedIn)
    {
        const auto fieldWidth = juce::jmax (0, w - 40);
        emailField.setBounds (20, 40, fieldWidth, UserProfileLayoutImpl::signInFieldHeight);
        passwordField.setBounds (20, 74, fieldWidth, UserProfileLayoutImpl::signInFieldHeight);
        signInButton.setBounds (20, 108, 100, 26);
        signInNote.setBounds (20, 140, fieldWidth, 40);
        return;
    }
    // At a width of 400 the picture is 100 square at x = 10, so r is 110. The name field then runs
    // from 220 to 380, its width being 400 - 110 - 130 = 160.
    picture.setBounds (10, 20, w / 4, w / 4);
    const auto r = picture.getRight();
    const auto t = picture.getY();
    nameField.setBounds (r + 110, t, juce::jmax (0, w - r - 130), 20);
    // These two stay children but get empty bounds, so they take no room on the page.
    headlineField.setBounds ({});
    urlField.setBounds ({});
    signOutButton.setBounds (r + 110, t + 30, 100, 24);
}

void UserProfileLayout::paint (juce::Graphics& g)
{
    if (! sharedData->isLoggedIn())
    {
        g.setColour (findColour (10006));
        g.setFont (15.0f);
        g.drawText ("Sign in to your account", 20, 10, juce::jmax (0, getWidth() - 40), 24, juce::Justification::centredLeft, true);
        return;
    }
    const auto w = getWidth();
    const auto r = picture.getRight();
    const auto t = picture.getY();
    g.setColour (findColour (10020).withRotatedHue (0.1f).withMultipliedBrightness (0.8f));
    // Backs the name row: with w = 400 and r = 110 it spans 120 to 390, under both the label at
    // 130 and the name field at 220.
    g.fillRect (r + 10, t, w - (r + 10) - 10, 20);
    g.fillRect (w / 2, t, w / 2 - 10, 20);
    g.setColour (findColour (10006));
    g.drawText ("Username", r + 20, t, 100, 20, juce::Justification::centredLeft, true);
}
