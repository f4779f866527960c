// The framework's own display connection is reached through its X11 headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/widgets/WindowVisibility.h"

#include "ui/widgets/DisplayTicker.h"

#include <algorithm>

#include <map>
#include <vector>

// Xlib's macros (None, Bool, Status) would leak into the files a unity build joins to this
// one: it is compiled on its own, and includes Xlib last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

/** Errors of the requests made inside its scope are dropped: a window may go away at any time,
    and the default handler would end the process. */
class ErrorTrap
{
public:
    explicit ErrorTrap (Display* d)
        : display (d)
    {
        XSync (display, False);
        previous = XSetErrorHandler (ignoreErrors);
    }

    ~ErrorTrap()
    {
        XSync (display, False);
        XSetErrorHandler (previous);
    }

private:
    Display* display;
    XErrorHandler previous = nullptr;
};

class VisibilityWatch : private juce::DeletedAtShutdown
{
public:
    static VisibilityWatch& get()
    {
        static auto* instance = new VisibilityWatch();
        return *instance;
    }

    bool isViewable (juce::ComponentPeer& peer)
    {
        const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
        if (display == nullptr || window == 0)
            return true;
        // A round trip of ours may have read events that no longer wake the descriptor.
        if (XQLength (display) > 0)
            readEvents();
        auto found = windows.find (window);
        if (found == windows.end())
            found = watch (window);
        return found->second.mapped && ! found->second.covered;
    }

private:
    struct State
    {
        std::vector<::Window> ancestors;
        bool mapped = true, covered = false;
    };

    VisibilityWatch()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [this] (int)
                                                  { readEvents(); });
    }

    ~VisibilityWatch() override
    {
        shutDown = true;
        if (display == nullptr)
            return;
        juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
        XCloseDisplay (display);
    }

    std::map<::Window, State>::iterator watch (::Window window)
    {
        auto& state = windows[window];
        {
            ErrorTrap trap (display);
            // Listening first, then reading the state: no change falls between the two.
            XSelectInput (display, window, StructureNotifyMask | VisibilityChangeMask);
            listenToAncestors (window, state);
        }
        // The window's own state may not be known yet: the framework's request to map it can
        // still wait in its own connection. Its parents' state is the host's, already sent.
        if (! state.ancestors.empty())
            readMapState (state.ancestors.front(), state);
        tellSight();
        return windows.find (window);
    }

    void listenToAncestors (::Window window, State& state)
    {
        state.ancestors.clear();
        for (auto current = window;;)
        {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, current, &root, &parent, &children, &count) == 0)
                break;
            if (children != nullptr)
                XFree (children);
            if (parent == 0 || parent == root)
                break;
            XSelectInput (display, parent, StructureNotifyMask);
            state.ancestors.push_back (parent);
            current = parent;
        }
    }

    void readMapState (::Window window, State& state)
    {
        ErrorTrap trap (display);
        XWindowAttributes attributes {};
        // A window that is gone, or unreadable, counts as seen: painting is the safe side.
        state.mapped = XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state == IsViewable;
    }

    void readEvents()
    {
        // Re-reading a window's state can queue further events: they are read too.
        do
            readQueuedEvents();
        while (XQLength (display) > 0);
    }

    void readQueuedEvents()
    {
        std::vector<::Window> touched;
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            switch (event.type)
            {
                case MapNotify:
                case UnmapNotify:
                case ReparentNotify:
                    touched.push_back (event.xany.window);
                    break;
                case VisibilityNotify:
                    if (auto found = windows.find (event.xvisibility.window); found != windows.end())
                        update (found->first, [&] (State& s)
                                { s.covered = event.xvisibility.state == VisibilityFullyObscured; });
                    break;
                case DestroyNotify:
                    windows.erase (event.xdestroywindow.window);
                    break;
                default:
                    break;
            }
        }
        for (auto& [window, state] : windows)
        {
            bool affected = false;
            for (auto w : touched)
                affected = affected || w == window || std::find (state.ancestors.begin(), state.ancestors.end(), w) != state.ancestors.end();
            if (affected)
                update (
                    window, [this, w = window] (State& s)
                    {
                            ErrorTrap trap (display);
                            listenToAncestors (w, s); },
                    true);
        }
        tellSight();
    }

    /** The displays' timers rest while no window of the program can be seen. */
    void tellSight() const
    {
        const auto seen = std::any_of (windows.begin(), windows.end(), [] (const auto& entry)
                                       { return entry.second.mapped && ! entry.second.covered; });
        MessageThreadPoll::setWindowsOutOfSight (! windows.empty() && ! seen);
    }

    /** Applies a change; a window that comes back into sight is repainted, as its displays
        skipped their frames while it could not be seen, and its controls look again at once. */
    template <typename Change>
    void update (::Window window, Change&& change, bool rereadMapState = false)
    {
        auto& state = windows[window];
        const auto wasSeen = state.mapped && ! state.covered;
        change (state);
        if (rereadMapState)
            readMapState (window, state);
        const auto seen = state.mapped && ! state.covered;
        if (seen != wasSeen)
            sightListeners.call ([] (WindowSightListener& l)
                                 { l.windowSightChanged(); });
        if (wasSeen || ! seen)
            return;
        DisplayTicker::wakeShared();
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() == window)
                peer->getComponent().repaint();
    }

    Display* display = nullptr;
    std::map<::Window, State> windows;

public:
    juce::ListenerList<WindowSightListener> sightListeners;
    // Components that outlive the watch at the end of the program leave no listener behind.
    static inline bool shutDown = false;
};
} // namespace

void addWindowSightListener (WindowSightListener& listener)
{
    if (! VisibilityWatch::shutDown)
        VisibilityWatch::get().sightListeners.add (&listener);
}

void removeWindowSightListener (WindowSightListener& listener)
{
    if (! VisibilityWatch::shutDown)
        VisibilityWatch::get().sightListeners.remove (&listener);
}

bool isPeerViewable (juce::ComponentPeer& peer)
{
    return VisibilityWatch::get().isViewable (peer);
}

bool isWindowViewable (const juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer == nullptr || isPeerViewable (*peer);
}

void wakeForQueuedWindowEvents (juce::ComponentPeer& peer)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr)
        return;
    auto* display = system->getDisplay();
    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    if (display == nullptr || window == 0)
        return;

    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    if (XQLength (display) == 0)
        return;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = window;
    // A predefined atom: no round trip to name one, and no message type the framework handles.
    event.xclient.message_type = XA_STRING;
    event.xclient.format = 32;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
}
