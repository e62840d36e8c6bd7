#include "screen/capture_x11.h"

namespace screen {
// Xlib.h defines a macro Status; the capture status type is named before it comes in.
using CaptureStatus = base::Status;
}  // namespace screen

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "screen/pixels.h"
#include "screen/x11_errors.h"

namespace screen {
namespace {

using DisplayPtr = std::unique_ptr<Display, x11::DisplayCloser>;

struct XImageDeleter {
  void operator()(XImage* img) const { XDestroyImage(img); }
};
using XImagePtr = std::unique_ptr<XImage, XImageDeleter>;

// One colour channel of a TrueColor pixel: its bits are (pixel & mask) >> shift, `bits` wide.
struct Channel {
  explicit Channel(unsigned long mask)
      : mask(mask), shift(mask ? std::countr_zero(mask) : 0), bits(std::popcount(mask)) {}
  uint8_t Value(unsigned long pixel) const {
    if (bits == 0) return 0;
    unsigned long v = (pixel & mask) >> shift;
    return bits >= 8 ? uint8_t(v >> (bits - 8)) : uint8_t(v * 255 / ((1ul << bits) - 1));
  }
  unsigned long mask;
  int shift, bits;
};

bool IsLittleEndianBGRX(const XImage& img) {
  return img.bits_per_pixel == 32 && img.byte_order == LSBFirst && img.red_mask == 0xFF0000 &&
         img.green_mask == 0xFF00 && img.blue_mask == 0xFF;
}

// The pixels of `img` as RGBA. Depth 24/32 servers take the vector path; other TrueColor layouts
// (depth 15/16, other channel orders) go pixel by pixel.
RGBAImage ToRGBA(const XImage& img) {
  RGBAImage out = RGBAImage::ForOverwrite(Rect{0, 0, img.width, img.height});
  if (IsLittleEndianBGRX(img)) {
    for (int y = 0; y < img.height; ++y) {
      BGRXToRGBA(reinterpret_cast<const uint8_t*>(img.data) + ptrdiff_t(y) * img.bytes_per_line,
                 out.Row(y), size_t(img.width));
    }
    return out;
  }
  Channel r(img.red_mask), g(img.green_mask), b(img.blue_mask);
  for (int y = 0; y < img.height; ++y) {
    uint8_t* p = out.Row(y);
    for (int x = 0; x < img.width; ++x, p += 4) {
      unsigned long pixel = XGetPixel(const_cast<XImage*>(&img), x, y);
      p[0] = r.Value(pixel);
      p[1] = g.Value(pixel);
      p[2] = b.Value(pixel);
      p[3] = 255;
    }
  }
  return out;
}

// An XImage whose pixels live in a System V shared-memory segment attached to the server.
class ShmImage {
 public:
  ~ShmImage() { Reset(); }

  bool Fits(int width, int height) const {
    return image_ && image_->width == width && image_->height == height;
  }
  XImage* image() const { return image_; }

  // A segment for width × height pixels; the error text on failure.
  std::string Create(Display* dpy, int width, int height) {
    Reset();
    dpy_ = dpy;
    int screen = DefaultScreen(dpy);
    image_ = XShmCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)),
                             ZPixmap, nullptr, &info_, unsigned(width), unsigned(height));
    if (image_ == nullptr) return "XShmCreateImage failed";
    info_.shmid =
        shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
    if (info_.shmid < 0) return std::string("shmget: ") + std::strerror(errno);
    void* addr = shmat(info_.shmid, nullptr, 0);
    // Marked for removal at once: the segment goes away when both sides detach, even after a crash.
    shmctl(info_.shmid, IPC_RMID, nullptr);
    if (addr == reinterpret_cast<void*>(-1)) return std::string("shmat: ") + std::strerror(errno);
    info_.shmaddr = image_->data = static_cast<char*>(addr);
    info_.readOnly = False;
    x11::Arm();
    XShmAttach(dpy, &info_);
    std::string err = x11::TakeError(dpy);  // a server on another host refuses the attach
    if (!err.empty()) {
      info_.shmid = -1;  // not attached: Reset must not detach
      return err;
    }
    attached_ = true;
    return "";
  }

  void Reset() {
    if (image_ == nullptr) return;
    if (attached_) {
      XShmDetach(dpy_, &info_);
      XSync(dpy_, False);
    }
    if (info_.shmaddr != nullptr) shmdt(info_.shmaddr);
    image_->data = nullptr;  // not malloc'd: XDestroyImage must not free it
    XDestroyImage(image_);
    image_ = nullptr;
    info_ = XShmSegmentInfo{};
    attached_ = false;
  }

 private:
  Display* dpy_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo info_{};
  bool attached_ = false;
};

class X11Capturer final : public Capturer {
 public:
  explicit X11Capturer(std::string display_name) : display_name_(std::move(display_name)) {}

  ~X11Capturer() override {
    std::lock_guard lock(mu_);
    free_segments_.clear();  // detached before the connection closes
  }

  int NumActiveDisplays() override {
    std::lock_guard lock(mu_);
    if (!Connect()) return 0;
    return int(Current().size());
  }

  base::Result<Rect> DisplayBounds(int index) override {
    std::lock_guard lock(mu_);
    if (!Connect()) return base::Failf("cannot open X display {}", DisplayNameForErrors());
    const std::vector<Monitor>& monitors = Current();
    if (index < 0 || size_t(index) >= monitors.size()) {
      return base::Failf("display {} not found", index);
    }
    return monitors[size_t(index)].bounds;
  }

  std::vector<Monitor> Monitors() override {
    std::lock_guard lock(mu_);
    if (!Connect()) return {};
    return Current();
  }

  base::Result<RGBAImage> CaptureRect(Rect area) override {
    RGBAImage img;
    CaptureStatus st = CaptureView(area, [&](const PixelView& px) {
      img = RGBAImage::ForOverwrite(Rect{0, 0, px.width, px.height});
      for (int y = 0; y < px.height; ++y) {
        const uint8_t* src = px.data + ptrdiff_t(y) * px.stride;
        if (px.order == PixelOrder::kBGRX) {
          BGRXToRGBA(src, img.Row(y), size_t(px.width));
        } else {
          std::memcpy(img.Row(y), src, size_t(px.width) * 4);
        }
      }
    });
    if (!st) return base::Fail(st.error());
    return img;
  }

  // The request to the server runs under the lock; `use` runs outside it, on a segment that this
  // call has to itself, so several senders can encode at once.
  CaptureStatus CaptureView(Rect area, const std::function<void(const PixelView&)>& use) override {
    std::unique_lock lock(mu_);
    if (!Connect()) return base::Failf("cannot open X display {}", DisplayNameForErrors());
    if (area.Empty()) return base::Fail("capture: empty rectangle");
    std::unique_ptr<ShmImage> segment = TakeSegment(area);
    x11::Arm();
    Window root = DefaultRootWindow(dpy_.get());
    if (segment) {
      Bool ok = XShmGetImage(dpy_.get(), root, segment->image(), area.x0, area.y0, AllPlanes);
      std::string err = x11::TakeError(dpy_.get(), false);  // the reply came after any error
      if (!ok || !err.empty()) {
        free_segments_.push_back(std::move(segment));
        return base::Failf("XShmGetImage: {}", Reason(err));
      }
      lock.unlock();
      Use(*segment->image(), use);
      lock.lock();
      free_segments_.push_back(std::move(segment));
      return {};
    }
    XImagePtr img(XGetImage(dpy_.get(), root, area.x0, area.y0, unsigned(area.Dx()),
                            unsigned(area.Dy()), AllPlanes, ZPixmap));
    std::string err = x11::TakeError(dpy_.get(), false);
    if (!img || !err.empty()) return base::Failf("XGetImage: {}", Reason(err));
    lock.unlock();
    Use(*img, use);
    lock.lock();  // XDestroyImage of `img` needs no lock, but keeps the order simple
    return {};
  }

 private:
  // Hands `use` the pixels of `img`: as they are when they are BGRX words, else converted.
  static void Use(const XImage& img, const std::function<void(const PixelView&)>& use) {
    if (IsLittleEndianBGRX(img)) {
      use(PixelView{reinterpret_cast<const uint8_t*>(img.data), img.width, img.height,
                    img.bytes_per_line, PixelOrder::kBGRX});
    } else {
      use(ToRGBA(img).View());
    }
  }

  // A shared-memory segment for `area`: a free one of that size, else a free one rebuilt, else a
  // new one. Null when the server cannot use shared memory (from then on, for this connection).
  // The caller holds mu_.
  std::unique_ptr<ShmImage> TakeSegment(Rect area) {
    if (!use_shm_) return nullptr;
    std::unique_ptr<ShmImage> segment;
    auto fits = std::find_if(free_segments_.begin(), free_segments_.end(),
                             [&](const auto& s) { return s->Fits(area.Dx(), area.Dy()); });
    if (fits != free_segments_.end()) {
      segment = std::move(*fits);
      free_segments_.erase(fits);
      return segment;
    }
    if (!free_segments_.empty()) {
      segment = std::move(free_segments_.back());
      free_segments_.pop_back();
    } else {
      segment = std::make_unique<ShmImage>();
    }
    if (!segment->Create(dpy_.get(), area.Dx(), area.Dy()).empty()) {
      use_shm_ = false;  // a server on another host: XGetImage from now on
      free_segments_.clear();
      return nullptr;
    }
    return segment;
  }

  // Opens the connection when it is not open yet. The caller holds mu_.
  bool Connect() {
    if (dpy_) return true;
    Display* dpy = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
    if (dpy == nullptr) return false;
    x11::Register(dpy);
    dpy_.reset(dpy);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    use_shm_ = XShmQueryVersion(dpy, &major, &minor, &pixmaps) == True;
    int event_base = 0, error_base = 0;
    has_randr15_ = XRRQueryExtension(dpy, &event_base, &error_base) &&
                   XRRQueryVersion(dpy, &major, &minor) &&
                   (major > 1 || (major == 1 && minor >= 5));
    if (has_randr15_) {
      // Any change of screen size, CRTC or output arrives as an event and invalidates the cache.
      XRRSelectInput(dpy, DefaultRootWindow(dpy),
                     RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    monitors_.clear();
    return true;
  }

  // The monitor list, kept between frames: asking costs two round trips to the server (about
  // 0.15 ms), as much as the copy of a whole frame. Renewed after a RandR event, and at least
  // every second in case a change came without one.
  const std::vector<Monitor>& Current() {
    bool changed = false;
    while (XPending(dpy_.get()) > 0) {  // reads what has arrived; no round trip
      XEvent ev;
      XNextEvent(dpy_.get(), &ev);
      changed = true;
    }
    auto now = std::chrono::steady_clock::now();
    if (changed || monitors_.empty() || now - monitors_at_ > std::chrono::seconds(1)) {
      monitors_ = QueryMonitors();
      monitors_at_ = now;
    }
    return monitors_;
  }

  // Active monitors clipped to the root window, the primary one first; the whole root window (as
  // the primary monitor, unnamed) when the server has no monitor list.
  std::vector<Monitor> QueryMonitors() {
    Display* dpy = dpy_.get();
    Window root = DefaultRootWindow(dpy);
    Window ignored_root;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(dpy, root, &ignored_root, &x, &y, &width, &height, &border, &depth);
    Rect screen{0, 0, int(width), int(height)};
    std::vector<Monitor> out;
    if (has_randr15_) {
      int n = 0;
      XRRMonitorInfo* monitors = XRRGetMonitors(dpy, root, True, &n);
      for (int pass = 0; pass < 2; ++pass) {  // primary first, the rest in the server's order
        for (int i = 0; i < n; ++i) {
          const XRRMonitorInfo& m = monitors[i];
          if (bool(m.primary) != (pass == 0)) continue;
          Rect r = Rect{m.x, m.y, m.x + m.width, m.y + m.height}.Intersect(screen);
          if (!r.Empty()) out.push_back(Monitor{AtomName(m.name), r, bool(m.primary)});
        }
      }
      if (monitors != nullptr) XRRFreeMonitors(monitors);
    }
    if (out.empty() && !screen.Empty()) out.push_back(Monitor{"", screen, true});
    return out;
  }

  // The text of `atom`; "" for None. The caller holds mu_.
  std::string AtomName(Atom atom) {
    if (atom == None) return "";
    x11::Arm();
    char* text = XGetAtomName(dpy_.get(), atom);
    (void)x11::TakeError(dpy_.get(), false);  // a name gone meanwhile: unnamed
    if (text == nullptr) return "";
    std::string out(text);
    XFree(text);
    return out;
  }

  static std::string Reason(const std::string& err) {
    return err.empty() ? "the server returned no image" : err;
  }

  std::string DisplayNameForErrors() const { return XDisplayName(display_name_.c_str()); }

  const std::string display_name_;
  std::mutex mu_;  // guards everything below, and every request on the connection
  DisplayPtr dpy_;
  bool use_shm_ = false;
  bool has_randr15_ = false;
  std::vector<Monitor> monitors_;
  std::chrono::steady_clock::time_point monitors_at_;
  // Segments not in use; one per capture running at the same time. Created, attached, detached
  // and destroyed only under mu_.
  std::vector<std::unique_ptr<ShmImage>> free_segments_;
};

}  // namespace

std::unique_ptr<Capturer> NewX11Capturer(std::string display_name) {
  return std::make_unique<X11Capturer>(std::move(display_name));
}

std::unique_ptr<Capturer> NewPlatformCapturer() {
  return NewX11Capturer("");
}

}  // namespace screen
