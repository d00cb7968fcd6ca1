// Looks at and acts on a top-level X window by its title, as a window manager would:
//   x11_probe visible <title>        prints 1 when a window with that title is mapped, else 0
//   x11_probe geometry <title>       prints "x y width height" in root coordinates
//   x11_probe move <title> <x> <y>   moves it
//   x11_probe close <title>          asks it to close (WM_DELETE_WINDOW)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
std::string title_of(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    out.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return out;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

// The first window with this title, searched depth first from `w`.
Window find(Display* d, Window w, const std::string& title) {
  if (title_of(d, w) == title) return w;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find(d, children[i], title);
  if (children) XFree(children);
  return found;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 2;
  std::string cmd = argv[1];
  Window w = find(d, DefaultRootWindow(d), argv[2]);
  if (cmd == "visible") {
    XWindowAttributes a{};
    bool mapped = w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
    std::printf("%d\n", mapped ? 1 : 0);
    return 0;
  }
  if (!w) {
    std::fprintf(stderr, "no window titled %s\n", argv[2]);
    return 1;
  }
  if (cmd == "geometry") {
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    int x, y;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    std::printf("%d %d %d %d\n", x, y, a.width, a.height);
  } else if (cmd == "move" && argc == 5) {
    XMoveWindow(d, w, std::atoi(argv[3]), std::atoi(argv[4]));
  } else if (cmd == "close") {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
  } else {
    return 64;
  }
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
