/*
 * The constructor starts a thread that registers the class, creates the window and runs its
 * message loop, and blocks until that thread reports through started_; hwnd_ stays null if
 * creation failed. The window procedure finds its TestWindow through GWLP_USERDATA, paints the
 * background then the patches, and appends input to messages_. One mutex and one condition
 * variable serve every wait, since start-up, painting and each new message all notify changed_.
 */
#include "windows/test_window.h"

#include <windowsx.h>

namespace testsupport {
namespace {

constexpr wchar_t kClassName[] = L"VelmiraTestWindow";

}  // namespace

std::string ToString(const InputMessage& m) {
  return m.kind + "(" + std::to_string(m.a) + "," + std::to_string(m.b) + ")";
}

void PrintTo(const InputMessage& m, std::ostream* os) {
  *os << ToString(m);
}

TestWindow::TestWindow(RECT bounds, Colour background, std::vector<Patch> patches)
    : background_(background), patches_(std::move(patches)) {
  thread_ = std::thread([this, bounds] { Run(bounds); });
  std::unique_lock lock(mu_);
  // Waiting here makes hwnd_ final before any other method reads it.
  changed_.wait(lock, [&] { return started_; });
}

TestWindow::~TestWindow() {
  // WM_CLOSE leads to DestroyWindow and WM_DESTROY, whose PostQuitMessage ends the loop in Run so
  // that join returns; DestroyWindow has to run on the window's own thread, hence the posted
  // message.
  if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  thread_.join();
}

void TestWindow::Run(RECT bounds) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClassName;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  RegisterClassW(&wc);  // fails harmlessly when a window before this one registered it
  // this goes in as the creation parameter, which Proc stores at WM_NCCREATE.
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, kClassName, L"Вельмира тест", WS_POPUP | WS_VISIBLE,
                              bounds.left, bounds.top, bounds.right - bounds.left,
                              bounds.bottom - bounds.top, nullptr, nullptr, wc.hInstance, this);
  if (hwnd != nullptr) {
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    UpdateWindow(hwnd);
  }
  {
    std::lock_guard lock(mu_);
    hwnd_ = hwnd;
    // Set even when creation failed, so the constructor never waits forever.
    started_ = true;
  }
  changed_.notify_all();
  // Without a window there is no loop and the thread ends at once.
  if (hwnd == nullptr) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);  // key presses become WM_CHAR
    DispatchMessageW(&msg);
  }
}

LRESULT CALLBACK TestWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  // Messages before WM_NCCREATE find no pointer and go straight to DefWindowProcW.
  auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  // Decoded for every message but meaningful only for the mouse position messages below.
  int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      self->Paint(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills everything
    case WM_MOUSEMOVE:
      self->Record({"move", x, y});
      return 0;
    case WM_LBUTTONDOWN:
      self->Record({"ldown", x, y});
      return 0;
    case WM_LBUTTONUP:
      self->Record({"lup", x, y});
      return 0;
    case WM_RBUTTONDOWN:
      self->Record({"rdown", x, y});
      return 0;
    case WM_RBUTTONUP:
      self->Record({"rup", x, y});
      return 0;
    case WM_MBUTTONDOWN:
      self->Record({"mdown", x, y});
      return 0;
    case WM_MBUTTONUP:
      self->Record({"mup", x, y});
      return 0;
    case WM_MOUSEWHEEL:
      self->Record({"wheel", GET_WHEEL_DELTA_WPARAM(wp), 0});
      return 0;
    case WM_MOUSEHWHEEL:
      self->Record({"hwheel", GET_WHEEL_DELTA_WPARAM(wp), 0});
      return 0;
    case WM_KEYDOWN:
      // VK_PACKET carries a typed character, which arrives again as WM_CHAR.
      if (wp != VK_PACKET) self->Record({"key", int(wp), 0});
      return 0;
    case WM_CHAR:
      self->Record({"char", int(wp), 0});
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

void TestWindow::Paint(HWND hwnd, HDC dc) {
  RECT client;
  GetClientRect(hwnd, &client);
  auto fill = [&](const RECT& r, Colour c) {
    HBRUSH brush = CreateSolidBrush(RGB(c.r, c.g, c.b));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  };
  fill(client, background_);
  // Later patches paint over earlier ones where they overlap.
  for (const Patch& p : patches_) fill(p.rect, p.colour);
  // Makes sure the batched GDI calls have run before painted_ tells a waiter the pixels are there.
  GdiFlush();
  {
    std::lock_guard lock(mu_);
    painted_ = true;
  }
  changed_.notify_all();
}

bool TestWindow::WaitPainted(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return painted_; });
}

void TestWindow::Record(InputMessage m) {
  {
    std::lock_guard lock(mu_);
    messages_.push_back(std::move(m));
  }
  // Notifies after releasing the lock, so a woken waiter can take mu_ at once.
  changed_.notify_all();
}

std::vector<InputMessage> TestWindow::Messages() const {
  std::lock_guard lock(mu_);
  return messages_;
}

void TestWindow::ClearMessages() {
  std::lock_guard lock(mu_);
  messages_.clear();
}

bool TestWindow::WaitFor(const std::function<bool(const std::vector<InputMessage>&)>& done,
                         std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // done runs with mu_ held, so it must not call Messages or any other locking method.
  return changed_.wait_for(lock, timeout, [&] { return done(messages_); });
}

}  // namespace testsupport
