#include "ui/main_frame.h"

#include "ui/ui_thread.h"

namespace ui {
namespace {

constexpr ImGuiWindowFlags kRootFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus;

// Theme padding and inner padding in toolkit units.
constexpr float kPadding = 8;

}  // namespace

MainFrame::MainFrame(const Fonts& fonts) : fonts_(fonts) {
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowPadding = ImVec2(kPadding, kPadding);
  style.FramePadding = ImVec2(kPadding, kPadding / 2);
  style.ItemSpacing = ImVec2(kPadding, kPadding / 2);
  style.WindowRounding = 0;
  style.FrameRounding = 4;
  style.TabRounding = 4;
}

void MainFrame::SetStatus(std::string text) {
  AssertUiThread();
  status_ = std::move(text);
}

ImVec4 MainFrame::Background() const {
  return ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
}

void MainFrame::Draw() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  ImGui::Begin("##main", nullptr, kRootFlags);

  float status_height = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
  ImGui::BeginChild("##tabs", ImVec2(0, -status_height));
  if (ImGui::BeginTabBar("##main_tabs")) {
    // Both tabs are empty frames for now; their panels are drawn inside them.
    if (ImGui::BeginTabItem("Главная")) ImGui::EndTabItem();
    if (ImGui::BeginTabItem("Настройки")) ImGui::EndTabItem();
    ImGui::EndTabBar();
  }
  ImGui::EndChild();

  DrawStatusLine();
  ImGui::End();
}

void MainFrame::DrawStatusLine() {
  ImGui::Separator();
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
  ImGui::PushFont(fonts_.text);
  ImGui::TextUnformatted(status_.data(), status_.data() + status_.size());
  ImGui::PopFont();
  ImGui::PopStyleColor();
}

}  // namespace ui
