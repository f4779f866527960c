/*
 * Edits a preset's name, pack, tags and comments, then saves and uploads it. The fields are filled
 * from a copy of the processor's meta; save() checks them and builds the new meta, a background
 * job does the work that must come before the save, and finishSave() writes the file and sends it
 * on the message thread. Jobs go through startJob(), which counts them for the display.
 * savePending spans the time from save() to finishSave() and keeps a second save out.
 */
#include "ui/store/PresetSavePanel.h"

#include "core/processor/InternalPlugin.h"
#include "core/processor/PresetKeys.h"
#include "core/shared/MySharedData.h"
#include "core/shared/Notices.h"
#include "core/shared/PresetNaming.h"
#include "ui/store/StoreServices.h"

namespace PresetSavePanelImpl
{
// Dropped from the meta when the preset is saved under another name, so that the new preset does
// not carry the ids of the one it came from.
const char* const renamedKeys[] = { "id", "AssetId", "userId", "pack_id" };

// The last argument is the distance from the field's top up to the label's top: for a field at y
// 30 and a distance of 17, the label covers y 13 to 28.
void drawLabel (juce::Graphics& g, const juce::Component& field, const juce::String& text, int above)
{
    g.drawText (text, field.getX() + 10, field.getY() - above, juce::jmax (0, field.getWidth() - 20), 15,
                juce::Justification::centredLeft, true);
}
} // namespace PresetSavePanelImpl

PresetSavePanel::PresetSavePanel (InternalPlugin* processorToUse)
    : processor (processorToUse)
{
    // A copy, so that reading it for the fields is independent of later changes to the processor's
    // meta. Without a processor an empty tree lets each field fall back to its default text.
    metaCopy = processor != nullptr ? processor->getPresetMeta().createCopy() : juce::ValueTree ("meta");

    // The record fills in what the service knows of the loaded preset; the fields come from
    // the copy taken above either way.
    if (processor != nullptr && ! metaCopy.hasProperty ("userId"))
        startJob ([p = processor]
                  { p->requestLoadedPresetInfo (true); },
                  [] {});

    // Tries "preset_name", then the key in PresetKeys, then the text "name", which save() refuses
    // as a title not yet given.
    auto name = metaCopy.getProperty ("preset_name").toString();
    if (name.isEmpty())
        name = metaCopy.getProperty (PresetKeys::name, "name").toString();
    nameField.setName ("name");
    nameField.setText (name, false);
    nameField.setInputRestrictions (StoreServices::maxFieldLength);
    nameField.addListener (this);
    addAndMakeVisible (nameField);

    const auto packs = processor != nullptr ? processor->getPacks() : juce::StringArray();
    int id = 0;
    for (const auto& pack : packs)
    {
        ++id;
        if (pack.isNotEmpty())
            packChooser.addItem (pack, id);
    }
    packChooser.addItem (PresetKeys::userPack, packChooser.getNumItems() + 1);
    // A developer account may pick a pack or type a new one. For other accounts the chooser is
    // locked on the user pack, which is the last item because it was added last.
    if (sharedData->isDeveloperAccount())
    {
        packChooser.setEditableText (true);
        const auto pack = metaCopy.getProperty (PresetKeys::pack, PresetKeys::userPack).toString();
        bool found = false;
        for (int i = 0; i < packChooser.getNumItems() && ! found; ++i)
            if (packChooser.getItemText (i) == pack)
            {
                packChooser.setSelectedItemIndex (i, juce::dontSendNotification);
                found = true;
            }
        // A pack that is not in the list is still shown, as free text, so saving again does not
        // move the preset to another pack.
        if (! found)
            packChooser.setText (pack, juce::dontSendNotification);
    }
    else
    {
        packChooser.setEditableText (false);
        packChooser.setEnabled (false);
        packChooser.setSelectedItemIndex (packChooser.getNumItems() - 1, juce::dontSendNotification);
    }
    addAndMakeVisible (packChooser);

    tagsField.setName ("tags");
    tagsField.setText (metaCopy.getProperty ("tags", "tags").toString(), false);
    tagsField.setInputRestrictions (StoreServices::maxFieldLength);
    addAndMakeVisible (tagsField);

    commentsField.setName ("comments");
    commentsField.setMultiLine (true, true);
    commentsField.setText (metaCopy.getProperty ("comments", "comments").toString(), false);
    commentsField.setInputRestrictions (StoreServices::maxFieldLength);
    addAndMakeVisible (commentsField);

    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.addListener (this);
    addAndMakeVisible (saveButton);

    saveNote.setFont (juce::Font (12.0f, juce::Font::italic));
    saveNote.setJustificationType (juce::Justification::centredTop);
    saveNote.setColour (juce::Label::textColourId, findColour (10006).withAlpha (0.6f));
    saveNote.setInterceptsMouseClicks (false, false);
    addChildComponent (saveNote);

    authorBox = std::make_unique<UserInfoBox> (-1);
    authorBox->setUserInfo (sharedData->getUserData());
    addAndMakeVisible (*authorBox);

    // Comes last because it triggers resized(), which places the children created above.
    setSize (defaultWidth, defaultHeight);
}

// removeAllJobs() waits up to 20 ms and returns false while a job still runs; each such round
// cancels the blocking requests and tries again. The pool must be empty before the panel goes. A
// completion already posted to the message thread finds its safe pointer null and does nothing.
PresetSavePanel::~PresetSavePanel()
{
    // A job waiting on the network is cut short rather than waited out.
    while (! jobs.removeAllJobs (true, 20))
        if (processor != nullptr)
            processor->getWebClient().cancelBlockingRequests();
    authorBox.reset();
}

// Runs job on the pool, then done on the message thread. The job must not touch components;
// anything that does belongs in done. pendingJobs is changed only on the message thread, so it
// needs no lock.
void PresetSavePanel::startJob (std::function<void()> job, std::function<void()> done)
{
    ++pendingJobs;
    resized();
    repaint();
    juce::Component::SafePointer<PresetSavePanel> safe (this);
    jobs.addJob ([job = std::move (job), done = std::move (done), safe]
                 {
                     job();
                     juce::MessageManager::callAsync ([safe, done]
                                                      {
                                                          // The panel may have been deleted between the end of
                                                          // the job and this call, and done may hold a plain
                                                          // pointer to it.
                                                          if (safe == nullptr)
                                                              return;
                                                          --safe->pendingJobs;
                                                          done();
                                                          // Checked again, because done runs arbitrary code
                                                          // that could delete the panel.
                                                          if (safe != nullptr)
                                                          {
                                                              safe->resized();
                                                              safe->repaint();
                                                          }
                                                      }); });
}

// Splits at commas outside double quotes, trims each tag and drops those shorter than two
// characters: " bass, a,,lead " becomes "bass,lead".
juce::String PresetSavePanel::normaliseTags (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ",", "\"");
    juce::StringArray kept;
    for (const auto& token : tokens)
        if (const auto trimmed = token.trim(); trimmed.length() > 1)
            kept.add (trimmed);
    return kept.joinIntoString (",");
}

void PresetSavePanel::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
        save();
}

// True means that the save has started, not that a file exists: writing happens later in
// finishSave(), which can still fail.
bool PresetSavePanel::save()
{
    const auto typed = StoreServices::cutField (nameField.getText()).trim();
    // The name is made fit for a file name before it is tested, so a title that has nothing left
    // after that is refused like an empty one.
    const auto newName = toDisplayName (PresetNaming::toFileNameComponent (typed));
    if (typed == "name" || newName.isEmpty())
    {
        showDisplayWindow ("You must name the preset");
        return false;
    }
    // Refuses without a message. A second save let through here would replace pendingMeta while
    // the first still waits for its job.
    if (processor == nullptr || processor->isBusy() || savePending)
        return false;

    // Starts from the processor's present meta, not from metaCopy, so properties that gained a
    // value since the panel opened are kept.
    auto copy = processor->getPresetMeta().createCopy();
    // Case is ignored: changing "Bass" to "bass" keeps the ids, changing it to "Bass 2" removes
    // them.
    if (! newName.equalsIgnoreCase (copy.getProperty (PresetKeys::name).toString()))
        for (auto* key : PresetSavePanelImpl::renamedKeys)
            copy.removeProperty (key, nullptr);
    copy.setProperty (PresetKeys::name, newName, nullptr);
    copy.setProperty ("preset_name", newName, nullptr);
    copy.setProperty ("tags", normaliseTags (StoreServices::cutField (tagsField.getText())), nullptr);
    copy.setProperty ("comments", StoreServices::cutField (commentsField.getText()), nullptr);

    // The user pack stands unless a developer account has entered a pack name that is not empty
    // once made fit for a file name.
    auto pack = PresetKeys::userPack;
    if (sharedData->isDeveloperAccount())
        if (const auto typedPack = PresetNaming::toFileNameComponent (StoreServices::cutField (packChooser.getText())); typedPack.isNotEmpty())
            pack = typedPack;
    copy.setProperty (PresetKeys::pack, pack, nullptr);
    copy.setProperty ("product_name", processor->getName(), nullptr);
    // Two decimals are always written, so 1.5 is stored as "1.50".
    copy.setProperty ("product_version", juce::String (processor->getVersionNumber(), 2), nullptr);

    // Kept until finishSave(), so edits made in the fields during the wait do not reach this save.
    pendingMeta = copy;
    savePending = true;
    // The audio the preset depends on goes up first; that upload waits for its answer.
    startJob ([p = processor]
              { p->beforePresetSave (true); },
              [this]
              { finishSave(); });
    return true;
}

// Runs on the message thread once the job is done. The flag is cleared before any return, so each
// way out lets the user save again; startJob() then refreshes the button. The processor is tested
// again because it may have become busy during the wait.
void PresetSavePanel::finishSave()
{
    savePending = false;
    if (processor == nullptr || processor->isBusy())
        return;

    // The meta must be set before the file is written, and the upload below reads it back from the
    // processor.
    processor->savePresetMeta (pendingMeta);
    const auto file = processor->savePresetFile();
    if (! file.existsAsFile())
    {
        showDisplayWindow ("Preset Not Saved");
        return;
    }
    // The file just written goes up, not another of that name in some pack.
    processor->getWebClient().uploadPreset (processor->getPresetMeta(), file, false);
    processor->loadPackPresets (file);
    processor->triggerPresetSearch();
    // Reached only when the file exists; after a failed write the panel stays open with its fields
    // intact.
    setVisible (false);
}

void PresetSavePanel::resized()
{
    const auto w = getWidth();
    const auto fieldWidth = juce::jmax (0, w - 20);
    nameField.setBounds (10, 30, fieldWidth, 20);
    packChooser.setBounds (10, 75, fieldWidth, 20);
    tagsField.setBounds (10, 120, fieldWidth, 20);
    commentsField.setBounds (10, 165, fieldWidth, 60);
    saveButton.setBounds (10, commentsField.getBottom() + 4, fieldWidth, 30);
    // The box can be missing here: startJob() in the constructor calls resized() before the box is
    // created.
    if (authorBox != nullptr)
        authorBox->setBounds (10, getHeight() - 104, fieldWidth, 100);

    // The sign-in state is read at each layout, so a change of account shows up at the next
    // resized().
    const auto signedIn = sharedData->isLoggedIn();
    saveButton.setEnabled (signedIn && ! savePending);
    saveButton.setTooltip (signedIn ? juce::String() : juce::String (signInToSave));
    // The button's top is at 165 + 60 + 4 = 229, which puts the note at y 263, just under it.
    saveNote.setBounds (saveButton.getBounds().translated (0, 34).withHeight (30));
    saveNote.setVisible (! signedIn);
    saveButton.setButtonText (savePending ? "saving..." : "save");
}

void PresetSavePanel::paint (juce::Graphics& g)
{
    g.setColour (findColour (10006).withAlpha (0.4f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    PresetSavePanelImpl::drawLabel (g, nameField, "Title ", 17);
    PresetSavePanelImpl::drawLabel (g, packChooser, "Pack", 15);
    PresetSavePanelImpl::drawLabel (g, tagsField, "Tags", 15);
    PresetSavePanelImpl::drawLabel (g, commentsField, "Comments ", 15);
    if (authorBox != nullptr)
        PresetSavePanelImpl::drawLabel (g, *authorBox, "Preset by ", 16);
    // Covers the lookup started by the constructor; during a save the button's own text tells the
    // state.
    if (pendingJobs > 0 && ! savePending)
        g.drawText ("checking online...", saveButton.getBounds().translated (0, 34).withHeight (15), juce::Justification::centred, true);
}
