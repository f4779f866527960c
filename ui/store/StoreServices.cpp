/*
 * Gives the store pages replaceable hooks for picking a picture and opening an address, plus a
 * site lookup, a length cut and background work. The hooks are plain function variables, so
 * assigning one redirects later calls. Background jobs share one lazily created thread pool, which
 * lives until JUCE shuts down.
 */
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
    // The static slot keeps the chooser alive after this function returns, because the
    // asynchronous dialog needs it until the callback.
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
        // Drops queued jobs, whose done callbacks then never run, and waits without a time limit
        // for running ones, so a long job delays shutdown.
        pool.removeAllJobs (true, -1);
        clearSingletonInstance();
    }

    // With two threads, jobs can overlap and finish in a different order than they were queued.
    juce::ThreadPool pool { 2 };

    JUCE_DECLARE_SINGLETON (Worker, false)
};

JUCE_IMPLEMENT_SINGLETON (Worker)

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
    // Without shared data or a settings name the site is still empty here and takes the same
    // check.
    if (! BrowserLauncher::isOpenableAddress (site))
        site = SharedConstants::makerSiteAddress;
    return site.endsWithChar ('/') ? site : site + "/";
}

juce::String cutField (const juce::String& text)
{
    // A text of 300 characters keeps its first 256; a shorter one is returned whole.
    return text.substring (0, maxFieldLength);
}

void runInBackground (std::function<void()> job, std::function<void()> done)
{
    StoreServicesImpl::Worker::getInstance()->pool.addJob ([job = std::move (job), done = std::move (done)]
                                                           {
                                                               job();
                                                               // Posted only after the job has returned, so done
                                                               // can read what the job stored.
                                                               if (done != nullptr)
                                                                   juce::MessageManager::callAsync (done); });
}

} // namespace StoreServices
