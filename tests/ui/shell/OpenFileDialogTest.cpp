/*
 * Checks the dialog for opening a file against real folders and files made in the user's home:
 * where it starts, what a typed path does and how often it answers. open() gets a dialog from
 * EditorRegistry and collects its answers in chosen; typeAndEnter() then plays the user and runs
 * the posted calls before the test looks at the result. The folder opened from last carries over
 * from one dialog to the next, so the order of the steps inside a test matters.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "core/processor/EditorRegistry.h"
#include "support/XvfbDisplay.h"
#include "ui/shell/OpenFileDialog.h"

using namespace tamberlo::test;

namespace
{
// clips holds one file the filter takes and one it does not, and other is a folder to move into.
// SetUp() does not make the music folder: a test that expects the dialog to start there creates it
// first.
class OpenFileDialogTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
        clips = home.getChildFile ("clips");
        clip = clips.getChildFile ("tone.wav");
        ASSERT_TRUE (clips.createDirectory());
        // The name is what has to pass the filter; these four letters are no playable audio.
        ASSERT_TRUE (clip.replaceWithText ("RIFF"));
        ASSERT_TRUE (home.getChildFile ("other").createDirectory());
        ASSERT_TRUE (clips.getChildFile ("notes.txt").replaceWithText ("not audio"));
    }

    void TearDown() override
    {
        // The dialog goes first, before the folders it may be showing are deleted.
        dialog.reset();
        clips.deleteRecursively();
        home.getChildFile ("other").deleteRecursively();
        music.deleteRecursively();
        SharedDataTest::TearDown();
    }

    // As the "Load File" item opens it.
    OpenFileDialog& open()
    {
        // Emptied for each dialog, so that chosen.size() counts the answers of the newest one
        // alone. The dialog before it is destroyed only when the new one is assigned over it.
        chosen.clear();
        dialog = EditorRegistry::chooseFileToOpen ("Load Audio", "*.wav;*.aif", true, [this] (const juce::File& file)
                                                   { chosen.add (file); });
        auto* opened = dynamic_cast<OpenFileDialog*> (dialog.get());
        EXPECT_NE (opened, nullptr);
        EXPECT_TRUE (opened->getBox().isShowing());
        return *opened;
    }

    // Typed into the name field, then Enter.
    static void typeAndEnter (OpenFileDialog& d, const juce::String& text)
    {
        auto* field = d.getNameField();
        ASSERT_NE (field, nullptr);
        field->setText (text, true);
        // Enter is handed straight to the field, so the test does not depend on keyboard focus.
        field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpPostedCalls();
    }

    juce::File home, music, clips, clip;
    std::unique_ptr<EditorRegistry::OpenDialog> dialog;
    // Keeps each answer in order, so a test can tell no answer, one answer and a repeated answer
    // apart.
    juce::Array<juce::File> chosen;
};
} // namespace

TEST_F (OpenFileDialogTest, StartsInTheFolderOpenedFromLastAndOpensATypedFilePathOnEnterGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (music.createDirectory());
    {
        auto& d = open();
        EXPECT_EQ (d.getBrowser().getRoot(), music) << "a first dialog starts in the music folder";

        // A folder typed there is gone into, and nothing is chosen.
        typeAndEnter (d, home.getChildFile ("other").getFullPathName());
        EXPECT_EQ (d.getBrowser().getRoot(), home.getChildFile ("other"));
        EXPECT_TRUE (chosen.isEmpty());

        // A file the dialog does not take (not audio) is not opened.
        typeAndEnter (d, clips.getChildFile ("notes.txt").getFullPathName());
        EXPECT_TRUE (chosen.isEmpty());

        // The same dialog is still open after the two attempts above, so moving to a folder or
        // refusing a file does not end it.
        typeAndEnter (d, clip.getFullPathName());
        ASSERT_EQ (chosen.size(), 1) << "the typed path was not opened";
        EXPECT_EQ (chosen[0], clip);
        EXPECT_FALSE (d.getBox().isVisible());
    }

    struct Case
    {
        const char* name;
        juce::String typed;
    };
    // All three lead to the same file: the tilde stands for home, the bare name is looked up in
    // the start folder, and the quotes are taken off. The bare name works only because the file
    // chosen above came from clips.
    const Case cases[] = {
        { "a path from home", "~/clips/tone.wav" },
        { "a name in the folder it starts in", "tone.wav" },
        { "a quoted path", "\"" + clip.getFullPathName() + "\"" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& d = open();
        // It is the folder of the chosen file that counts, not other, which was only browsed, nor
        // the music folder, which still exists.
        EXPECT_EQ (d.getBrowser().getRoot(), clips) << "not the folder opened from last: " << d.getBrowser().getRoot().getFullPathName();
        typeAndEnter (d, c.typed);
        ASSERT_EQ (chosen.size(), 1);
        EXPECT_EQ (chosen[0], clip);
    }

    // Cancelled: an empty choice, once.
    auto& d = open();
    // Closing the modal box with 0 is a cancel. The caller still gets an answer, a default File,
    // so it can tell that the dialog has ended.
    d.getBox().exitModalState (0);
    pumpPostedCalls();
    ASSERT_EQ (chosen.size(), 1);
    EXPECT_EQ (chosen[0], juce::File());
}

TEST_F (OpenFileDialogTest, AFolderThatIsGoneOrNoneGivesTheMusicFolderElseHome)
{
    ASSERT_TRUE (music.createDirectory());
    struct Case
    {
        const char* name;
        juce::var saved;
        bool musicThere;
        juce::File expected;
    };
    // The order counts: the last case deletes the music folder, so the cases that expect it have
    // to come before. The relative text is refused although home has a folder of that name.
    const Case cases[] = {
        { "nothing saved", juce::var(), true, music },
        { "a folder since removed", clips.getChildFile ("gone").getFullPathName(), true, music },
        { "a relative text", "clips", true, music },
        { "a file, not a folder", clip.getFullPathName(), true, music },
        { "a folder still there", clips.getFullPathName(), true, clips },
        { "no music folder either", juce::var(), false, home },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (! c.musicThere)
            music.deleteRecursively();
        // Works on the saved value alone, without a dialog, so this test needs no display.
        EXPECT_EQ (OpenFileDialog::startFolderFrom (c.saved), c.expected);
    }
}

TEST_F (OpenFileDialogTest, ADialogDestroyedWhileOpenNeverAnswersGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    open();
    // The box is still open here. Not even the empty answer of a cancel may arrive afterwards,
    // because the owner of the callback may be gone by then.
    dialog.reset();
    pumpPostedCalls();
    EXPECT_TRUE (chosen.isEmpty());
}
