// The Windows injector: SetCursorPos, mouse_event (looked up in user32.dll by name on first use)
// and SendInput with one keyboard record per call.
#include <windows.h>

#include "remoteinput/injector.h"

namespace remoteinput {
namespace {

// Where mouse_event is found; the lookup happens at the first mouse event.
constexpr const wchar_t* kUser32 = L"user32.dll";
constexpr const char* kMouseEventName = "mouse_event";

using MouseEventProc = void(WINAPI*)(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extra);

// Resolved once; the first callers on several threads wait for the same lookup (a function-local
// static is initialised exactly once). Null when the function cannot be found.
MouseEventProc MouseEventFunction() {
  static const MouseEventProc proc = [] {
    HMODULE user32 = LoadLibraryW(kUser32);
    if (user32 == nullptr) return MouseEventProc(nullptr);
    return reinterpret_cast<MouseEventProc>(
        reinterpret_cast<void*>(GetProcAddress(user32, kMouseEventName)));
  }();
  return proc;
}

// The keyboard INPUT record of 64-bit Windows is 40 bytes; SendInput checks the size it is given.
static_assert(sizeof(void*) != 8 || sizeof(INPUT) == 40);

void SendKeyboard(WORD vk, WORD scan, DWORD flags) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = scan;
  in.ki.dwFlags = flags;
  SendInput(1, &in, sizeof(INPUT));
}

void SendUnicodeUnit(WORD unit) {
  SendKeyboard(0, unit, KEYEVENTF_UNICODE);
  SendKeyboard(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);
}

class WinInjector final : public Injector {
 public:
  void SetCursorPos(int x, int y) override { ::SetCursorPos(x, y); }

  void MouseEvent(uint32_t flags, int32_t data) override {
    if (MouseEventProc proc = MouseEventFunction()) proc(flags, 0, 0, DWORD(data), 0);
  }

  void TapVirtualKey(uint16_t vk) override {
    SendKeyboard(vk, 0, 0);
    SendKeyboard(vk, 0, KEYEVENTF_KEYUP);
  }

  void TypeCharacter(char32_t c) override {
    if (c <= 0xFFFF) {
      SendUnicodeUnit(WORD(c));
      return;
    }
    // Beyond the Basic Multilingual Plane: the UTF-16 surrogate pair, one key press per half,
    // which the receiving window puts back together from its two WM_CHAR messages.
    char32_t v = c - 0x10000;
    SendUnicodeUnit(WORD(0xD800 + (v >> 10)));
    SendUnicodeUnit(WORD(0xDC00 + (v & 0x3FF)));
  }
};

}  // namespace

std::unique_ptr<Injector> NewPlatformInjector() {
  return std::make_unique<WinInjector>();
}

}  // namespace remoteinput
