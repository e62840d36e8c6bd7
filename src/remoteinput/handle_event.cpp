#include "remoteinput/handle_event.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/log.h"
#include "base/remote_text.h"
#include "screen/capturer.h"

namespace remoteinput {

void HandleEvent(const InputTarget& to, const inputproto::Event& ev) {
  const std::string& t = ev.T;
  if (t == "mm") {
    moveNorm(to, ev.X, ev.Y);
  } else if (t == "md") {
    moveNorm(to, ev.X, ev.Y);
    buttonDown(to.injector, ev.B);
  } else if (t == "mu") {
    moveNorm(to, ev.X, ev.Y);
    buttonUp(to.injector, ev.B);
  } else if (t == "wh") {
    moveNorm(to, ev.X, ev.Y);
    wheel(to.injector, ev.Dy, ev.Dx);
  } else if (t == "kr") {
    if (ev.R != 0) sendUnicode(to.injector, ev.R);
  } else if (t == "kk") {
    sendSpecialKey(to.injector, ev.KeyName);
  } else {
    // The type is the viewer's text; a viewer that sends nothing else gets a few lines a minute.
    static base::LogRateLimiter log(5, std::chrono::minutes(1));
    log.Log("remoteinput", "remoteinput: неизвестный тип", base::QuoteRemote(t));
  }
}

void moveNorm(const InputTarget& to, double x, double y) {
  x = clamp01(x);
  y = clamp01(y);
  // Without a display to address, a move would land at an arbitrary place; the button or wheel
  // that may follow then acts where the pointer already is.
  auto bounds = screen::PrimaryDisplayBounds(to.display);
  if (!bounds) return;
  const screen::Rect& r = *bounds;
  // Truncated toward zero, also left of or above the desktop origin.
  int tx = int(x * double(r.x1 - r.x0) + double(r.x0));
  int ty = int(y * double(r.y1 - r.y0) + double(r.y0));
  to.injector.SetCursorPos(tx, ty);
}

void buttonDown(Injector& injector, int64_t b) {
  static constexpr uint32_t kFlags[] = {kMouseLeftDown, kMouseRightDown, kMouseMiddleDown};
  if (b >= 0 && b <= 2) mouseEvent(injector, kFlags[b], 0);
}

void buttonUp(Injector& injector, int64_t b) {
  static constexpr uint32_t kFlags[] = {kMouseLeftUp, kMouseRightUp, kMouseMiddleUp};
  if (b >= 0 && b <= 2) mouseEvent(injector, kFlags[b], 0);
}

void wheel(Injector& injector, int64_t dy, int64_t dx) {
  if (dy != 0) mouseEvent(injector, kMouseWheel, int32_t(std::clamp<int64_t>(dy, -32767, 32767)));
  if (dx != 0) mouseEvent(injector, kMouseHWheel, int32_t(std::clamp<int64_t>(dx, -32767, 32767)));
}

void sendUnicode(Injector& injector, int32_t r) {
  // Negative values, surrogate halves and values beyond U+10FFFF are not characters.
  if (r <= 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return;
  injector.TypeCharacter(char32_t(r));
}

void sendSpecialKey(Injector& injector, std::string_view name) {
  if (auto vk = mapKeyNameToVK(name)) injector.TapVirtualKey(*vk);
}

std::optional<uint16_t> mapKeyNameToVK(std::string_view name) {
  static constexpr std::pair<std::string_view, uint16_t> kKeys[] = {
      {"BackSpace", kVKBack}, {"Tab", kVKTab},       {"Enter", kVKReturn}, {"Return", kVKReturn},
      {"Escape", kVKEscape},  {"Space", kVKSpace},   {"Prior", kVKPrior},  {"PageUp", kVKPrior},
      {"Next", kVKNext},      {"PageDown", kVKNext}, {"End", kVKEnd},      {"Home", kVKHome},
      {"Left", kVKLeft},      {"Up", kVKUp},         {"Right", kVKRight},  {"Down", kVKDown},
      {"Delete", kVKDelete},
  };
  for (const auto& [key, vk] : kKeys) {
    if (key == name) return vk;
  }
  return std::nullopt;
}

double clamp01(double v) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, 0.0, 1.0);
}

void mouseEvent(Injector& injector, uint32_t flags, int32_t data) {
  injector.MouseEvent(flags, data);
}

}  // namespace remoteinput
