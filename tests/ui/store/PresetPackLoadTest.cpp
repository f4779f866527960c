/*
 * Saves a preset with known player speeds, rewrites its text into one of several forms, packs it
 * into an archive, and has the store browser download, install and load it again. The fixture owns
 * an instrument with five sample players, each holding a clip of the scripted service. Between
 * saving and loading, the speeds and the preset's name are changed, so the old values can only
 * come back from the file. They are then compared twice: in the running players and in a host save
 * made straight after the load.
 */
#include "StoreTestSupport.h"
#include "core/instrument/InstrumentClipState.h"
#include "core/instrument/MasterProcessor.h"
#include "core/shared/Notices.h"
#include "support/PackArchives.h"
#include "support/PreviewClips.h"

using namespace tamberlo::test;

namespace
{
constexpr int speedIndex = 33;
// Serves as folder name, tile label and metadata of clips and preset alike; these have to agree
// for the pack to be found and cleaned up.
const juce::String packName { "Octave Pack" };

// Needs the player to have the parameter: the lookup's result is used without a check for null.
float speedOf (TamberloProcessor& p, int player)
{
    return p.getSamplePlayer (player)->getParamIfExists (speedIndex)->getRealValue();
}

void setSpeeds (TamberloProcessor& p, float semitones)
{
    for (int i = 0; i < p.getNumSamplePlayers(); ++i)
        p.getSamplePlayer (i)->getParamIfExists (speedIndex)->setRealValue (semitones);
}

// The speed each player's part of a host save holds.
std::vector<float> savedSpeeds (TamberloProcessor& p)
{
    std::vector<float> speeds;
    const auto state = hostSave (p);
    const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
    const auto session = tree.getChildWithName (p.getStateIdentifier());
    // Taken from player 0 and used for all of them, as the same parameter index is read in each
    // player.
    const auto id = p.getSamplePlayer (0)->getParamIfExists (speedIndex)->getStateIdentifier();
    for (int i = 0; i < p.getNumSamplePlayers(); ++i)
    {
        // Neither 0 nor 12, the speeds the test sets, so a player missing from the save shows up
        // as a mismatch and not as a plausible speed.
        float speed = -100.0f;
        // The value lies two levels below the part: "Sampler0", then any child, then the node
        // named after the parameter.
        for (const auto& node : session.getChildWithName ("Sampler" + juce::String (i)))
            if (const auto value = node.getChildWithName (id); value.isValid())
                speed = (float) (double) value.getProperty ("value", -100.0);
        speeds.push_back (speed);
    }
    return speeds;
}

// Keeps the player order of savedSpeeds, so that both lists can be compared with the same expected
// one.
std::vector<float> liveSpeeds (TamberloProcessor& p)
{
    std::vector<float> speeds;
    for (int i = 0; i < p.getNumSamplePlayers(); ++i)
        speeds.push_back (speedOf (p, i));
    return speeds;
}

// The instrument is made after the base fixture is set up and destroyed before it is torn down, so
// it never outlives the scripted service.
struct PresetPackLoad : StoreFixture
{
    void SetUp() override
    {
        StoreFixture::SetUp();
        owned.reset (dynamic_cast<TamberloProcessor*> (createMasterProcessor()));
        ASSERT_NE (owned, nullptr);
        owned->prepareToPlay (44100.0, 512);
        ASSERT_TRUE (waitForInstrumentLoads (*owned, true));
        // The expected lists in the test are written for exactly five players.
        ASSERT_EQ (owned->getNumSamplePlayers(), 5);
    }

    void TearDown() override
    {
        // The instrument goes first, as its players have the clips loaded that are deleted below.
        owned.reset();
        SharedConstants::userPresetsFolder().getChildFile ("Tamberlo").getChildFile (packName).deleteRecursively();
        SharedConstants::userPresetsFolder().getChildFile ("Tamberlo").getChildFile ("User").getChildFile ("Up An Octave.fx").deleteFile();
        for (const auto& f : clips)
            f.deleteFile();
        StoreFixture::TearDown();
    }

    TamberloProcessor& instrument() { return *owned; }

    // A clip of the service's in every player, with its asset, as a user's session has them.
    void serviceClipsInPlayers()
    {
        const auto wav = asText (wavBytes (44100.0, 1, 22050, tone (220.0, 44100.0)));
        for (int i = 0; i < instrument().getNumSamplePlayers(); ++i)
        {
            const auto path = "octave/" + std::to_string (401 + i) + ".wav";
            scope.service.script ("Media/" + path, { wav, 200, "audio/wav" });
            // The clip is written straight to the place where its download would be kept, so the
            // player has a real file without a fetch. Player 0 gets octave/401.wav and player 4
            // gets octave/405.wav, and the asset's id and link follow the same number.
            const auto local = API_Adaptor::urlToLocalFile (scope.mediaLink (path), false);
            local.getParentDirectory().createDirectory();
            local.replaceWithData (wav.data(), wav.size());
            clips.add (local);
            auto* player = instrument().getSamplePlayer (i);
            player->loadFile (local.getFullPathName());
            juce::ValueTree asset ("object");
            asset.setProperty ("id", 401 + i, nullptr);
            asset.setProperty ("download_link", scope.mediaLink (path), nullptr);
            asset.setProperty ("pack", packName, nullptr);
            player->setAssetInfo (asset, true);
        }
        ASSERT_TRUE (waitForInstrumentLoads (instrument(), true));
    }

    std::unique_ptr<TamberloProcessor> owned;
    juce::Array<juce::File> clips;
    UserScope user { 7, "player@example.com" };
};

// Writes the tree in its binary form and gives two hex digits for each byte; the group size 0
// keeps spaces out, so bytes 0a ff become "0aff".
juce::String hexOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return juce::String::toHexString (out.getData(), (int) out.getDataSize(), 0);
}

// The preset as a file holds it, with its sessions in the older form: a property "state"
// holding the session's binary stream as hexadecimal text, instead of the session's child.
juce::String withHexSessions (const juce::String& text, bool instrument, bool players)
{
    auto xml = juce::XmlDocument::parse (text);
    auto preset = juce::ValueTree::fromXml (*xml);
    // A ValueTree is a handle to shared data, so changes made through session also show in preset.
    auto session = preset.getChildWithName ("Tamberlo");
    // The players come before the instrument because the instrument's stream has to contain their
    // converted parts. The other way round, the session would be written with the players still as
    // children, and the later changes would touch only the detached tree.
    if (players)
        for (auto part : session)
            if (auto player = part.getChildWithName ("SamplePlayer"); player.isValid())
            {
                part.setProperty ("state", hexOf (player), nullptr);
                // Removes a child of the part and not of the session, so the loop over the
                // session's parts is not disturbed.
                part.removeChild (player, nullptr);
            }
    if (instrument)
    {
        preset.setProperty ("state", hexOf (session), nullptr);
        preset.removeChild (session, nullptr);
    }
    return preset.createXml()->toString();
}

// A stream that claims more children than any preset has: read as it stands, it would build
// them all.
juce::String hostileHex (const char* type)
{
    // Follows the binary layout of a ValueTree: type name, number of properties, number of
    // children. It gives 0 properties and 0x7fffffff, or 2147483647, children, and then ends
    // without data for a single one.
    juce::MemoryOutputStream out;
    out.writeString (type);
    out.writeCompressedInt (0);
    out.writeCompressedInt (0x7fffffff);
    return juce::String::toHexString (out.getData(), (int) out.getDataSize(), 0);
}
} // namespace

// A preset of a pack from the store, downloaded from the pack's tile and loaded from the preset
// browser or the preset list, loads whole: every player takes its speed, and a save straight
// after holds it, in each form the preset's file may hold the sessions in. A damaged session
// in the older form is refused unread and changes nothing else.
TEST_F (PresetPackLoad, APresetOfAStorePackLoadsEveryPlayerInEachFormItsFileMayHold)
{
    auto& p = instrument();
    serviceClipsInPlayers();
    // The two hex flags go to withHexSessions. The damaged rows build on them: a damaged
    // instrument replaces the "state" text of the preset, while a damaged first player needs the
    // instrument's session still present as a child, so hexInstrument is false there.
    const struct
    {
        const char* form;
        bool hexInstrument, hexPlayers, damagedFirst, damagedInstrument, fromList;
    } cases[] = {
        { "as the program saves it", false, false, false, false, false },
        { "the instrument's session as hex", true, false, false, false, false },
        { "the players' sessions as hex", false, true, false, false, false },
        { "every session as hex", true, true, false, false, false },
        { "the players' sessions as hex, from the list", false, true, false, false, true },
        { "a damaged player session", false, true, true, false, false },
        { "a damaged instrument session", true, false, false, true, false },
    };
    const auto link = scope.mediaLink ("packs/Octave_Pack.zip");
    int packId = 70;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.form);
        setSpeeds (p, 12.0f);
        p.getPresetMeta().setProperty ("name", "Up An Octave", nullptr);
        p.getPresetMeta().setProperty ("pack", packName, nullptr);
        p.getPresetMeta().setProperty ("tags", "octave", nullptr);
        ASSERT_TRUE (waitForInstrumentLoads (p, true));
        const auto saved = p.savePresetFile();
        ASSERT_TRUE (saved.existsAsFile());
        auto text = withHexSessions (saved.loadFileAsString(), c.hexInstrument, c.hexPlayers);
        // Once its text is read the saved file goes, leaving the copy from the archive as the one
        // to load, which matters most when loading by name from the list.
        saved.deleteFile();
        if (c.damagedFirst || c.damagedInstrument)
        {
            auto preset = juce::ValueTree::fromXml (*juce::XmlDocument::parse (text));
            if (c.damagedInstrument)
                preset.setProperty ("state", hostileHex ("Tamberlo"), nullptr);
            else
                preset.getChildWithName ("Tamberlo").getChildWithName ("Sampler0").setProperty ("state", hostileHex ("SamplePlayer"), nullptr);
            text = preset.createXml()->toString();
        }
        scope.service.script ("Media/packs/Octave_Pack.zip", { makeArchive ({ { "Presets/Tamberlo/" + packName + "/Up An Octave.fx", text.toStdString() } }), 200, "application/zip" });
        // Raised before use, so the seven cases run as packs 71 to 77 and none meets the library's
        // state for an earlier id.
        ++packId;
        scope.service.scriptJson ("presets/get_pack/", "{\"id\": " + std::to_string (packId) + ", \"name\": \"" + packName.toStdString() + "\", \"plugin\": \"Tamberlo\", \"presets\": [\"Up An Octave\"], \"download_link\": \"" + link.toStdString() + "\"}");

        // Another session: the players back at 0, another preset.
        setSpeeds (p, 0.0f);
        // A different name makes the later check of the loaded preset's name prove that a load
        // took place.
        p.getPresetMeta().setProperty ("name", "Other", nullptr);

        auto panel = std::make_unique<PresetBrowserLayout> (&p);
        panel->setSize (PresetBrowserLayout::defaultWidth, PresetBrowserLayout::defaultHeight);
        auto& browser = panel->browser;
        ASSERT_TRUE (settle (browser));
        browser.addPack (makePack (packName, packId).setProperty ("download_link", link, nullptr));
        ASSERT_TRUE (settle (browser));
        SearchCols::PackColumn::PackItem* tile = nullptr;
        for (auto* t : browser.columns.packColumn.items)
            if (t->getLabel() == packName)
                tile = t;
        ASSERT_NE (tile, nullptr);
        // Every case ends on the same notice, so the text is reset to tell this install's notice
        // from the one before.
        showDisplayWindow ("before");
        ASSERT_TRUE (pumpUntil ([]
                                { return getLastDisplayWindowText() == "before"; }));
        tile->downloadButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&]
                                { return getLastDisplayWindowText() != "before" && ! shared->getLibraryManager().isDownloadingPack (packId); },
                                slowWorkLimitMs));
        // Holds for the damaged presets too: the install succeeds, and the refusal comes only when
        // the preset is loaded.
        ASSERT_EQ (getLastDisplayWindowText(), "New Presets Installed");

        if (c.fromList)
            p.loadPresetByName ("Up An Octave");
        else
        {
            panel->setFocusedItem (makePreset ("Up An Octave", 501, packName));
            panel->propertiesBox.loadButton.triggerClick();
            ASSERT_TRUE (pumpPostedCalls());
        }
        ASSERT_TRUE (waitForInstrumentLoads (p, true));
        if (c.damagedInstrument)
        {
            // Nothing of it is taken: the players stay as they were.
            EXPECT_EQ (liveSpeeds (p), std::vector<float> (5, 0.0f));
            // The continue skips the cleanup at the end of the loop, so the pack's folder is
            // removed here as well.
            SharedConstants::userPresetsFolder().getChildFile ("Tamberlo").getChildFile (packName).deleteRecursively();
            continue;
        }
        EXPECT_EQ (p.getLoadedPresetName(), "Up An Octave");
        EXPECT_EQ (p.getPresetMeta().getProperty ("tags").toString(), "octave");
        auto expected = std::vector<float> (5, 12.0f);
        auto live = liveSpeeds (p), kept = savedSpeeds (p);
        // Player 0 is dropped from all three lists, leaving four speeds of 12 to compare.
        if (c.damagedFirst)
        {
            // Whatever the damaged player holds, the others are whole.
            expected.erase (expected.begin());
            live.erase (live.begin());
            kept.erase (kept.begin());
        }
        EXPECT_EQ (live, expected);
        // Checked apart from the live speeds, as a player could sound right while the save still
        // held the 0 set before the load.
        EXPECT_EQ (kept, expected);
        SharedConstants::userPresetsFolder().getChildFile ("Tamberlo").getChildFile (packName).deleteRecursively();
    }
}
