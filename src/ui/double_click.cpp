/*
 * Draws a child inside an ImGui group and passes presses made over it to MouseDown. MouseDown
 * alone holds the timing state, so tests can feed it presses directly at chosen times.
 */
#include "ui/double_click.h"

#include <imgui.h>

#include "ui/ui_thread.h"

namespace ui {

doubleClickWidget::doubleClickWidget(std::function<void()> child, std::function<void()> onDouble,
                                     Clock::duration doubleDelay)
    : child(std::move(child)), onDouble(std::move(onDouble)), doubleDelay(doubleDelay) {}

void doubleClickWidget::Draw() {
  AssertUiThread();
  ImGui::BeginGroup();
  if (child) child();
  ImGui::EndGroup();
  // Presses count only while the pointer is inside the group's rectangle and its window is
  // hovered, even when another item holds the mouse.
  if (!ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax())) return;
  if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) return;
  for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
    if (ImGui::IsMouseClicked(button)) MouseDown(button, Clock::now());
    if (ImGui::IsMouseReleased(button)) MouseUp(button);
  }
}

void doubleClickWidget::MouseDown(int button, Clock::time_point now) {
  if (!onDouble || button != ImGuiMouseButton_Left) return;
  // Clearing lastDown after a match makes a third quick press start a new pair instead of firing
  // again. A gap of exactly doubleDelay still matches.
  if (lastDown != Clock::time_point{} && now - lastDown <= doubleDelay) {
    lastDown = Clock::time_point{};
    onDouble();
    return;
  }
  lastDown = now;
}

std::unique_ptr<doubleClickWidget> NewDoubleClickLayer(std::function<void()> child,
                                                       std::function<void()> action) {
  return std::make_unique<doubleClickWidget>(std::move(child), std::move(action),
                                             kDoubleClickDelay);
}

}  // namespace ui
