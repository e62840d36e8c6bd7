// Turns two quick presses of the primary mouse button on a piece into an action. UI thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace ui {

inline constexpr std::chrono::milliseconds kDoubleClickDelay{450};

class doubleClickWidget {
 public:
  using Clock = std::chrono::steady_clock;

  doubleClickWidget(std::function<void()> child, std::function<void()> onDouble,
                    Clock::duration doubleDelay);

  // Draws the child and feeds the mouse presses made over it to MouseDown.
  void Draw();

  // One press of `button` (ImGuiMouseButton: 0 primary, 1 secondary, 2 middle) at `now`. A
  // primary press at most doubleDelay after the previous unmatched one runs the action and starts
  // a new pair; other buttons, and every press without an action, change nothing.
  void MouseDown(int button, Clock::time_point now);
  // Releases do nothing.
  void MouseUp(int /*button*/) {}

 private:
  std::function<void()> child;
  std::function<void()> onDouble;
  Clock::time_point lastDown{};  // the zero time: no unmatched press
  Clock::duration doubleDelay;
};

std::unique_ptr<doubleClickWidget> NewDoubleClickLayer(std::function<void()> child,
                                                       std::function<void()> action);

}  // namespace ui
