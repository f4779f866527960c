/*
 * Opens the save form and the account window in real windows and checks that they close completely
 * and that stalled requests do not hold up the message thread. The fixture supplies a signed-in
 * user and a master processor whose save sends a request of its own. The second test holds three
 * requests at the service, posts a call that records the state of each, and closes the form before
 * releasing the answers.
 */
#include "AccountTestSupport.h"
#include "shell/WindowDriving.h"
#include "support/XvfbDisplay.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/store/AccountUI.h"
#include "ui/store/PresetSavePanel.h"
#include "ui/store/UserImageBox.h"
#include "ui/store/UserProfileLayout.h"

using namespace tamberlo::test;

namespace
{
// Its asset upload waits on the service, as a player's clip upload does.
class StalledSaveProcessor : public TestProcessor
{
public:
    StalledSaveProcessor()
        : TestProcessor (0, "StallTest")
    {
    }
    // The form's save() reaches this hook: the stalled test waits for this very request after
    // calling it.
    void beforePresetSave (bool) override { apiClient.sendRequest ("clip/upload_audio/", {}, true); }
};

// Teardown order matters: answers are released first so waiting work can end, then windows go
// before the processor they were given, and posted calls run before the base class tears down.
class StoreWindowsTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // This hook is static, so TearDown has to put the default back or later tests would
        // inherit the constant answer.
        SettingsWindow::isProgramInFront = []
        { return true; };
        processor = std::make_unique<StalledSaveProcessor>();
        processor->loadDefaultPresetOnPrepare = false;
        processor->setAsMasterProcessor (true);
        ASSERT_TRUE (waitUntilMasterSettled (*processor));
        signInAs (7);
        shared->getUserData().setProperty ("userId", 7, nullptr);
    }

    void TearDown() override
    {
        web.service.releaseDelays();
        // The loop walks a copy, since deleting a window can take it off the list of detached
        // windows.
        for (auto* w : juce::Array<SettingsWindow*> (SettingsWindow::getDetachedWindows()))
            delete w;
        processor.reset();
        pumpPostedCalls();
        SettingsWindow::isProgramInFront = &SettingsWindow::defaultIsProgramInFront;
        SharedConstants::userPresetsFolder().deleteRecursively();
        StoreTest::TearDown();
    }

    std::unique_ptr<StalledSaveProcessor> processor;
};
} // namespace

TEST_F (StoreWindowsTest, FormAndAccountWindowOpenAndClose50TimesGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    web.service.scriptJson ("presets/get_preset/", "[]");
    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE (i);
        // i % 2 picks the content and i % 4 the way of closing, so four rounds cover each pairing:
        // 0 form by button, 1 account by button, 2 form by hiding, 3 account by hiding.
        const bool form = i % 2 == 0;
        juce::Component* content = form ? static_cast<juce::Component*> (new PresetSavePanel (processor.get()))
                                        : static_cast<juce::Component*> (new AccountUI (processor.get()));
        // The test never deletes these objects itself; closing has to bring down both screen and
        // window, which the safe pointers show by turning null.
        juce::Component::SafePointer<Screen> screen (new Screen (new SettingsWindow (form ? "Save Preset" : "My Account", content, 1.25f, processor.get())));
        juce::Component::SafePointer<SettingsWindow> window (screen->getWindow());
        ASSERT_NE (window.getComponent(), nullptr);
        EXPECT_EQ (window->getContent(), content);
        pumpMessages (1);
        if (i % 4 < 2)
            window->getCloseButton().triggerClick();
        else
            content->setVisible (false);
        ASSERT_TRUE (pumpUntil ([&]
                                { return screen == nullptr && window == nullptr; },
                                slowWorkLimitMs));
    }
    EXPECT_TRUE (SettingsWindow::getDetachedWindows().isEmpty());
}

// A save, a picture upload and a name edit all wait on a service that does not answer; a call
// posted meanwhile still runs, so the message thread waits on none of them.
TEST_F (StoreWindowsTest, APostedCallRunsWhileSaveUploadAndEditWaitOnAStalledServiceGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    // Ten minutes, far longer than the waits below that must succeed while the answers are held.
    constexpr int stallMs = 600000;
    for (auto* path : { "clip/upload_audio/", "registration/upload_profile_image/", "registration/set_user_info/" })
        web.service.script (path, { "{}", 200, "application/json", stallMs });
    web.service.scriptJson ("presets/get_preset/", "[]");

    auto* form = new PresetSavePanel (processor.get());
    juce::Component::SafePointer<Screen> screen (new Screen (new SettingsWindow ("Save Preset", form, 1.25f, processor.get())));
    form->nameField.setText ("Stalled Preset", false);
    ASSERT_TRUE (form->save());

    UserImageBox picture;
    juce::Image image (juce::Image::RGB, 40, 40, true);
    nextChoice = writePng (SharedConstants::userDataRoot().getChildFile ("scratch/pick.png"), image);
    ASSERT_TRUE (picture.takePicture (nextChoice));

    UserProfileLayout profile;
    profile.setSize (380, 372);
    profile.nameField.setText ("Edited", false);
    // Calling the focus handler directly sends the edited name without moving the real keyboard
    // focus.
    profile.textEditorFocusLost (profile.nameField);

    // All three requests must have reached the service before the call is posted, or it could run
    // before there was anything to wait on.
    ASSERT_TRUE (web.service.waitForHits ("clip/upload_audio/", 1));
    ASSERT_TRUE (web.service.waitForHits ("registration/upload_profile_image/", 1));
    ASSERT_TRUE (web.service.waitForHits ("registration/set_user_info/", 1));

    struct Seen
    {
        bool ran = false, saving = false, uploading = false, sending = false;
    };
    // The states are recorded inside the posted call, at the moment it runs, and checked
    // afterwards.
    auto seen = std::make_shared<Seen>();
    juce::Component::SafePointer<PresetSavePanel> safeForm (form);
    juce::MessageManager::callAsync ([seen, safeForm, &picture, &profile]
                                     {
                                         seen->ran = true;
                                         seen->saving = safeForm != nullptr && safeForm->isSaving();
                                         seen->uploading = picture.isUploading();
                                         seen->sending = profile.isSending(); });
    // The limit is 1000 ms against a stall of 600000 ms, so a message thread blocked by one of the
    // requests would miss it.
    ASSERT_TRUE (pumpUntil ([seen]
                            { return seen->ran; },
                            1000));
    EXPECT_TRUE (seen->saving);
    EXPECT_TRUE (seen->uploading);
    EXPECT_TRUE (seen->sending);
    EXPECT_TRUE (form->isShowing());

    // Closing the form cuts its waiting save short.
    screen->getWindow()->getCloseButton().triggerClick();
    // The answers are still held at this point, so the screen can go only if closing does not wait
    // for the upload to be answered.
    ASSERT_TRUE (pumpUntil ([&]
                            { return screen == nullptr; },
                            slowWorkLimitMs));
    web.service.releaseDelays();
    // The picture box and the profile are locals that still have requests out, so both must be
    // idle before the test ends.
    EXPECT_TRUE (pumpUntil ([&]
                            { return ! picture.isUploading() && ! profile.isSending(); },
                            slowWorkLimitMs));
}
