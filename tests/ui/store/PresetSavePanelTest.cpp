/*
 * Saves presets through the form against a scripted web service and a real presets folder, then
 * checks the three places a save reaches: the preset's meta, the .fx file and the upload request.
 * Most tests go through typeAndSave(), which clicks "save" and pumps messages until the form
 * hides; uploads() then drains the client's queue before the hits are read. The fixture keeps one
 * processor per test, so several saves in a test build on the same meta. The presets folder is
 * wiped before and after each test, so no file passes from one test to the next.
 */
#include "ui/store/PresetSavePanel.h"
#include "AccountTestSupport.h"
#include "UiSnapshot.h"
#include "core/processor/PresetKeys.h"
#include "core/shared/PresetNaming.h"

using namespace tamberlo::test;

namespace
{
// A master processor whose asset upload can be watched: it records the thread it ran on and
// may wait on the service as a player's clip upload does.
class SavingProcessor : public TestProcessor
{
public:
    SavingProcessor()
        : TestProcessor (1, "SaveTest")
    {
    }

    void beforePresetSave (bool share) override
    {
        shared = share;
        ranOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        if (waitOnService)
            apiClient.sendRequest ("clip/upload_audio/", {}, true);
        // Counted last, so a test that reads a count of 1 also sees the two flags of that call.
        ++assetUploads;
    }

    // Atomic because the hook may run on the form's worker while the test reads on the message
    // thread. ranOnMessageThread starts as true, so a hook that was never called cannot pass for
    // one that ran on a worker.
    std::atomic<bool> shared { false }, ranOnMessageThread { true }, waitOnService { false };
    std::atomic<int> assetUploads { 0 };
};

class PresetSaveTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        SharedConstants::userPresetsFolder().deleteRecursively();
        processor = std::make_unique<SavingProcessor>();
        processor->loadDefaultPresetOnPrepare = false;
        processor->setAsMasterProcessor (true);
        // A fatal failure here makes the test framework skip the test's body; TearDown() still
        // runs.
        ASSERT_TRUE (waitUntilMasterSettled (*processor));
        // A form opened on a meta without "userId" asks for the preset's record; the empty list
        // answers that no record is known.
        web.service.scriptJson ("presets/get_preset/", "[]");
        // The save button is off while nobody is signed in, so the tests start with an ordinary
        // user.
        signInAs (7);
    }

    void TearDown() override
    {
        // The processor goes first, while the base fixture is still up and before its folder is
        // deleted.
        processor.reset();
        SharedConstants::userPresetsFolder().deleteRecursively();
        StoreTest::TearDown();
    }

    // A ValueTree is a handle to shared data, so setting a property on the result changes the
    // processor's own meta. Tests call this anew instead of keeping a tree across a save.
    juce::ValueTree meta() { return processor->getPresetMeta(); }

    // "SaveTest" is the name given to the processor's constructor. Presets lie below it as
    // pack/name.fx, for example SaveTest/User/Plain.fx.
    juce::File productFolder() const { return SharedConstants::userPresetsFolder().getChildFile ("SaveTest"); }

    /** Opens a form, types into it, clicks "save" and waits until the form hid itself. */
    bool typeAndSave (const juce::String& name, const juce::String& tags = {}, const juce::String& comments = {},
                      const juce::String& pack = {})
    {
        PresetSavePanel form (processor.get());
        form.setVisible (true);
        form.resized();
        form.nameField.setText (name, false);
        // An empty argument leaves the field as the form filled it, which is how a test saves an
        // untouched field.
        if (tags.isNotEmpty())
            form.tagsField.setText (tags, false);
        if (comments.isNotEmpty())
            form.commentsField.setText (comments, false);
        if (pack.isNotEmpty())
            form.packChooser.setText (pack, juce::dontSendNotification);
        EXPECT_TRUE (form.saveButton.isEnabled());
        // triggerClick() only posts the click; it is handled inside the pumpUntil() below. The
        // form lives on the stack, so it has to finish before this method returns.
        form.saveButton.triggerClick();
        const auto hidden = pumpUntil ([&]
                                       { return ! form.isVisible(); },
                                       slowWorkLimitMs);
        // The failure text shows the last notice, which usually tells why the form stayed open.
        // The result is returned as well, so that callers can stop with ASSERT_TRUE.
        EXPECT_TRUE (hidden) << getLastDisplayWindowText();
        return hidden;
    }

    /** The preset uploads the processor's client sent, once its queue is served. */
    std::vector<Hit> uploads()
    {
        // Without this wait an empty list could just mean that the request is still queued. Hits
        // pile up over a test until clearHits().
        waitForQueue (processor->getWebClient(), web);
        return web.service.hitsTo ("presets/upload_preset/");
    }

    std::unique_ptr<SavingProcessor> processor;
};
} // namespace

TEST_F (PresetSaveTest, TypedNamesAreStoredInTheirDisplayForm)
{
    // Underscores and runs of blanks part words, and so does a capital inside a word: "deepBass"
    // gives "Deep Bass". Slashes vanish without parting words, so a/b\c becomes "Abc".
    const struct
    {
        const char* typed;
        const char* stored;
    } cases[] = {
        { "my preset_name", "My Preset Name" },
        { "deepBass", "Deep Bass" },
        { "  two   blanks ", "Two Blanks" },
        { "a/b\\c", "Abc" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        ASSERT_TRUE (typeAndSave (c.typed));
        EXPECT_EQ (meta().getProperty ("name").toString(), c.stored);
        EXPECT_EQ (meta().getProperty ("preset_name").toString(), c.stored);
        EXPECT_TRUE (productFolder().getChildFile ("User").getChildFile (juce::String (c.stored) + ".fx").existsAsFile());
    }
}

TEST_F (PresetSaveTest, TagsKeepQuotedCommasAndDropShortAndEmptyTokens)
{
    // The first case splits at commas outside quotes into warm, a, "dark,deep" and two empty
    // tokens. Blanks are trimmed, the one-letter "a" and the empty tokens go, and the quotes stay
    // so that the inner comma survives.
    const struct
    {
        const char* typed;
        const char* stored;
    } cases[] = {
        { "  warm , a, \"dark,deep\",, ", "warm,\"dark,deep\"" },
        { "one,two", "one,two" },
        { "x, ,y", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        EXPECT_EQ (PresetSavePanel::normaliseTags (c.typed), c.stored);
    }

    // The same text goes through a whole save, to show that meta and upload both get the
    // normalised form and not the typed one.
    ASSERT_TRUE (typeAndSave ("Tagged", "  warm , a, \"dark,deep\",, "));
    EXPECT_EQ (meta().getProperty ("tags").toString(), "warm,\"dark,deep\"");
    const auto sent = uploads();
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent.back().field ("tags"), "warm,\"dark,deep\"");
}

TEST_F (PresetSaveTest, TheSameNameKeepsTheServiceKeysAndAChangedLetterDropsThem)
{
    // These keys tie a preset to its record on the service. Kept, the save refers to that record;
    // dropped, it goes out as a new preset.
    const char* keys[] = { "id", "AssetId", "userId", "pack_id" };
    const struct
    {
        const char* typed;
        bool kept;
    } cases[] = {
        { "Old Name", true },
        { "old name", true },
        { "Old Nama", false },
    };
    // "old name" keeps the keys because its display form is "Old Name" again, while "Old Nama" is
    // another name.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // The previous round left its own name and keys in the meta, so each round starts from a
        // cleared preset.
        processor->clearPreset();
        meta().setProperty ("name", "Old Name", nullptr);
        for (auto* key : keys)
            meta().setProperty (key, 11, nullptr);
        web.service.clearHits();

        ASSERT_TRUE (typeAndSave (c.typed));
        for (auto* key : keys)
            EXPECT_EQ (meta().hasProperty (key), c.kept) << key;
        const auto sent = uploads();
        ASSERT_EQ (sent.size(), 1u);
        for (auto* key : keys)
            EXPECT_EQ (sent.back().hasField (key), c.kept) << key;
    }
}

TEST_F (PresetSaveTest, UntouchedFieldsSaveTheirPlaceholdersAndThePackIsUserButForTheAdministrator)
{
    // The meta names the pack "Bass", yet an ordinary user's save goes to "User" and creates no
    // "Bass" folder.
    meta().setProperty ("pack", "Bass", nullptr);
    ASSERT_TRUE (typeAndSave ("Plain"));
    EXPECT_EQ (meta().getProperty ("tags").toString(), "tags");
    EXPECT_EQ (meta().getProperty ("comments").toString(), "comments");
    EXPECT_EQ (meta().getProperty ("pack").toString(), "User");
    EXPECT_TRUE (productFolder().getChildFile ("User/Plain.fx").existsAsFile());
    EXPECT_FALSE (productFolder().getChildFile ("Bass").exists());

    makeAdministrator();
    const struct
    {
        const char* typedPack;
        const char* folder;
    } packs[] = {
        { "Bass", "Bass" },
        { "../../Escape", "Escape" },
        { "a/b", "ab" },
    };
    // Separators and leading dots are taken out of a typed pack, so it names one folder directly
    // below the product's: "../../Escape" becomes "Escape" and "a/b" becomes "ab".
    for (const auto& p : packs)
    {
        SCOPED_TRACE (p.typedPack);
        ASSERT_TRUE (typeAndSave ("Admin Preset", {}, {}, p.typedPack));
        EXPECT_EQ (meta().getProperty ("pack").toString(), p.folder);
        EXPECT_TRUE (productFolder().getChildFile (p.folder).getChildFile ("Admin Preset.fx").existsAsFile());
    }
    // Taken literally, SaveTest/../../Escape would lie beside the user presets folder, so that is
    // where a stray folder would show.
    EXPECT_FALSE (SharedConstants::userPresetsFolder().getSiblingFile ("Escape").exists());
}

TEST_F (PresetSaveTest, TheUploadCarriesTheFileJustWrittenAndItsAnswerSaysPresetSaved)
{
    // Another pack holds a file of the same name that a search of the folder would find first.
    const auto decoy = productFolder().getChildFile ("Aaa/Shared Name.fx");
    ASSERT_TRUE (decoy.getParentDirectory().createDirectory());
    ASSERT_TRUE (decoy.replaceWithText ("<Preset name=\"decoy\"/>"));
    web.service.scriptJson ("presets/upload_preset/", R"([{"id": 41, "name": "Shared Name", "product_name": "SaveTest"}])");

    ASSERT_TRUE (typeAndSave ("shared name", "warm", "my words"));
    EXPECT_TRUE (processor->shared.load());
    EXPECT_EQ (processor->assetUploads.load(), 1);

    const auto written = productFolder().getChildFile ("User/Shared Name.fx");
    ASSERT_TRUE (written.existsAsFile());
    const auto sent = uploads();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "POST");
    ASSERT_EQ (sent[0].files.size(), 1u);
    EXPECT_EQ (sent[0].files[0].name, "preset_file");
    EXPECT_EQ (juce::String (sent[0].files[0].content), written.loadFileAsString());
    EXPECT_EQ (sent[0].field ("name"), "Shared Name");
    EXPECT_EQ (sent[0].field ("comments"), "my words");
    EXPECT_EQ (sent[0].field ("product_name"), "SaveTest");
    EXPECT_EQ (sent[0].field ("pack"), "User");
    EXPECT_EQ (sent[0].field ("product_version"), juce::String (processor->getVersionNumber(), 2));
    EXPECT_NE (juce::String (sent[0].files[0].content), "<Preset name=\"decoy\"/>");

    EXPECT_TRUE (waitForNotice ("Preset Saved"));
}

TEST_F (PresetSaveTest, NamelessOrPlaceholderNamesAreRefusedAndNothingIsWritten)
{
    const char* refused[] = { "", "   ", "name", "///", "..", "%2e%2e" };
    for (auto* typed : refused)
    {
        SCOPED_TRACE (typed);
        PresetSavePanel form (processor.get());
        form.setVisible (true);
        form.resized();
        form.nameField.setText (typed, false);
        // Posting another notice first replaces the refusal of the round before, which would
        // otherwise satisfy the wait below at once.
        Notices::post (NoticeKind::general, "before");
        ASSERT_TRUE (waitForNotice ("before"));
        // save() is called directly because its result is needed; a refusal is decided before any
        // worker starts.
        EXPECT_FALSE (form.save());
        EXPECT_TRUE (waitForNotice ("You must name the preset"));
        EXPECT_TRUE (form.isVisible()) << "a refused save leaves the form open";
        EXPECT_FALSE (form.isSaving());
    }
    // SetUp() removed the whole tree, so even an empty product folder would show that a refused
    // save had touched the disk.
    EXPECT_FALSE (productFolder().exists());
    EXPECT_TRUE (uploads().empty());
    EXPECT_EQ (processor->assetUploads.load(), 0);
}

TEST_F (PresetSaveTest, OverlongFieldsAreCut)
{
    const auto longName = juce::String::repeatedString ("x", 400);
    ASSERT_TRUE (typeAndSave (longName, juce::String::repeatedString ("t", 300), juce::String::repeatedString ("c", 300)));
    EXPECT_LE (meta().getProperty ("name").toString().length(), StoreServices::maxFieldLength);
    EXPECT_LE (meta().getProperty ("tags").toString().length(), StoreServices::maxFieldLength);
    EXPECT_LE (meta().getProperty ("comments").toString().length(), StoreServices::maxFieldLength);
}

// The asset upload may wait on the service for long: it runs on the form's worker while the
// message thread finishes the save once it returns.
TEST_F (PresetSaveTest, TheAssetUploadRunsOffTheMessageThreadThreads)
{
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_TRUE (typeAndSave ("Threaded " + juce::String (i)));
        EXPECT_FALSE (processor->ranOnMessageThread.load());
        EXPECT_TRUE (productFolder().getChildFile ("User/Threaded " + juce::String (i) + ".fx").existsAsFile());
    }
}

TEST_F (PresetSaveTest, TheRecordIsFetchedOffTheMessageThreadWhenTheMetaHasNoUserId)
{
    // A name without a "userId" makes the constructor ask for the record. The scripted answer is
    // empty, so the name from the meta must still be in the field afterwards.
    meta().setProperty ("name", "Known", nullptr);
    {
        PresetSavePanel form (processor.get());
        EXPECT_TRUE (web.service.waitForHits ("presets/get_preset/", 1));
        EXPECT_TRUE (pumpUntil ([&]
                                { return ! form.isBusy(); },
                                slowWorkLimitMs));
        EXPECT_EQ (form.nameField.getText(), "Known");
    }
    web.service.clearHits();
    meta().setProperty ("userId", 7, nullptr);
    {
        PresetSavePanel form (processor.get());
        EXPECT_FALSE (form.isBusy());
    }
    // The queue is drained first, so that a late request would be seen and the empty list means
    // that none was sent.
    waitForQueue (processor->getWebClient(), web);
    EXPECT_TRUE (web.service.hitsTo ("presets/get_preset/").empty());
}

TEST_F (PresetSaveTest, PaintsTheFormForTheAdministratorAnotherUserAndNobody)
{
    meta().setProperty ("name", "Painted", nullptr);
    // With a "userId" present the form fetches no record, so it is not painted while busy.
    meta().setProperty ("userId", 7, nullptr);
    const struct
    {
        const char* title;
        int who; // 0 nobody, 1 a user, 2 the administrator
    } cases[] = { { "PresetSavePanel signed out", 0 }, { "PresetSavePanel user", 1 }, { "PresetSavePanel administrator", 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        // SetUp() and the round before leave a user signed in, so each case starts signed out.
        shared->getUserData().removeProperty ("id", nullptr);
        if (c.who == 1)
            signInAs (7);
        if (c.who == 2)
            makeAdministrator();
        PresetSavePanel form (processor.get());
        form.setVisible (true);
        form.resized();
        EXPECT_EQ (form.saveButton.isEnabled(), c.who != 0);
        // Off, the button says why, and so does a line of the form under it.
        EXPECT_EQ (form.saveButton.getTooltip(), c.who == 0 ? juce::String (PresetSavePanel::signInToSave) : juce::String());
        EXPECT_EQ (form.saveNote.isVisible(), c.who == 0);
        EXPECT_EQ (form.saveNote.getText(), PresetSavePanel::signInToSave);
        EXPECT_TRUE (form.getLocalBounds().contains (form.saveNote.getBounds()));
        EXPECT_FALSE (form.saveNote.getBounds().intersects (form.saveButton.getBounds()));
        EXPECT_EQ (form.packChooser.isEnabled(), c.who == 2);
        EXPECT_EQ (form.packChooser.isTextEditable(), c.who == 2);
        EXPECT_EQ (form.packChooser.getText(), "User");
        EXPECT_EQ (form.nameField.getBounds(), juce::Rectangle<int> (10, 30, 280, 20));
        EXPECT_EQ (form.saveButton.getBounds(), juce::Rectangle<int> (10, 229, 280, 30));
        ASSERT_NE (form.authorBox, nullptr);
        EXPECT_EQ (form.authorBox->getBounds(), juce::Rectangle<int> (10, 316, 280, 100));
        const auto image = paintAndSnapshot (form, c.title);
        EXPECT_EQ (image.getWidth(), PresetSavePanel::defaultWidth);
    }
}
