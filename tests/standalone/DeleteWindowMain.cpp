#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Sends a window the message a window manager sends when its close box is clicked:
//   x11_delete_window <window id>
// With --intern it only makes sure the atoms of that message exist on the server.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <window id> | --intern\n", argv[0]);
        return 2;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display\n");
        return 1;
    }

    const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);

    if (std::strcmp (argv[1], "--intern") == 0)
    {
        XSync (display, False);
        XCloseDisplay (display);
        std::puts ("interned");
        return 0;
    }

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) std::strtoul (argv[1], nullptr, 0);
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) deleteWindow;
    event.xclient.data.l[1] = CurrentTime;

    const Status sent = XSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    XSync (display, False);
    XCloseDisplay (display);
    if (sent == 0)
        return 1;
    std::puts ("sent");
    return 0;
}
