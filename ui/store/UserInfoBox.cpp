/*
 * Fills three text fields and a picture from a user's record and sends the user's own edits back.
 * The constructor requests the record, changeListenerCallback passes the answer to setUserInfo,
 * and updateEditability then decides what can be edited and seen. An edit goes from the field
 * through keysOf to sendEdit, which saves it locally before the worker sends it. The component
 * name given by styleField ties a field to its keys, so the two functions must use the same names.
 */
#include "ui/store/UserInfoBox.h"

#include "core/shared/MySharedData.h"
#include "ui/store/StoreServices.h"

namespace ProfileFields
{
void sendEdit (MySharedData& shared, const Keys& keys, const juce::String& text, std::function<void()> done)
{
    // The cut value is used for both the local copy and the service, so the two cannot differ.
    const auto value = StoreServices::cutField (text);
    auto user = shared.getUserData();
    user.setProperty (keys.userDataKey, value, nullptr);
    // The display name prefers "name": an edited name must not be shown as the old one.
    if (&keys == &name && user.hasProperty ("name"))
        user.setProperty ("name", value, nullptr);
    shared.saveUserData();

    // Carries just the edited property, so the other fields are not part of the request.
    juce::ValueTree info ("userInfo");
    info.setProperty (keys.infoProperty, value, nullptr);
    StoreServices::runInBackground ([info]
                                    {
                                        API_Adaptor sender;
                                        sender.setUserInfo (info); },
                                    std::move (done));
}

const Keys& keysOf (const juce::TextEditor& field)
{
    if (field.getName() == "userName")
        return name;
    // Any name other than the two tested ends up as the web address, so a new field needs its own
    // test here.
    return field.getName() == "userHeadline" ? headline : url;
}

void styleField (juce::TextEditor& field, const juce::String& componentName, const juce::String& placeholder)
{
    field.setName (componentName);
    field.setMultiLine (false);
    // The false suppresses the change notification, so setting up a field does not look like
    // typing.
    field.setText ({}, false);
    field.setTextToShowWhenEmpty (placeholder, juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setInputRestrictions (StoreServices::maxFieldLength);
}
} // namespace ProfileFields

namespace UserInfoBoxImpl
{
// Only a missing property becomes "-"; one that is present but empty stays empty.
// updateEditability hides empty fields from other users, so the difference decides whether the
// field is seen.
juce::String shownValue (const juce::ValueTree& record, const char* key)
{
    return record.hasProperty (key) ? record.getProperty (key).toString() : juce::String ("-");
}
} // namespace UserInfoBoxImpl

UserInfoBox::UserInfoBox (int userId)
{
    ProfileFields::styleField (nameField, "userName", {});
    ProfileFields::styleField (headlineField, "userHeadline", {});
    ProfileFields::styleField (urlField, "userURL", {});
    picture.setUserId (userId);

    addAndMakeVisible (picture);
    for (auto* field : { &nameField, &headlineField, &urlField })
    {
        addAndMakeVisible (*field);
        field->addListener (this);
    }
    client.addChangeListener (this);
    client.requestUserInfo (userId, false);
    setVisible (true);
    // No record is held yet, so the fields start disabled, and the empty headline and address stay
    // hidden until the answer arrives.
    updateEditability();
}

UserInfoBox::~UserInfoBox()
{
    client.removeChangeListener (this);
}

// The texts are set without notifications. updateEditability comes last because it reads both the
// new record and the new texts.
void UserInfoBox::setUserInfo (const juce::ValueTree& newRecord)
{
    record = newRecord;
    nameField.setText (record.hasProperty ("label_name") ? record.getProperty ("label_name").toString()
                                                         : UserInfoBoxImpl::shownValue (record, "name"),
                       false);
    headlineField.setText (UserInfoBoxImpl::shownValue (record, "headline"), false);
    urlField.setText (UserInfoBoxImpl::shownValue (record, "url"), false);
    picture.setUserId (record.getProperty ("id", -1));
    updateEditability();
}

void UserInfoBox::updateEditability()
{
    const auto signedIn = sharedData->getUserId();
    // Both ids fall back to -1, so the first test is needed: without it, a signed-out user would
    // count as the owner of a record that has no id.
    const bool own = signedIn != -1 && signedIn == (int) record.getProperty ("userId", -1);
    for (auto* field : { &nameField, &headlineField, &urlField })
        field->setEnabled (own);
    // Owners see their empty fields so that they can fill them in; others see only fields with
    // text.
    headlineField.setVisible (own || headlineField.getText().isNotEmpty());
    urlField.setVisible (own || urlField.getText().isNotEmpty());
    // Must follow the visibility calls, because the tall layout hides the address field again.
    resized();
}

void UserInfoBox::textEditorReturnKeyPressed (juce::TextEditor& field)
{
    // Return sends the edit at once instead of waiting for the focus to move.
    textEditorFocusLost (field);
}

void UserInfoBox::textEditorFocusLost (juce::TextEditor& field)
{
    // Fields are enabled only for the user's own record, so this keeps another user's text from
    // being saved as one's own.
    if (! field.isEnabled())
        return;
    const auto& keys = ProfileFields::keysOf (field);
    // Raised before the edit is handed over and lowered when it is done, so isSending covers the
    // whole time. The weak reference allows the box to close in between.
    ++pendingEdits;
    juce::WeakReference<UserInfoBox> weakThis (this);
    ProfileFields::sendEdit (*sharedData, keys, field.getText(), [weakThis]
                             {
                                 if (weakThis != nullptr)
                                     --weakThis->pendingEdits; });
}

void UserInfoBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto answers = client.getResponses();
    // Searches from the end and stops at the first match, so the last matching answer in the list
    // fills the box.
    for (int i = answers.size(); --i >= 0;)
    {
        if (answers.getReference (i).getAddress().upToFirstOccurrenceOf ("?", false, false).contains ("registration/get_user_info/"))
        {
            setUserInfo (answers.getReference (i).tree);
            return;
        }
    }
    repaint();
}

void UserInfoBox::resized()
{
    const auto h = getHeight();
    const auto w = getWidth();
    // The tall layout insets a square picture by 4: at a height of 100 it is 92 wide and ends at
    // 96, so the name starts at 100 and stops 5 short of the right edge. Headline and address
    // follow 25 and 50 lower.
    if (h >= 90)
    {
        picture.setBounds (4, 4, h - 8, h - 8);
        const auto r = picture.getRight();
        nameField.setBounds (r + 4, picture.getY(), w - r - 9, 20);
        headlineField.setBounds (nameField.getBounds().translated (0, 25));
        urlField.setBounds (nameField.getBounds().translated (0, 50));
        urlField.setVisible (false);
    }
    else
    {
        // The low layout gives the picture the full height and places only the name beside it: at
        // a height of 30 the name starts at x = 34 and is 22 high.
        picture.setBounds (0, 0, h, h);
        const auto r = picture.getRight();
        nameField.setBounds (r + 4, 4, w - r - 8, h - 8);
    }
}

void UserInfoBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10001));
}
