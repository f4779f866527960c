#include "ui/store/StoreServices.h"

#include "core/shared/BrowserLauncher.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"

namespace StoreServicesImpl
{
std::unique_ptr<juce::FileChooser>& chooserSlot()
{
    static std::unique_ptr<juce::FileChooser> chooser;
    return chooser;
}

void openNativeChooser (StoreServices::FileChosen chosen)
{
    // One chooser at a time: a new pick replaces the previous dialog.
    auto& chooser = chooserSlot();
    chooser = std::make_unique<juce::FileChooser> ("Set Profile Image", juce::File(), "*.jpg, *.jpeg, *.png");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [chosen] (const juce::FileChooser& fc)
                          {
                              if (chosen != nullptr)
                                  chosen (fc.getResult());
                          });
}

class Worker : public juce::DeletedAtShutdown
{
public:
    ~Worker() override
    {
        pool.removeAllJobs (true, -1);
        clearSingletonInstance();
    }

    juce::ThreadPool pool { 2 };

    JUCE_DECLARE_SINGLETON (Worker, false)
};

JUCE_IMPLEMENT_SINGLETON (Worker)

int readBigEndian (const juce::uint8* p, int bytes)
{
    int value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

juce::Point<int> pngSize (juce::InputStream& in)
{
    juce::uint8 header[24] = {};
    if (in.read (header, 24) != 24 || std::memcmp (header + 12, "IHDR", 4) != 0)
        return {};
    return { readBigEndian (header + 16, 4), readBigEndian (header + 20, 4) };
}

juce::Point<int> jpegSize (juce::InputStream& in)
{
    in.skipNextBytes (2);
    while (! in.isExhausted())
    {
        juce::uint8 marker[4] = {};
        if (in.read (marker, 4) != 4 || marker[0] != 0xff)
            return {};
        const auto length = readBigEndian (marker + 2, 2);
        if (length < 2)
            return {};
        const auto type = marker[1];
        // Start-of-frame markers, without the ones that are not frames (DHT, JPG, DAC).
        if (type >= 0xc0 && type <= 0xcf && type != 0xc4 && type != 0xc8 && type != 0xcc)
        {
            juce::uint8 frame[5] = {};
            if (in.read (frame, 5) != 5)
                return {};
            return { readBigEndian (frame + 3, 2), readBigEndian (frame + 1, 2) };
        }
        in.skipNextBytes (length - 2);
    }
    return {};
}
} // namespace StoreServicesImpl

namespace StoreServices
{
std::function<void (FileChosen)> chooseImage = StoreServicesImpl::openNativeChooser;
std::function<bool (const juce::String&)> openAddress = [] (const juce::String& address)
{ return BrowserLauncher::openInBrowser (address); };

juce::String getMakerSiteAddress()
{
    juce::String site;
    if (auto shared = MySharedData::getExisting())
    {
        const auto name = shared->getCurrentSettingsName();
        if (name.isNotEmpty())
            site = shared->getSettings (name).getProperty ("makerSite").toString().trim();
    }
    if (! BrowserLauncher::isOpenableAddress (site))
        site = SharedConstants::makerSiteAddress;
    return site.endsWithChar ('/') ? site : site + "/";
}

juce::String cutField (const juce::String& text)
{
    return text.substring (0, maxFieldLength);
}

void runInBackground (std::function<void()> job, std::function<void()> done)
{
    StoreServicesImpl::Worker::getInstance()->pool.addJob ([job = std::move (job), done = std::move (done)]
                                                           {
                                                               job();
                                                               if (done != nullptr)
                                                                   juce::MessageManager::callAsync (done); });
}

juce::Point<int> readImageSize (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    juce::uint8 magic[2] = {};
    if (in.read (magic, 2) != 2)
        return {};
    in.setPosition (0);
    if (magic[0] == 0x89 && magic[1] == 'P')
        return StoreServicesImpl::pngSize (in);
    if (magic[0] == 0xff && magic[1] == 0xd8)
        return StoreServicesImpl::jpegSize (in);
    return {};
}
} // namespace StoreServices
