// A layout that pins its first child to a fixed width; further children are ignored. UI thread.
#pragma once

#include <imgui.h>

#include <functional>
#include <span>

namespace ui {

struct fixedWidthLayout {
  float W = 0;  // pixels

  // W wide and as high as the first child's minimum; zero by zero without children.
  ImVec2 MinSize(std::span<const ImVec2> child_min_sizes) const;
  // Draws `child` at the cursor with W as its width (also its item width) and reserves exactly
  // W horizontally, whatever the child drew.
  void Draw(const std::function<void(float width)>& child) const;
};

}  // namespace ui
