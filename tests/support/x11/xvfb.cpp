/*
 * Starts and stops Xvfb and paints its root window. The constructor spawns the server with
 * -displayfd pointing at a pipe and reads the display number the server writes once it is ready;
 * the destructor terminates the server and reaps it. ChannelBits turns 8-bit channels into a
 * visual's pixel bits, which PaintRoot uses to build an image that becomes the root's background.
 * FillRoot feeds PaintRoot a screen-sized buffer of one colour.
 */
#include "x11/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace testsupport {
namespace {

// The display number Xvfb writes to its -displayfd once it is ready, or -1 after `timeout_ms`.
int ReadDisplayNumber(int fd, int timeout_ms) {
  std::string text;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Each wait gets the full timeout, so a number written in pieces can take longer in total; if
    // the server exits, read returns 0.
    if (poll(&p, 1, timeout_ms) <= 0) return -1;
    char buf[32];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return -1;
    text.append(buf, size_t(n));
    // stoi reads the leading digits and stops at the newline.
    if (text.find('\n') != std::string::npos) return std::stoi(text);
  }
}

}  // namespace

unsigned long ChannelBits(uint8_t v, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  unsigned long max = mask >> shift;
  // Rounds to the nearest step the mask can hold. For a 5-bit mask 0xF800, shift is 11 and max 31,
  // and v 128 gives (3968 + 127) / 255 = 16, shifted to 0x8000.
  return ((v * max + 127) / 255) << shift;
}

Xvfb::Xvfb() : Xvfb(Options{}) {}

Xvfb::Xvfb(Options options) : options_(options) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The write end becomes descriptor 3 in the child (dup2 clears close-on-exec).
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x" +
                       std::to_string(options.depth);
  std::vector<std::string> args = {"Xvfb", "-displayfd", "3",   "-screen", "0",
                                   screen, "-nolisten",  "tcp", "-noreset"};
  if (!options.shm) args.insert(args.end(), {"-extension", "MIT-SHM"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed so that read sees end of file if the server
  // exits without writing.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start Xvfb");
  }
  int number = ReadDisplayNumber(fds[0], 20000);
  close(fds[0]);
  if (number < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  display_ = ":" + std::to_string(number);
}

Xvfb::~Xvfb() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

void Xvfb::PaintRoot(const uint8_t* rgba, int width, int height) const {
  Display* dpy = XOpenDisplay(display_.c_str());
  if (dpy == nullptr) throw std::runtime_error("cannot open " + display_);
  int screen = DefaultScreen(dpy);
  Visual* visual = DefaultVisual(dpy, screen);
  unsigned depth = unsigned(DefaultDepth(dpy, screen));
  XImage* img = XCreateImage(dpy, visual, depth, ZPixmap, 0, nullptr, unsigned(width),
                             unsigned(height), 32, 0);
  // The image is created without data. The buffer is sized from the bytes_per_line that Xlib
  // chose, and XDestroyImage frees it.
  img->data = static_cast<char*>(malloc(size_t(img->bytes_per_line) * size_t(height)));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = rgba + (size_t(y) * size_t(width) + size_t(x)) * 4;
      XPutPixel(img, x, y,
                ChannelBits(p[0], visual->red_mask) | ChannelBits(p[1], visual->green_mask) |
                    ChannelBits(p[2], visual->blue_mask));
    }
  }
  Window root = RootWindow(dpy, screen);
  Pixmap pixmap = XCreatePixmap(dpy, root, unsigned(width), unsigned(height), depth);
  GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  XPutImage(dpy, pixmap, gc, img, 0, 0, 0, 0, unsigned(width), unsigned(height));
  XSetWindowBackgroundPixmap(dpy, root, pixmap);
  // Clearing repaints the root with its new background at once.
  XClearWindow(dpy, root);
  XFreeGC(dpy, gc);
  XFreePixmap(dpy, pixmap);  // the window keeps its background
  XDestroyImage(img);
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

void Xvfb::FillRoot(uint8_t r, uint8_t g, uint8_t b) const {
  std::vector<uint8_t> rgba(size_t(options_.width) * size_t(options_.height) * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
  }
  PaintRoot(rgba.data(), options_.width, options_.height);
}

}  // namespace testsupport
