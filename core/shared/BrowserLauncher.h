#pragma once

#include <juce_core/juce_core.h>

/** Opens an address in the system's default browser, for command 208 and the pages that
    send the user to the maker's site.

    Only plain "https://" addresses with a host are opened. On Linux the framework's
    URL::launchInDefaultBrowser builds a "/bin/sh -c" command line from the address, so an
    address from a settings file could run commands; here "xdg-open" is started with the
    address as its one argument instead, and no shell is involved.
*/
namespace BrowserLauncher
{
/** The decision alone: true for an "https://" address with a host and no blanks or
    control characters. Nothing is launched. */
bool isOpenableAddress (const juce::String& address);

/** Opens the address when isOpenableAddress allows it; false when refused or when no
    browser could be started. */
bool openInBrowser (const juce::String& address);
} // namespace BrowserLauncher
