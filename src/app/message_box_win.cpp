// The error box on Windows: MessageBoxW, looked up in user32.dll when it is needed, so the program
// starts even where user32 cannot be loaded and still writes its report files.
#include <windows.h>

#include <string>

#include "app/message_box.h"
#include "app/utf16.h"

namespace app {
namespace {

constexpr UINT kErrorIconOkButton = 0x10;  // MB_OK | MB_ICONERROR

std::wstring Wide(const std::u16string& s) {
  return std::wstring(s.begin(), s.end());
}

}  // namespace

void ShowErrorBox(const std::string& caption, const std::string& text) {
  std::optional<std::u16string> caption16 = ToUTF16Z(caption);
  std::optional<std::u16string> text16 = ToUTF16Z(text);
  if (!caption16 || !text16) return;
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  if (user32 == nullptr) return;
  using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  auto message_box = reinterpret_cast<MessageBoxWFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxW")));
  if (message_box != nullptr) {
    std::wstring wide_text = Wide(*text16);
    std::wstring wide_caption = Wide(*caption16);
    message_box(nullptr, wide_text.c_str(), wide_caption.c_str(), kErrorIconOkButton);
  }
  FreeLibrary(user32);
}

}  // namespace app
