#include "ui/icons.h"

#include <imgui.h>

#include <algorithm>

namespace ui {
namespace {

ImU32 IconColour() {
  return ImGui::GetColorU32(ImGuiCol_Text);
}

}  // namespace

void InfoIcon(float size) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImU32 colour = IconColour();
  float r = size / 2;
  ImVec2 c(p.x + r, p.y + r);
  float stroke = std::max(1.0f, size / 12);
  dl->AddCircle(c, r - stroke / 2, colour, 24, stroke);
  // The dot and the stem of the "i".
  dl->AddCircleFilled(ImVec2(c.x, p.y + size * 0.29f), size * 0.07f, colour, 8);
  float stem = std::max(1.5f, size * 0.12f);
  dl->AddRectFilled(ImVec2(c.x - stem / 2, p.y + size * 0.42f),
                    ImVec2(c.x + stem / 2, p.y + size * 0.76f), colour);
  ImGui::Dummy(ImVec2(size, size));
}

void DesktopIcon(float size) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImU32 colour = IconColour();
  float stroke = std::max(1.0f, size / 12);
  // The screen: an outlined rectangle over the top two thirds.
  ImVec2 s0(p.x + size * 0.06f, p.y + size * 0.14f), s1(p.x + size * 0.94f, p.y + size * 0.70f);
  dl->AddRect(s0, s1, colour, size * 0.06f, 0, stroke);
  // The stand: a short neck and a foot.
  float cx = p.x + size / 2;
  dl->AddRectFilled(ImVec2(cx - size * 0.06f, s1.y), ImVec2(cx + size * 0.06f, p.y + size * 0.82f),
                    colour);
  dl->AddRectFilled(ImVec2(cx - size * 0.25f, p.y + size * 0.82f),
                    ImVec2(cx + size * 0.25f, p.y + size * 0.82f + stroke), colour);
  ImGui::Dummy(ImVec2(size, size));
}

}  // namespace ui
