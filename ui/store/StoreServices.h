#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** What the save form and the account pages reach outside the program through, and the limits
    they share. The picture chooser and the browser are replaceable, so a test (or another host)
    can stand in for the native dialog and the system's browser.
*/
namespace StoreServices
{
/** Longest text a name, tag list, comment or profile field keeps. */
constexpr int maxFieldLength = 256;

using FileChosen = std::function<void (const juce::File&)>;

/** Asks for a picture and calls back on the message thread with the file (an empty file when
    the user chose none). The default opens the native chooser "Set Profile Image". */
extern std::function<void (FileChosen)> chooseImage;

/** Opens an address in the browser; the default is BrowserLauncher::openInBrowser. */
extern std::function<bool (const juce::String&)> openAddress;

/** The maker's web site, ending in "/": the current settings' "makerSite" when it is an https
    address, else the built-in one. */
juce::String getMakerSiteAddress();

/** Cuts a text to maxFieldLength characters. */
juce::String cutField (const juce::String& text);

/** Runs a job on the pages' shared worker, then `done` on the message thread. The job must not
    touch the component that asked: `done` checks that it still exists. */
void runInBackground (std::function<void()> job, std::function<void()> done);
} // namespace StoreServices
