// close-window TITLE [SECONDS]: waits (up to 60 s) for a shown top-level window of that title
// on the X display, lets it run SECONDS more (default 3), then asks it to close exactly as a
// window manager does when the player clicks the close button: a WM_DELETE_WINDOW client
// message. Exit 0 once the request reached a window; 1 when there is no display or no window.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

bool gFailed = false;  // an X request failed (the window went away meanwhile)
int onXError(Display*, XErrorEvent*) {
  gFailed = true;
  return 0;
}

// The first shown child of the root window whose name is `title`, or 0.
Window findWindow(Display* d, const std::string& title) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && XFetchName(d, children[i], &name) &&
        name) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: close-window TITLE [SECONDS]\n");
    return 2;
  }
  const std::string title = argv[1];
  const double after = argc > 2 ? std::atof(argv[2]) : 3.0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "close-window: no X display\n");
    return 1;
  }
  XSetErrorHandler(onXError);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto waitFor = [&] {
    Window w = 0;
    while (!(w = findWindow(d, title)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return w;
  };
  if (!waitFor()) {
    std::fprintf(stderr, "close-window: no window \"%s\" appeared\n", title.c_str());
    XCloseDisplay(d);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(after));
  bool sent = false;
  while (!sent && std::chrono::steady_clock::now() < deadline) {
    Window w = waitFor();
    if (!w) break;
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    gFailed = false;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    sent = !gFailed;
  }
  if (!sent) {
    std::fprintf(stderr, "close-window: the window \"%s\" went away before it could be asked to close\n", title.c_str());
    XCloseDisplay(d);
    return 1;
  }
  XCloseDisplay(d);
  std::printf("close-window: asked \"%s\" to close\n", title.c_str());
  return 0;
}
