#pragma once

#include "core/shared/SharedDataTestSupport.h"

#include "core/shared/Notices.h"
#include "support/TestProcessor.h"
#include "support/WebService.h"
#include "ui/store/StoreServices.h"
#include "ui/widgets/StyleSheet.h"

#include <gtest/gtest.h>

namespace tamberlo::test
{
/** A fresh user data root, the tests' own service as the web client's base address, the
    shared user data as the clients' user, and the chooser and the browser stood in for: the
    picture "chosen" is `nextChoice`, the addresses "opened" are collected. */
class StoreTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        shared = MySharedData::getInstance();
        shared->markSettingsLoaded();
        API_Adaptor::setUserTree (shared->getUserData());
        juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
        StoreServices::chooseImage = [this] (StoreServices::FileChosen chosen)
        {
            ++choosersOpened;
            chosen (nextChoice);
        };
        StoreServices::openAddress = [this] (const juce::String& address)
        {
            opened.add (address);
            return true;
        };
    }

    void TearDown() override
    {
        web.service.releaseDelays();
        pumpPostedCalls();
        StoreServices::chooseImage = savedChooser;
        StoreServices::openAddress = savedOpener;
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        shared->setAdministratorAccounts ({});
        shared->clearUserData();
        API_Adaptor::setUserTree ({});
        shared.reset();
        SharedDataTest::TearDown();
    }

    void signInAs (int id, const juce::String& email = "user@tamberlo.test")
    {
        auto user = shared->getUserData();
        user.setProperty ("id", id, nullptr);
        user.setProperty ("email", email, nullptr);
    }

    void makeAdministrator()
    {
        shared->setAdministratorAccounts ({ "admin@tamberlo.test" });
        signInAs (1, "admin@tamberlo.test");
    }

    /** Waits (a failure bound only) until the latest notice reads `text`. */
    static bool waitForNotice (const juce::String& text)
    {
        return pumpUntil ([text]
                          { return getLastDisplayWindowText() == text; },
                          slowWorkLimitMs);
    }

    ServiceScope web;
    std::shared_ptr<MySharedData> shared;
    StyleSheet sheet;
    juce::File nextChoice;
    int choosersOpened = 0;
    juce::StringArray opened;

private:
    std::function<void (StoreServices::FileChosen)> savedChooser = StoreServices::chooseImage;
    std::function<bool (const juce::String&)> savedOpener = StoreServices::openAddress;
};

/** The image a PNG file holds, or an invalid one. */
inline juce::Image readImage (const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom (file);
}

inline juce::File writePng (const juce::File& file, const juce::Image& image)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}
} // namespace tamberlo::test
