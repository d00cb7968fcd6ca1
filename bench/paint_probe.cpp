// Times a program from its start until its window first shows a given colour on the screen.
// Usage (under an X server): paint_probe <rrggbb> <command> [args...]
// Prints "paint_ms <milliseconds>", then ends the program (SIGTERM, after 10 s SIGKILL).
// Exit status 0 when the colour appeared within 60 s.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

bool shows(XImage* image, unsigned long pixel) {
  // The sought colour fills a bar 36 pixels high: every 4th row and column finds it.
  for (int y = 0; y < image->height; y += 4)
    for (int x = 0; x < image->width; x += 4)
      if ((XGetPixel(image, x, y) & 0xffffff) == pixel) return true;
  return false;
}

bool ended(pid_t child, int deadline_ms) {
  for (int waited = 0; waited < deadline_ms; waited += 20) {
    if (waitpid(child, nullptr, WNOHANG) == child) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: paint_probe <rrggbb> <command> [args...]\n");
    return 64;
  }
  const unsigned long pixel = std::strtoul(argv[1], nullptr, 16);
  Display* display = XOpenDisplay(nullptr);
  if (!display || !XShmQueryExtension(display)) {
    std::fprintf(stderr, "paint_probe: no X display with shared memory\n");
    return 70;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  XShmSegmentInfo shm{};
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                  unsigned(DefaultDepth(display, screen)), ZPixmap, nullptr, &shm,
                                  unsigned(DisplayWidth(display, screen)),
                                  unsigned(DisplayHeight(display, screen)));
  shm.shmid =
      shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(image->height), IPC_CREAT | 0600);
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  XShmAttach(display, &shm);
  shmctl(shm.shmid, IPC_RMID, nullptr);

  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::perror("paint_probe: exec");
    _exit(127);
  }
  double paint_ms = -1;
  while (Clock::now() - start < std::chrono::seconds(60)) {
    XShmGetImage(display, root, image, 0, 0, AllPlanes);
    if (shows(image, pixel)) {
      paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("paint_ms %.1f\n", paint_ms);
  std::fflush(stdout);
  kill(child, SIGTERM);
  if (!ended(child, 10000)) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  XShmDetach(display, &shm);
  shmdt(shm.shmaddr);
  XCloseDisplay(display);
  return paint_ms >= 0 ? 0 : 1;
}
