#include "ui/fixed_width_layout.h"

#include <algorithm>

namespace ui {

ImVec2 fixedWidthLayout::MinSize(std::span<const ImVec2> child_min_sizes) const {
  if (child_min_sizes.empty()) return ImVec2(0, 0);
  return ImVec2(W, child_min_sizes.front().y);
}

void fixedWidthLayout::Draw(const std::function<void(float width)>& child) const {
  ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::PushItemWidth(W);
  ImGui::BeginGroup();
  child(W);
  ImGui::EndGroup();
  ImGui::PopItemWidth();
  float height = ImGui::GetItemRectSize().y;
  // The next item on this row starts exactly W further on.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(W, std::max(height, 0.f)));
}

}  // namespace ui
