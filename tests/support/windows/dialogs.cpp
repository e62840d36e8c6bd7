/*
 * Finds, reads and presses message-box windows through Win32 enumeration. WaitForProcessWindow
 * polls EnumWindows every 20 ms with a Search passed through LPARAM, and Visit stops the
 * enumeration at the first visible match.
 */
#include "windows/dialogs.h"

#include <thread>

#include "base/winapi.h"

namespace testsupport {
namespace {

std::string Text(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  // One extra unit for the terminator GetWindowTextW writes; its return value, clamped at 0, gives
  // the real length.
  std::wstring buf(size_t(n) + 1, L'\0');
  n = GetWindowTextW(hwnd, buf.data(), n + 1);
  return base::NarrowUTF16(std::wstring_view(buf.data(), size_t(std::max(n, 0))));
}

struct Search {
  DWORD pid;
  std::string title;
  HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == s->pid && IsWindowVisible(hwnd) && Text(hwnd) == s->title) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK Collect(HWND hwnd, LPARAM param) {
  reinterpret_cast<std::vector<std::string>*>(param)->push_back(Text(hwnd));
  return TRUE;
}

}  // namespace

HWND WaitForProcessWindow(DWORD pid, const std::string& title, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Search s{pid, title};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&s));
    if (s.found != nullptr) return s.found;
    // The search runs before the deadline check, so even a zero timeout looks once.
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::string> ChildTexts(HWND hwnd) {
  std::vector<std::string> texts;
  // EnumChildWindows visits descendants too, not only direct children.
  EnumChildWindows(hwnd, Collect, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

void PressButton(HWND dialog, int id) {
  // Posted rather than sent, so this returns before the dialog handles the click.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

}  // namespace testsupport
