/*
 * Tests how a processor takes in what the web service and finished downloads give it: answers
 * picked by request path, merges into the preset list, clip ownership, and files that arrive with
 * names of their own. Small helpers build value trees and turn them into JSON, which the tests
 * feed to the processor as if the service had replied. The checks then read the preset meta, the
 * list entries, the shared user data, the recorded requests or the disk. Several tables run
 * against one processor, so a case can depend on what the cases before it left behind.
 */
#include "core/processor/PresetTestSupport.h"
#include "core/shared/Notices.h"
#include "online/LibraryManager.h"

using namespace tamberlo::test;

namespace
{
// Builds a flat tree without children; the type matters only where the tree is merged directly or
// nested, since toVar drops the type of the root.
juce::ValueTree treeWith (const juce::String& type, const juce::NamedValueSet& props)
{
    juce::ValueTree t (type);
    for (const auto& p : props)
        t.setProperty (p.name, p.value, nullptr);
    return t;
}

// A tree as the service's JSON: properties as members, each child an object member.
juce::var toVar (const juce::ValueTree& tree)
{
    // The returned var takes shared ownership of this reference-counted object, so nothing deletes
    // it by hand.
    auto* object = new juce::DynamicObject();
    for (int i = 0; i < tree.getNumProperties(); ++i)
        object->setProperty (tree.getPropertyName (i), tree.getProperty (tree.getPropertyName (i)));
    // Members are keyed by child type, so of two children with the same type only the last would
    // survive. A wrapped "p" tree becomes an object with one member "p", and the "response" type
    // of its root does not appear.
    for (const auto& child : tree)
        object->setProperty (child.getType(), toVar (child));
    return juce::var (object);
}

juce::ValueTree wrapped (const juce::ValueTree& child)
{
    juce::ValueTree t ("response");
    t.appendChild (child, nullptr);
    return t;
}

// Every file below the home folder that lies outside the preset and download roots.
juce::StringArray filesOutsideRoots()
{
    juce::StringArray names;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    for (const auto& e : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto f = e.getFile();
        // The settings folder is left out as well, so files written there during a test do not
        // count as a difference. Each root is also compared with itself, because isAChildOf is
        // false for the folder itself.
        if (f.isAChildOf (SharedConstants::userPresetsFolder()) || f == SharedConstants::userPresetsFolder()
            || f.isAChildOf (SharedConstants::userDownloadsFolder()) || f == SharedConstants::userDownloadsFolder()
            || f.isAChildOf (SharedConstants::settingsFolder()) || f == SharedConstants::settingsFolder())
            continue;
        names.add (f.getFullPathName());
    }
    // Directory iteration promises no order, so the names are sorted to let two snapshots be
    // compared with ==.
    names.sort (false);
    return names;
}
} // namespace

TEST_F (PresetFixture, AnswersAreDispatchedByPathAndAlwaysRemoved)
{
    auto shared = MySharedData::getInstance();
    auto& client = processor->getWebClient();
    // The asset id 11 decides two cases below: the purchase for clip 99 must leave this asset
    // alone, while the clip description with id 11 must fill it.
    processor->getPresetMeta().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 11, nullptr);

    struct Case
    {
        const char* what;
        const char* address;
        juce::ValueTree answer;
        std::function<void()> check;
    };
    // The order matters, since all cases share one processor and one user data tree. The balance
    // goes from 120 to 5 in the second case, and the later error answer with 999 must still leave
    // 5.
    const Case cases[] = {
        { "a preset purchase stores the balance and owns the preset", "presets/purchase/", treeWith ("r", { { "balance", 120 } }),
          [&]
          {
              EXPECT_EQ ((int) shared->getUserData().getProperty ("balance"), 120);
              EXPECT_TRUE ((bool) processor->getPresetMeta().getProperty ("owned"));
          } },
        { "a clip purchase for another clip changes only the balance", "clip/purchase/",
          treeWith ("r", { { "balance", 5 }, { "clip_id", 99 } }),
          [&]
          {
              EXPECT_EQ ((int) shared->getUserData().getProperty ("balance"), 5);
              EXPECT_FALSE ((bool) processor->getPresetMeta().getChildWithName ("asset").getProperty ("owned", false));
          } },
        { "a pack without id gets id -1 and nothing else", "presets/get_pack/",
          treeWith ("r", { { "name", "Bass" }, { "id", -1 }, { "colour", "red" } }),
          [&]
          {
              const auto pack = processor->getPacksTree().getChildWithName ("Bass");
              EXPECT_EQ ((int) pack.getProperty ("id"), -1);
              EXPECT_FALSE (pack.hasProperty ("colour"));
          } },
        { "an upload answer merges and says so", "presets/upload_preset/",
          wrapped (treeWith ("p", { { "name", "Up" }, { "id", 5 }, { "product_name", "Test" } })),
          [&]
          {
              EXPECT_EQ ((int) processor->getPresetEntry ("Up").getProperty ("id"), 5);
              // The notice may appear only after messages have been pumped. The result of the wait
              // is not used, because the EXPECT after it reports the text actually found.
              pumpUntil ([] { return getLastDisplayWindowText() == "Preset Saved"; }, 2000);
              EXPECT_EQ (getLastDisplayWindowText(), "Preset Saved");
          } },
        { "an error answer changes nothing", "presets/purchase/",
          treeWith ("r", { { "balance", 999 }, { "error_message", "no" } }),
          [&] { EXPECT_EQ ((int) shared->getUserData().getProperty ("balance"), 5); } },
        { "a preset description merges with force, without its file link", "presets/get_preset/",
          wrapped (treeWith ("p", { { "name", "Desc" }, { "id", 9 }, { "product_name", "Test" }, { "download_link", "x/Desc.fx" }, { "owned", true } })),
          [&]
          {
              const auto entry = processor->getPresetEntry ("Desc");
              EXPECT_EQ ((int) entry.getProperty ("id"), 9);
              EXPECT_FALSE (entry.hasProperty ("download_link"));
              EXPECT_TRUE ((bool) entry.getProperty ("owned"));
          } },
        { "a clip description of the asset fills it", "clip/get_audio_info/",
          treeWith ("r", { { "id", 11 }, { "producer_id", 3 }, { "download_link", "https://h/API/Media/5462/a_b.mp3" } }),
          [&]
          {
              EXPECT_EQ ((int) processor->getPresetMeta().getChildWithName ("asset").getProperty ("producer_id"), 3);
              // The stored link has 5462 after Media, but the address handed out has 1 there, so
              // getAssetUrl does not return the link verbatim.
              EXPECT_EQ (processor->getAssetUrl(), "https://h/API/Media/1/a_b.mp3");
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A merge while a loader run holds the preset lock does nothing, by design; a case's
        // message pumping can start one (the settings load after a run).
        pumpUntil ([&] { return ! processor->getLoader().isThreadRunning(); });
        answer (c.address, juce::JSON::toString (toVar (c.answer)));
        c.check();
        // Checked after every case, including the error answer, so no answer may stay queued
        // whatever its handler did with it.
        EXPECT_TRUE (client.getResponses().isEmpty());
    }
}

TEST_F (PresetFixture, MergeRules)
{
    // Builds a tree the merge accepts, with the right type, name and product. Extras are set last,
    // so each ignored case differs from an accepted one in just what it names.
    auto base = [] (const juce::NamedValueSet& extra)
    {
        auto t = treeWith ("Preset", { { "name", "M" }, { "product_name", "Test" } });
        for (const auto& p : extra)
            t.setProperty (p.name, p.value, nullptr);
        return t;
    };

    // An unforced merge creates the entry. It keeps the media link but drops "dirty".
    processor->mergePresetInfo (base ({ { "owned", true }, { "download_link", "a.mp3" }, { "dirty", false } }), false);
    auto entry = processor->getPresetEntry ("M");
    EXPECT_TRUE ((bool) entry.getProperty ("owned"));
    EXPECT_EQ (entry.getProperty ("download_link").toString(), "a.mp3");
    EXPECT_FALSE (entry.hasProperty ("dirty"));

    // Every row must leave the entry as the merge above made it. The rows carry either a changed
    // value (owned false, another link) or a "tags" property that would show up if the merge went
    // through.
    const struct
    {
        const char* what;
        juce::ValueTree tree;
        bool force;
    } ignored[] = {
        { "owned never turns back to false", base ({ { "owned", false } }), false },
        { "a link to the preset file itself", base ({ { "download_link", "b.fx" } }), false },
        { "another product", treeWith ("Preset", { { "name", "M" }, { "product_name", "Other" }, { "tags", "x" } }), false },
        { "no product", treeWith ("Preset", { { "name", "M" }, { "tags", "x" } }), false },
        { "forced without id", base ({ { "tags", "x" } }), true },
        { "an asset tree", treeWith ("asset", { { "name", "M" }, { "product_name", "Test" }, { "tags", "x" } }), false },
    };
    for (const auto& c : ignored)
    {
        SCOPED_TRACE (c.what);
        processor->mergePresetInfo (c.tree, c.force);
        // The entry is a handle to the node in the list, so it shows later merges without being
        // fetched again.
        EXPECT_TRUE ((bool) entry.getProperty ("owned"));
        EXPECT_EQ (entry.getProperty ("download_link").toString(), "a.mp3");
        EXPECT_FALSE (entry.hasProperty ("tags"));
    }
}

TEST (PresetEditability, Table)
{
    // A user id of -1 stands for nobody signed in. The row without a producer guards against a
    // missing producer being taken as equal to that -1. A missing "dirty" counts as dirty, which
    // is why price 0 alone is not enough while price 0 with dirty false is.
    const struct
    {
        const char* what;
        juce::NamedValueSet meta, asset;
        int userId;
        bool editable;
    } cases[] = {
        { "free and clean", { { "dirty", false }, { "price", 0 } }, {}, -1, true },
        { "core and clean", { { "dirty", false }, { "pack", "Core" } }, {}, -1, true },
        { "free but dirty by default", { { "price", 0 } }, {}, -1, false },
        { "owned preset", { { "owned", true } }, {}, -1, true },
        { "owned clip", {}, { { "owned", true } }, -1, true },
        { "own clip", {}, { { "producer_id", 7 } }, 7, true },
        { "nobody signed in, no producer", {}, {}, -1, false },
        { "someone else's clip", {}, { { "producer_id", 8 } }, 7, false },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree meta ("meta"), asset ("asset");
        for (const auto& p : c.meta)
            meta.setProperty (p.name, p.value, nullptr);
        for (const auto& p : c.asset)
            asset.setProperty (p.name, p.value, nullptr);
        // The function receives only the meta tree, so the clip's properties have to reach it as
        // the "asset" child, even when they are empty.
        meta.appendChild (asset, nullptr);
        EXPECT_EQ (InternalPlugin::isPresetEditable (meta, c.userId), c.editable) << c.what;
    }
}

TEST_F (PresetFixture, ClipDescriptionsAndOwnership)
{
    auto& library = MySharedData::getInstance()->getLibraryManager();
    auto asset = processor->getPresetMeta().getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("id", 21, nullptr);

    // The id 22 differs from the asset's 21, so the description must be stored in the library
    // without touching the asset.
    processor->setAssetInfo (treeWith ("d", { { "id", 22 }, { "title", "other" } }), false);
    EXPECT_FALSE (asset.hasProperty ("title")) << "another clip goes to the library only";
    EXPECT_TRUE (library.getSampleById (22).isValid());

    EXPECT_FALSE (processor->hasOwnedAsset());
    // Ownership is learnt through the library here: storing an owned sample with the asset's id 21
    // makes the asset count as owned, and the flag ends up on the asset itself.
    library.storeSample (treeWith ("d", { { "id", 21 }, { "owned", true } }));
    EXPECT_TRUE (processor->hasOwnedAsset());
    EXPECT_TRUE ((bool) asset.getProperty ("owned"));
}

TEST_F (PresetFixture, AnAddressThatAsksForARefreshAsksOncePerClipAndLoad)
{
    auto asset = processor->getPresetMeta().getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("id", 31, nullptr);
    asset.setProperty ("download_link", "https://vidiz-uderar.example/API/Media/1/c.mp3", nullptr);

    // Five calls for the same clip may cause only one description request, so callers can ask for
    // the address repeatedly without flooding the service.
    for (int i = 0; i < 5; ++i)
        processor->getAssetUrl();
    EXPECT_EQ (requestsTo ("clip/get_audio_info/").size(), 1u);
}

TEST_F (PresetFixture, HostileNamesTouchNothingOutsideThePresetRoots)
{
    // This file lies outside the preset folder, and two of the names below end in "keep", its base
    // name. It has a child element, unlike the childless root that a preset read deletes as
    // invalid.
    const auto outside = SharedConstants::userDataRoot().getChildFile ("keep.fx");
    outside.getParentDirectory().createDirectory();
    outside.replaceWithText ("<Preset name=\"keep\"><asset/></Preset>");
    // Taken after the file above is written, so that file belongs to the expected state and its
    // loss would show up as a difference too.
    const auto before = filesOutsideRoots();

    const char* hostile[] = { "../x", "/abs", "a/b", "%2e%2e", "../../keep", "..%2F..%2Fkeep" };
    for (auto* name : hostile)
    {
        SCOPED_TRACE (name);

        processor->loadPresetFile (name, true);
        processor->loadPresetFile (name, false);
        for (const auto& r : requestsTo ("presets/download_preset/"))
        {
            // Maps the recorded fields of each request back to a local path, which shows where its
            // answer would be stored. A null File means the address has no local target, which is
            // an accepted outcome.
            const auto target = API_Adaptor::urlToLocalFile (API_Adaptor::serviceUrl ("presets/download_preset/")
                                                                 .withParameter ("preset_name", r.field ("preset_name"))
                                                                 .withParameter ("product_name", r.field ("product_name"))
                                                                 .toString (true),
                                                             false);
            if (target != juce::File())
                EXPECT_TRUE (target.isAChildOf (SharedConstants::userPresetsFolder()));
        }

        // Clearing first leaves the hostile name and pack as the values under test, so the save
        // has to build both the folder and the file name from them.
        processor->clearPreset();
        processor->getPresetMeta().setProperty ("name", name, nullptr);
        processor->getPresetMeta().setProperty ("pack", name, nullptr);
        processor->savePresetFile();

        // A file in the product folder names a pack of its own; a download names one too.
        const auto loose = writePreset (SharedConstants::userPresetsFolder().getChildFile ("Test/loose.fx"), "loose", 0.5f, { { "pack", name } });
        processor->addPresetFileToList (loose);

        const auto downloaded = writePreset (SharedConstants::userDownloadsFolder().getChildFile ("dl.fx"), "dl", 0.5f, { { "pack", name } });
        arrive (downloaded, "dl.fx");

        // The name is appended as raw text here, while withParameter above escapes it, so
        // sequences such as %2e%2e reach the mapping exactly as written.
        const auto local = API_Adaptor::urlToLocalFile (API_Adaptor::serviceUrl ("presets/download_preset/").toString (false) + "?product_name=" + name + "&preset_name=" + name, false);
        if (local != juce::File())
            EXPECT_TRUE (local.isAChildOf (SharedConstants::userPresetsFolder()));
        // For a media address the name becomes part of the path instead of a parameter, and the
        // target must stay below the downloads folder.
        const auto media = API_Adaptor::urlToLocalFile (juce::String ("https://h/") + name + "/clip.mp3", false);
        if (media != juce::File())
            EXPECT_TRUE (media.isAChildOf (SharedConstants::userDownloadsFolder()));

        processor->deletePresetFile (name);
    }

    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_EQ (filesOutsideRoots(), before);
    // Only EXPECTs are used in this test body, so this removal runs even when a check above has
    // failed.
    outside.deleteFile();
}

TEST_F (PresetFixture, AFinishedDownloadNobodyAskedForLandsInItsPackOnly)
{
    // The file starts directly in the product folder but names the pack "Bass". On arrival it must
    // move there, with no copy left behind and no preset loaded.
    const auto downloaded = writePreset (SharedConstants::userPresetsFolder().getChildFile ("Test/Fresh.fx"), "Fresh", 0.5f, { { "pack", "Bass" } });
    arrivePreset (downloaded, "Fresh");
    EXPECT_TRUE (userFile ("Bass", "Fresh").existsAsFile());
    EXPECT_FALSE (downloaded.exists());
    EXPECT_TRUE (processor->getLoadedPresetName().isEmpty());

    // A requested one is loaded when it arrives.
    scriptPresetDownload (writePreset (SharedConstants::userPresetsFolder().getChildFile ("Test/Wanted.fx"), "Wanted", 0.5f, { { "pack", "Bass" } }));
    processor->loadPresetFile ("Wanted", false);
    waitForDownload ("presets/download_preset/");
    processor->waitUntilLoaded();
    EXPECT_EQ (processor->getLoadedPresetName(), "Wanted");
}
