/*
 * Builds and draws the main window each frame: a tab bar with the home page and a settings tab, or
 * the full-screen remote view, then a stack of modal dialogs. MainFrame keeps pieces built once
 * from the layout helpers, with panels whose content callbacks call its own Draw methods, and
 * reads and writes the shared MainWindowState, passing user actions to the on… handlers. Each Draw
 * clears rects_, and Record stores named controls' viewport-relative rectangles, which Locate
 * returns until the next Draw. Dialog answers are collected while drawing and passed to
 * answerDialog only after the root window has ended.
 */
#include "ui/main_frame.h"

#include <algorithm>

#include "ui/fixed_width_layout.h"
#include "ui/fonts.h"
#include "ui/text_entry_field.h"
#include "ui/ui_thread.h"

namespace ui {
namespace {

// An undecorated, fixed root window with no saved settings that is not raised when focused.
constexpr ImGuiWindowFlags kRootFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus;
constexpr char kRemoteHint[] =
    "После подключения здесь появится экран. Щёлкните по картинке, чтобы управлять мышью и "
    "клавиатурой.";
// The left panel's share of the split width, excluding the handle.
constexpr float kSplitMin = 0.2f, kSplitMax = 0.8f;
constexpr float kRemoteMinHeight = 360;
constexpr float kRecentPlaceHeight = 48;
constexpr float kDialogWidth = 440;
constexpr char kCodePlaceholder[] = "например: МойКод1";

enum class Importance { Low, Normal, High };

// Text up to "##" plus the frame padding on both sides, the width a plain button needs.
float ButtonWidth(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// Text on a filled button: dark on a light face, light on a dark one, whatever the theme's text.
ImVec4 TextOn(const ImVec4& face) {
  // Weighted luminance of the face. Example: yellow (1,1,0) gives 0.9278, so dark text; blue
  // (0,0,1) gives 0.0722, so white.
  float luminance = 0.2126f * face.x + 0.7152f * face.y + 0.0722f * face.z;
  return luminance > 0.5f ? ImVec4(0.11f, 0.12f, 0.13f, 1) : ImVec4(1, 1, 1, 1);
}

// Buttons have no outline (the input border belongs to entries); a low-importance button has no
// face either until hovered.
bool Button(const char* label, Importance importance, ImVec2 size = ImVec2(0, 0),
            bool leading = false) {
  // Counts the pushed colours so the pop matches; either branch pushes one.
  int colours = 0;
  if (importance == Importance::Low) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ++colours;
  } else {
    // Normal and High buttons get text chosen against the style's Button face colour.
    ImGui::PushStyleColor(ImGuiCol_Text, TextOn(ImGui::GetStyle().Colors[ImGuiCol_Button]));
    ++colours;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  // High buttons use the bold font. The pops below undo the pushes in reverse order.
  if (importance == Importance::High) ImGui::PushFont(ProgramFonts().text_bold);
  if (leading) ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0, 0.5f));
  bool pressed = ImGui::Button(label, size);
  if (leading) ImGui::PopStyleVar();
  if (importance == Importance::High) ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(colours);
  return pressed;
}

bool Entry(const char* id, const char* hint, TextEntry& e, uint64_t& seen, bool limit,
           ImGuiInputTextFlags flags = 0) {
  // Passes kCodeLength as the limit when `limit` is set and 0 otherwise.
  return TextEntryField(id, hint, e, seen, limit ? kCodeLength : 0, flags);
}

// Continues the row with an item `w` wide that ends at the right edge of the area `inner` wide
// starting at `origin_x` (screen coordinates); never left of where the row has got to.
void SameLineAtRight(float origin_x, float inner, float w) {
  ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x);
  ImVec2 at = ImGui::GetCursorScreenPos();
  // Example: origin 100, inner 400 and w 80 aim at x 420. If the row has already reached 450, the
  // item stays at 450 and overflows rather than overlapping.
  ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, origin_x + inner - w), at.y));
}

// The access code entry: its rule width, widened so that its placeholder is not cut while the row
// has room for it.
float CodeEntryWidth(float origin_x, float inner, float right_button_w) {
  float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The row's space left before the right button and its spacing.
  float room = origin_x + inner - right_button_w - spacing - ImGui::GetCursorScreenPos().x;
  float placeholder =
      ImGui::CalcTextSize(kCodePlaceholder).x + 2 * ImGui::GetStyle().FramePadding.x;
  float rule = accessCodeEntryWidth();
  // Never narrower than the rule width; widened toward the placeholder width as far as the room
  // allows. Example: rule 90, placeholder 150 and room 120 give 120; room 60 gives 90.
  return std::max(rule, std::min(placeholder, room));
}

// The palette in force: the application's theme, which newMainWindowState installed before any
// piece was built and every theme switch replaces.
const ThemePalette& PaletteOf(const MainWindowState& s) {
  return s.app->Theme()->p;
}

// Pushes a frame padding that makes frames `height` pixels high.
void PushFrameHeight(float height) {
  // A frame is the font size plus twice the vertical padding. Example: height 28 with font 16
  // gives padding 6; the x padding is kept.
  float y = std::max(0.f, (height - ImGui::GetFontSize()) / 2);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, y));
}

}  // namespace

// The panel callbacks capture `this` and call back into this object. The step headers take the
// palette in force now, so their badges keep those colours, and dot_ is built as online.
MainFrame::MainFrame(MainWindowState& state)
    : s_(state),
      tip_(tipBanner(kTipText)),
      step1_(stepHeader("1", "Чтобы к вам подключились", "Сообщите человеку свой номер и пароль.",
                        PaletteOf(state))),
      step2_(stepHeader("2", "Подключиться к другому компьютеру",
                        "Введите его номер и нажмите жёлтую кнопку.", PaletteOf(state))),
      number_bar_(accentBar(36)),
      code_bar_(accentBar(28)),
      own_panel_(panelBlockNav([this](float inner) { DrawOwnPanel(inner); })),
      connect_panel_(panelBlock([this](float inner) { DrawConnectPanel(inner); })),
      recent_panel_(panelBlock([this](float inner) {
        // Without a recent strip, a placeholder keeps the panel its height.
        if (s_.recent != nullptr) {
          s_.recent->Draw(inner);
        } else {
          ImGui::Dummy(ImVec2(inner, px(kRecentPlaceHeight)));
        }
      })),
      remote_panel_(panelBlock([this](float inner) { DrawRemotePanel(inner); })),
      dot_(statusDot(true)) {
  AssertUiThread();
}

ImVec4 MainFrame::Background() const {
  return ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
}

std::optional<ControlRect> MainFrame::Locate(const std::string& name) const {
  // Only controls recorded during the last Draw are found. Before the first Draw, or for a control
  // not drawn then (another tab, a closed combo), the result is empty.
  auto it = rects_.find(name);
  if (it == rects_.end()) return std::nullopt;
  return it->second;
}

void MainFrame::Record(const char* name) {
  ImVec2 min = ImGui::GetItemRectMin(), size = ImGui::GetItemRectSize();
  ImVec2 origin = ImGui::GetMainViewport()->Pos;
  // Relative to the main viewport's position, not screen coordinates.
  rects_[name] = ControlRect{min.x - origin.x, min.y - origin.y, size.x, size.y};
}

void MainFrame::Draw() {
  AssertUiThread();
  // An Escape flagged since the last frame is handled before anything is drawn, so this frame
  // already shows its effect.
  if (escape_pending_) {
    escape_pending_ = false;
    onEscape(s_);
  }
  rects_.clear();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  ImGui::Begin("##main", nullptr, kRootFlags);
  if (s_.full_screen) {
    DrawFullScreen();
  } else {
    DrawTabs();
  }
  // Cleared before the dialogs are drawn; answers are applied only after End, outside the
  // recursion over s_.dialogs.
  answers_.clear();
  DrawDialogs(0);
  ImGui::End();
  for (auto [id, confirmed] : answers_) answerDialog(s_, id, confirmed);
}

void MainFrame::DrawTabs() {
  // When the tab bar is not shown, no tab rect is recorded.
  if (!ImGui::BeginTabBar("##tabs")) return;
  if (ImGui::BeginTabItem("Главная")) {
    // Right after BeginTabItem the last item is the tab itself, so its rect is recorded whether
    // selected or not.
    Record("tab_home");
    settings_selected_ = false;
    DrawHome();
    ImGui::EndTabItem();
  } else {
    Record("tab_home");
  }
  // "###settings" keeps the tab's ID apart from the label shown.
  bool settings_open = ImGui::BeginTabItem("\u2699 Настройки###settings");
  Record("tab_settings");
  if (settings_open) {
    // onTabSelected runs only on the frame the tab becomes selected; drawing the home page clears
    // the flag again.
    if (!settings_selected_) onTabSelected(s_, "Настройки");
    settings_selected_ = true;
    drawSettingsTab(s_.settings);
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

void MainFrame::DrawHome() {
  // The home child never scrolls; scrolling happens in the centre child.
  ImGui::BeginChild("##home", ImVec2(0, 0), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                        ImGuiWindowFlags_NoScrollWithMouse);
  float width = ImGui::GetContentRegionAvail().x;
  tip_.Draw(PaletteOf(s_), width);
  vSpace(8);
  DrawSplit(width);
  vSpace(8);

  float pad = themePadding();
  // Room for the status row: the 4 units of its opening vSpace, a padding above and below, and one
  // text line.
  float status_height = px(4) + 2 * pad + ImGui::GetTextLineHeight();
  // A negative height leaves that many pixels at the bottom for the status row.
  ImGui::BeginChild("##centre", ImVec2(0, -status_height));
  float inner_width = ImGui::GetContentRegionAvail().x;
  recent_panel_.Draw(PaletteOf(s_), inner_width);
  vSpace(8);
  remote_panel_.Draw(PaletteOf(s_), inner_width);
  vSpace(4);
  ImGui::EndChild();
  // After EndChild the last item is the child window, so this records the whole centre area.
  Record("centre");
  DrawStatusRow();
  ImGui::EndChild();
}

void MainFrame::DrawSplit(float width) {
  float handle = themePadding();
  float avail = std::max(1.f, width - handle);
  // Example: width 800, handle 8 gives avail 792. Fraction 0.5 gives left 396, with the right
  // panel 396 wide from x 404.
  float left = std::floor(avail * split_fraction_);
  ImVec2 top = ImGui::GetCursorScreenPos();

  // Both panels get last frame's taller natural height as their minimum, so they end level, one
  // frame after content grows.
  float h1 = own_panel_.Draw(PaletteOf(s_), left, split_height_);
  ImGui::SetCursorScreenPos(ImVec2(top.x + left + handle, top.y));
  float h2 = connect_panel_.Draw(PaletteOf(s_), avail - left, split_height_);
  float drawn = std::max({h1, h2, split_height_});
  // Stored without the old minimum, so panels whose content shrank shrink on the next frame.
  split_height_ = std::max(h1, h2);  // both panels as high as the taller one

  // The divider between them: drag to move it.
  ImGui::SetCursorScreenPos(ImVec2(top.x + left, top.y));
  // The handle covers the gap between the panels over the full drawn height.
  ImGui::InvisibleButton("##split", ImVec2(handle, drawn));
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    float x = top.x + left + handle / 2;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, top.y + px(4)), ImVec2(x, top.y + drawn - px(4)),
                                        ImGui::GetColorU32(ImGuiCol_SeparatorHovered), px(2));
  }
  if (ImGui::IsItemActive()) {
    // Centres the handle under the mouse, clamped to 20 %–80 %; the new split shows on the next
    // frame.
    float fraction = (ImGui::GetIO().MousePos.x - top.x - handle / 2) / avail;
    split_fraction_ = std::clamp(fraction, kSplitMin, kSplitMax);
  }
  ImGui::SetCursorScreenPos(top);
  // The Dummy covers the whole split area so the layout continues below it.
  ImGui::Dummy(ImVec2(width, drawn));
}

void MainFrame::DrawOwnPanel(float inner) {
  // The inner area's left edge, used to right-align the row ends.
  float origin_x = ImGui::GetCursorScreenPos().x;
  step1_.Draw();
  vSpace(8);
  mutedLabel("Номер компьютера (ID)");

  // The own number row: accent bar, the number as a flat button, "Скопировать".
  float spacing = ImGui::GetStyle().ItemSpacing.x;
  float row = px(36);
  number_bar_.Draw(PaletteOf(s_));
  ImGui::SameLine(0, spacing);
  float copy_w = ButtonWidth("Скопировать");
  // The number button takes the rest of the row: inner less the 3-unit bar, the copy button and
  // two spacings, at least 40 units.
  float number_w = std::max(px(40), inner - px(3) - copy_w - 2 * spacing);
  ImGui::PushFont(ProgramFonts().sub_heading);
  // "##own_number" keeps the button's ID stable while the shown number changes; clicking the
  // number also copies it.
  bool copy = Button((s_.own_number_text + "##own_number").c_str(), Importance::Low,
                     ImVec2(number_w, row), true);
  ImGui::PopFont();
  Record("own_number");
  ImGui::SameLine(0, spacing);
  copy |= Button("Скопировать##own_copy", Importance::Normal, ImVec2(copy_w, row));
  Record("own_copy");
  if (copy) onCopyOwnNumber(s_);

  vSpace(10);
  mutedLabel("Пароль для входа");
  // The access code row: accent bar, "Новый", the entry pinned to its width, "Скопировать".
  float code_row = px(28);
  code_bar_.Draw(PaletteOf(s_));
  ImGui::SameLine(0, spacing);
  // Frames in this row are 28 units high; the push is popped after the code copy button.
  PushFrameHeight(code_row);
  if (Button("Новый", Importance::Low)) onNewCode(s_);
  Record("new_code");
  ImGui::SameLine(0, spacing);
  float copy2_w = ButtonWidth("Скопировать");
  // The entry is pinned to its computed width whatever it draws.
  fixedWidthLayout{CodeEntryWidth(origin_x, inner, copy2_w)}.Draw([&](float w) {
    ImGui::SetNextItemWidth(w);
    if (Entry("##access_code", kCodePlaceholder, s_.access_code, access_code_seen_, true)) {
      onAccessCodeChanged(s_);
    }
    Record("access_code");
  });
  SameLineAtRight(origin_x, inner, copy2_w);
  if (Button("Скопировать##code_copy", Importance::Low, ImVec2(copy2_w, 0))) onCopyAccessCode(s_);
  Record("code_copy");
  ImGui::PopStyleVar();

  vSpace(4);
  mutedLabel(s_.code_hint, true);
}

void MainFrame::DrawConnectPanel(float inner) {
  step2_.Draw();
  vSpace(8);
  mutedLabel("Номер удалённого компьютера");
  vSpace(2);

  float spacing = ImGui::GetStyle().ItemSpacing.x;
  ImGui::PushFont(ProgramFonts().text_bold);
  float connect_w = ButtonWidth("Подключиться");
  ImGui::PopFont();
  // Measured in bold because High buttons use the bold font. The entry shrinks to leave the
  // connect button room and is kept at least 40 units.
  float entry_w = std::min(remotePeerIDEntryWidth(), inner - connect_w - spacing);
  float origin_x = ImGui::GetCursorScreenPos().x;
  fixedWidthLayout{std::max(px(40), entry_w)}.Draw([&](float w) {
    ImGui::SetNextItemWidth(w);
    Entry("##remote_number", "например: 123 456 789", s_.remote_number, remote_number_seen_, false);
    Record("remote_number");
  });
  SameLineAtRight(origin_x, inner, connect_w);
  if (Button("Подключиться", Importance::High, ImVec2(connect_w, 0))) onConnect(s_);
  Record("connect");

  vSpace(6);
  ImGui::Checkbox("Запомнить пароль для этого номера", &s_.remember);
  Record("remember");
  vSpace(8);
  mutedLabel("Дополнительно");
  if (Button("Отключиться", Importance::Normal)) onDisconnect(s_);
  Record("disconnect");
  ImGui::SameLine();
  if (Button("Отправить файл", Importance::Low)) onSendFile(s_);
  Record("send_file");
  ImGui::SameLine();
  if (Button("Проверить связь", Importance::Low)) onTestConnection(s_);
  Record("test");
  ImGui::SameLine();
  if (Button("На весь экран", Importance::Low)) enterFullScreen(s_);
  Record("full_screen");
}

void MainFrame::DrawMonitorChoice() {
  // The choice appears only with two or more monitors.
  if (s_.remote_monitors.size() < 2) return;
  // An out-of-range s_.remote_monitor is shown as the nearest valid monitor.
  const int chosen = std::clamp(s_.remote_monitor, 0, int(s_.remote_monitors.size()) - 1);
  std::string shown = remoteMonitorLabel(chosen, s_.remote_monitors[size_t(chosen)]);
  ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, px(320)));
  bool open = ImGui::BeginCombo("##monitor", shown.c_str(), ImGuiComboFlags_HeightLargest);
  Record("monitor_choice");
  if (!open) return;
  for (size_t i = 0; i < s_.remote_monitors.size(); ++i) {
    std::string label =
        remoteMonitorLabel(int(i), s_.remote_monitors[i]) + "##monitor" + std::to_string(i);
    bool selected = int(i) == chosen;
    // Choosing the monitor already shown calls nothing.
    if (ImGui::Selectable(label.c_str(), selected) && !selected) {
      onRemoteMonitorChosen(s_, int(i));
    }
    Record(("monitor_choice_" + std::to_string(i)).c_str());
    if (selected) ImGui::SetItemDefaultFocus();
  }
  ImGui::EndCombo();
}

void MainFrame::DrawRemotePanel(float inner) {
  sectionTitle("Экран удалённого компьютера");
  DrawMonitorChoice();
  vSpace(4);
  mutedLabel(kRemoteHint, true);
  vSpace(4);
  // The view takes the height left in the scroll area, less what still follows it there (the
  // panel's bottom padding and the closing vSpace(4) of DrawHome), so a tall window shows the whole
  // picture without scrolling.
  float below = themePadding() + std::max(px(4), ImGui::GetStyle().ItemSpacing.y);
  // Fills the height left, but never less than kRemoteMinHeight units.
  ImVec2 size(inner, std::max(px(kRemoteMinHeight), ImGui::GetContentRegionAvail().y - below));
  if (s_.remote_view != nullptr) {
    s_.remote_view->Draw(size);
  } else {
    ImGui::Dummy(size);
  }
  Record("remote_view");
  // The reveal waits until the view shows a remote picture; only then is the request cleared.
  if (s_.reveal_remote && s_.remote_view != nullptr && s_.remote_view->ShowsRemotePicture()) {
    s_.reveal_remote = false;
    RevealRemoteView(below);
  }
}

void MainFrame::RevealRemoteView(float below) {
  // Scrolls the centre area (the window drawn into now) so that the view, with what follows it in
  // the panel, ends at the area's bottom, unless that would hide the view's top: a view taller than
  // the area is shown from its top. Dear ImGui applies the scroll in the next frame, clamped to the
  // content; the user scrolls on from there.
  float area_top = ImGui::GetWindowPos().y;
  float scroll = ImGui::GetScrollY();
  // Item positions are turned into content coordinates: screen y minus window top, plus the
  // current scroll.
  float top = ImGui::GetItemRectMin().y - area_top + scroll;
  float bottom = ImGui::GetItemRectMax().y + below - area_top + scroll;
  // Example: top 300, bottom 900 and window 500 give min(300, 400) = 300, showing the view's top.
  // A bottom of 700 gives 200.
  ImGui::SetScrollY(std::max(0.f, std::min(top, bottom - ImGui::GetWindowHeight())));
}

void MainFrame::DrawStatusRow() {
  vSpace(4);
  float pad = themePadding();
  ImVec2 start = ImGui::GetCursorScreenPos();
  float line = ImGui::GetTextLineHeight();
  float dot = px(9);
  // Centres the dot on the text line beside it.
  ImGui::SetCursorScreenPos(ImVec2(start.x + pad, start.y + pad + (line - dot) / 2));
  dot_.Draw();
  ImGui::SetCursorScreenPos(
      ImVec2(start.x + pad + dot + ImGui::GetStyle().ItemSpacing.x, start.y + pad));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
  if (s_.file_send.active) {
    // A file under way takes the row: its progress and the button that stops it.
    std::string progress =
        fileProgressText(s_.file_send.name, s_.file_send.sent, s_.file_send.total,
                         std::chrono::steady_clock::now() - s_.file_send.started);
    ImGui::TextUnformatted(progress.c_str());
    // A zero total records the row as reading rather than progress.
    Record(s_.file_send.total ? "file_progress" : "file_reading");
    // Popped here because the early return skips the pop at the end; the Cancel button keeps the
    // normal text colour.
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - pad / 2);
    if (ImGui::SmallButton("Отмена##file")) onCancelFile(s_);
    Record("cancel_file");
    return;
  }
  ImGui::TextUnformatted(s_.status.c_str());
  ImGui::PopStyleColor();
}

void MainFrame::DrawFullScreen() {
  if (Button("Отключиться##full", Importance::Normal)) onDisconnect(s_);
  Record("disconnect");
  float exit_w = ButtonWidth("Выйти (Esc)");
  // Places the exit button flush with the content's right edge.
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - exit_w);
  if (Button("Выйти (Esc)", Importance::Low)) leaveFullScreen(s_);
  Record("leave_full_screen");
  if (s_.remote_monitors.size() > 1) {
    // The monitor combo sits 340 units left of the exit button; it is at most 320 wide.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - exit_w - px(340));
    DrawMonitorChoice();
  }
  ImVec2 size = ImGui::GetContentRegionAvail();
  if (s_.remote_view != nullptr) {
    s_.remote_view->Draw(size);
  } else {
    ImGui::Dummy(size);
  }
  Record("remote_view");
}

// Each level is drawn inside the popup of the one below, so modals stack. Recursion stops at the
// last dialog or at one answered this frame.
void MainFrame::DrawDialogs(size_t level) {
  if (level >= s_.dialogs.size()) return;
  Dialog& d = s_.dialogs[level];
  // "###dialog" with the id keeps the popup's ID fixed even if the title changes.
  std::string id = d.title + "###dialog" + std::to_string(d.id);
  if (!ImGui::IsPopupOpen(id.c_str())) ImGui::OpenPopup(id.c_str());
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  float cascade = px(24) * float(level);
  // Each deeper level is offset 24 units more; the position is set only when the dialog appears.
  ImGui::SetNextWindowPos(
      ImVec2(viewport->GetCenter().x + cascade, viewport->GetCenter().y + cascade),
      ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(
          id.c_str(), nullptr,
          ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
    return;
  }
  // Only the dialog on top takes input, so only its controls are recorded.
  const bool top = level + 1 == s_.dialogs.size();
  auto record = [&](const char* name) {
    if (top) Record(name);
  };
  float width = px(kDialogWidth);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(d.text.c_str());
  ImGui::PopTextWrapPos();
  if (d.has_password) {
    ImGui::SetNextItemWidth(width);
    // Focuses the password entry on the dialog's first frame.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    if (Entry("##password", d.password_placeholder.c_str(), d.password, password_seen_[d.id], true,
              ImGuiInputTextFlags_Password)) {
      onDialogPasswordChanged(d);
    }
    record("dialog_password");
  }
  vSpace(8);
  float spacing = ImGui::GetStyle().ItemSpacing.x;
  float confirm_w = ButtonWidth(d.confirm.c_str());
  float dismiss_w = d.dismiss.empty() ? 0 : ButtonWidth(d.dismiss.c_str()) + spacing;
  // Right-aligns the buttons within the dialog width. Example: width 440, confirm 80 and dismiss
  // 70 plus 8 spacing give an offset of 282.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, width - confirm_w - dismiss_w));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::SameLine();
  std::optional<bool> answer;
  if (!d.dismiss.empty()) {
    if (Button((d.dismiss + "##dismiss").c_str(), Importance::Low)) answer = false;
    record("dialog_dismiss");
    ImGui::SameLine();
  }
  Importance confirm_kind = d.kind == DialogKind::Confirm ? Importance::High : Importance::Normal;
  if (Button((d.confirm + "##confirm").c_str(), confirm_kind)) answer = true;
  record("dialog_confirm");
  if (answer) {
    // The answer is queued for after End, the dialog's password-seen entry is dropped, and deeper
    // dialogs are not drawn this frame.
    answers_.emplace_back(d.id, *answer);
    password_seen_.erase(d.id);
    ImGui::CloseCurrentPopup();
  } else {
    DrawDialogs(level + 1);
  }
  ImGui::EndPopup();
}

}  // namespace ui
