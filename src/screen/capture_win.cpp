// The Windows capturer: monitors from EnumDisplayMonitors (the primary one first), pixels through a
// GDI BitBlt from the screen into a DIB section kept between frames.
#include <fmt/format.h>
#include <windows.h>

#include <vector>

#include "base/winapi.h"
#include "screen/capturer.h"
#include "screen/pixels.h"

namespace screen {
namespace {

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
  auto* out = reinterpret_cast<std::vector<Monitor>*>(param);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  Rect r{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
  if (r.Empty()) return TRUE;
  bool primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  Monitor m{base::NarrowUTF16(info.szDevice), r, primary};
  out->insert(primary ? out->begin() : out->end(), std::move(m));
  return TRUE;
}

// The display list of this moment, the primary display first, the rest in the system's order.
std::vector<Monitor> ListMonitors() {
  std::vector<Monitor> out;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&out));
  return out;
}

// A memory DC with a top-down 32-bit DIB section selected into it.
class DibSurface {
 public:
  ~DibSurface() { Reset(); }

  bool Fits(int width, int height) const {
    return bitmap_ != nullptr && width_ == width && height_ == height;
  }
  HDC dc() const { return dc_; }
  const uint8_t* bits() const { return static_cast<const uint8_t*>(bits_); }

  bool Create(HDC screen, int width, int height) {
    Reset();
    dc_ = CreateCompatibleDC(screen);
    if (dc_ == nullptr) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_ == nullptr) return false;
    old_ = SelectObject(dc_, bitmap_);
    width_ = width;
    height_ = height;
    return true;
  }

  void Reset() {
    if (dc_ != nullptr && old_ != nullptr) SelectObject(dc_, old_);
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    if (dc_ != nullptr) DeleteDC(dc_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    old_ = nullptr;
    bits_ = nullptr;
    width_ = height_ = 0;
  }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
  int width_ = 0, height_ = 0;
};

// std::mutex is missing from MinGW's win32 thread model; a slim reader/writer lock is enough.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
  ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  SRWLOCK& lock_;
};

struct ScreenDC {
  ScreenDC() : dc(GetDC(nullptr)) {}
  ~ScreenDC() {
    if (dc != nullptr) ReleaseDC(nullptr, dc);
  }
  ScreenDC(const ScreenDC&) = delete;
  ScreenDC& operator=(const ScreenDC&) = delete;
  HDC dc;
};

class GdiCapturer final : public Capturer {
 public:
  int NumActiveDisplays() override { return int(ListMonitors().size()); }

  base::Result<Rect> DisplayBounds(int index) override {
    std::vector<Monitor> monitors = ListMonitors();
    if (index < 0 || size_t(index) >= monitors.size()) {
      return base::Failf("display {} not found", index);
    }
    return monitors[size_t(index)].bounds;
  }

  std::vector<Monitor> Monitors() override { return ListMonitors(); }

  base::Result<RGBAImage> CaptureRect(Rect area) override {
    if (area.Empty()) return base::Fail("capture: empty rectangle");
    ExclusiveLock lock(mu_);
    ScreenDC screen;
    if (screen.dc == nullptr) return base::Fail("GetDC failed");
    if (!surface_.Fits(area.Dx(), area.Dy()) && !surface_.Create(screen.dc, area.Dx(), area.Dy())) {
      surface_.Reset();
      return base::Failf("CreateDIBSection failed: error {}", GetLastError());
    }
    if (!BitBlt(surface_.dc(), 0, 0, area.Dx(), area.Dy(), screen.dc, area.x0, area.y0,
                SRCCOPY | CAPTUREBLT)) {
      return base::Failf("BitBlt failed: error {}", GetLastError());
    }
    GdiFlush();  // the DIB's memory is complete only after the batch is flushed
    RGBAImage out = RGBAImage::ForOverwrite(Rect{0, 0, area.Dx(), area.Dy()});
    for (int y = 0; y < area.Dy(); ++y) {
      BGRXToRGBA(surface_.bits() + size_t(y) * size_t(area.Dx()) * 4, out.Row(y),
                 size_t(area.Dx()));
    }
    return out;
  }

 private:
  SRWLOCK mu_ = SRWLOCK_INIT;  // guards surface_
  DibSurface surface_;
};

}  // namespace

std::unique_ptr<Capturer> NewPlatformCapturer() {
  return std::make_unique<GdiCapturer>();
}

}  // namespace screen
