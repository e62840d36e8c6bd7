/*
 * Implements the small window pieces: unit-to-pixel helpers, subdued and bold labels, spacers,
 * padded panels, accent bars, numbered step headers, the status dot and the widths of the two code
 * entries. Every size goes through px, which multiplies toolkit units by StyleScale of the current
 * style, so all pieces scale together. Panel::Draw runs its content first on the upper channel of
 * a two-channel draw-list splitter, then draws the background, whose height is only known by then,
 * on the lower channel. DrawRect draws the fill and optional outline for panels and bars. The
 * drawing calls assert the UI thread and need a Dear ImGui frame with a current window.
 */
#include "ui/layout_panels.h"

#include <imgui_internal.h>

#include <algorithm>

#include "peerid/peerid_format.h"
#include "ui/fonts.h"
#include "ui/ui_thread.h"

namespace ui {
namespace {

// Sizes in toolkit units, turned into pixels by px when drawn; kBadgeCell is the diameter of the
// step badge and kDotSize that of the status dot.
constexpr float kPanelRadius = 4;
constexpr float kPanelStroke = 1;
constexpr float kAccentWidth = 3;
constexpr float kAccentRadius = 1;
constexpr float kBadgeCell = 28;
constexpr float kDotSize = 9;

// A rectangle as drawn: fill, outline (none when its width is 0), corner radius in units.
struct RectLook {
  RGBA fill;
  RGBA stroke;
  float stroke_width = 0;
  float radius = 0;
};

// Card leaves the switch and takes the default return, so a tone value not listed also gets the
// Card fill.
RGBA PanelFill(const ThemePalette& p, PanelTone tone) {
  switch (tone) {
    case PanelTone::Nav:
      return p.Nav;
    case PanelTone::Tip:
      return p.Hover;
    case PanelTone::Card:
      break;
  }
  return p.Card;
}

// Begin and end pointers are passed, so the view needs no terminating null and may point into a
// larger buffer.
void TextSpan(std::string_view text) {
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

// A label wrapped at the current wrap position, or at the window's edge when none is set.
void WrappedText(std::string_view text) {
  // A negative TextWrapPos means no wrap is active; pushing 0 wraps at the window's content edge.
  // Inside a Panel the panel's own wrap position is found and kept, and the pop runs only when the
  // push did.
  bool no_wrap_set = ImGui::GetCurrentWindow()->DC.TextWrapPos < 0;
  if (no_wrap_set) ImGui::PushTextWrapPos(0.0f);
  TextSpan(text);
  if (no_wrap_set) ImGui::PopTextWrapPos();
}

void UnwrappedText(std::string_view text) {
  // -1 turns wrapping off even inside a panel that has set a wrap position, so the label stays on
  // one line.
  ImGui::PushTextWrapPos(-1.0f);
  TextSpan(text);
  ImGui::PopTextWrapPos();
}

void DrawRect(ImDrawList* dl, ImVec2 min, ImVec2 max, const RectLook& r) {
  // The radius is given in units and scaled here. The outline is skipped when its width is 0 or
  // its colour fully transparent, as with the accent bar's RGBA{}.
  float radius = px(r.radius);
  dl->AddRectFilled(min, max, r.fill.ToU32(), radius);
  if (r.stroke_width > 0 && r.stroke.A > 0) {
    dl->AddRect(min, max, r.stroke.ToU32(), radius, 0, px(r.stroke_width));
  }
}

}  // namespace

// For example, at a style scale of 1 px(9) is 9 pixels; at 1.5 it is 13.5.
float px(float units) {
  return units * StyleScale(ImGui::GetStyle());
}

float themePadding() {
  return px(kThemePadding);
}

void mutedLabel(std::string_view text, bool wrap) {
  AssertUiThread();
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
  if (wrap) {
    WrappedText(text);
  } else {
    UnwrappedText(text);
  }
  ImGui::PopStyleColor();
}

void sectionTitle(std::string_view text) {
  AssertUiThread();
  ImGui::PushFont(ProgramFonts().text_bold);
  UnwrappedText(text);
  ImGui::PopFont();
}

// If ItemSpacing.y is 4, vSpace(8) draws a Dummy 4 high and the cursor ends 8 lower. A height
// below the spacing gives a Dummy 0 high, and the gap is then the spacing itself.
void vSpace(float height) {
  AssertUiThread();
  // The spacer replaces the item spacing that would follow the previous item.
  ImGui::Dummy(ImVec2(1, std::max(0.f, px(height) - ImGui::GetStyle().ItemSpacing.y)));
}

Panel::Panel(PanelTone tone, std::function<void(float)> content)
    : tone_(tone), content_(std::move(content)) {}

float Panel::Draw(const ThemePalette& palette, float width, float min_height) const {
  AssertUiThread();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float pad = themePadding();
  // Clamped to 1 so content never gets a zero or negative width when width is less than two
  // paddings. Example: width 300, padding 8 gives inner 284.
  float inner = std::max(1.f, width - 2 * pad);
  ImVec2 start = ImGui::GetCursorScreenPos();

  // Content first on the upper layer, then the background under it once its height is known.
  ImDrawListSplitter layers;
  // Channel 1 ends up over channel 0 on Merge, so the background drawn later still lies under the
  // content.
  layers.Split(dl, 2);
  layers.SetCurrentChannel(dl, 1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + pad, start.y + pad));
  ImGui::BeginGroup();
  // The cursor already sits one padding in, so the wrap falls at the panel's inner right edge, one
  // padding short of its outline.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
  ImGui::PushItemWidth(inner);
  content_(inner);
  ImGui::PopItemWidth();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // The content's bottom plus the bottom padding, measured from the top. Example: content 100 high
  // with padding 8 gives 116.
  float natural = ImGui::GetItemRectMax().y + pad - start.y;
  // min_height only makes the drawn rectangle taller. The returned natural height ignores it, so a
  // caller can compare panels' real needs.
  float bottom = start.y + std::max(natural, min_height);
  ImVec2 end(start.x + width, bottom);
  layers.SetCurrentChannel(dl, 0);
  DrawRect(dl, start, end,
           RectLook{PanelFill(palette, tone_), palette.Border, kPanelStroke, kPanelRadius});
  layers.Merge(dl);

  // A Dummy over the whole drawn rectangle advances the layout past the panel and makes the last
  // item rect the panel's own, width by drawn height.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, end.y - start.y));
  return natural;
}

Panel panelBlock(std::function<void(float)> content) {
  return Panel(PanelTone::Card, std::move(content));
}

Panel panelBlockNav(std::function<void(float)> content) {
  return Panel(PanelTone::Nav, std::move(content));
}

Panel tipBanner(std::string text) {
  // The text is moved into the lambda, so the banner owns its string. It wraps at the panel's
  // inner edge.
  return Panel(PanelTone::Tip, [text = std::move(text)](float) { mutedLabel(text, true); });
}

void AccentBar::Draw(const ThemePalette& palette) const {
  AssertUiThread();
  ImVec2 p = ImGui::GetCursorScreenPos();
  // The width is fixed at kAccentWidth units and the height is given in units. The Dummy reserves
  // the bar so SameLine can continue after it.
  ImVec2 size(px(kAccentWidth), px(height_));
  DrawRect(ImGui::GetWindowDrawList(), p, ImVec2(p.x + size.x, p.y + size.y),
           RectLook{palette.Focus, RGBA{}, 0, kAccentRadius});
  ImGui::Dummy(size);
}

AccentBar accentBar(float height) {
  return AccentBar(height);
}

// The badge colours are copied here, so a later theme switch leaves this header's badge unchanged.
StepHeader::StepHeader(std::string number, std::string title, std::string subtitle,
                       const ThemePalette& built_with)
    : number_(std::move(number)),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      badge_fill_(built_with.Primary),
      badge_text_(built_with.Text) {}

void StepHeader::Draw() const {
  AssertUiThread();
  float cell = px(kBadgeCell);
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 centre(p.x + cell / 2, p.y + cell / 2);
  dl->AddCircleFilled(centre, cell / 2, badge_fill_.ToU32(), 32);
  // Falls back to the current font when no badge font is loaded; the size is then the current font
  // size rather than the badge font's own.
  ImFont* font = ProgramFonts().badge != nullptr ? ProgramFonts().badge : ImGui::GetFont();
  float size = ProgramFonts().badge != nullptr ? font->FontSize : ImGui::GetFontSize();
  // A maximum width of FLT_MAX and a wrap width of 0 measure the number as one line, used to
  // centre it on the badge.
  ImVec2 t = font->CalcTextSizeA(size, FLT_MAX, 0, number_.c_str());
  dl->AddText(font, size, ImVec2(centre.x - t.x / 2, centre.y - t.y / 2), badge_text_.ToU32(),
              number_.c_str());
  ImGui::Dummy(ImVec2(cell, cell));

  // The title sits in the middle of the badge's height, right of it.
  ImGui::SameLine(0, themePadding());
  ImGui::PushFont(ProgramFonts().text_bold);
  float title_height = ImGui::GetTextLineHeight();
  // Centres the bold title's first line on the badge. Example: cell 28 and line height 18 move it
  // down 5.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (cell - title_height) / 2);
  WrappedText(title_);
  ImGui::PopFont();
  // If the title ended above the badge's bottom, the cursor drops below the badge, so a short
  // title's subtitle never overlaps it. A title that wrapped past the badge keeps its cursor.
  if (ImGui::GetCursorScreenPos().y < p.y + cell) {
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + cell + ImGui::GetStyle().ItemSpacing.y));
  }
  if (!subtitle_.empty()) {
    // Two item spacings (after the title and after this Dummy) are subtracted, so the gap before
    // the subtitle totals about one theme padding.
    ImGui::Dummy(ImVec2(1, std::max(0.f, themePadding() - 2 * ImGui::GetStyle().ItemSpacing.y)));
    mutedLabel(subtitle_, true);
  }
}

StepHeader stepHeader(std::string number, std::string title, std::string subtitle,
                      const ThemePalette& built_with) {
  return StepHeader(std::move(number), std::move(title), std::move(subtitle), built_with);
}

void StatusDot::Draw() const {
  AssertUiThread();
  float size = px(kDotSize);
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + size / 2, p.y + size / 2), size / 2,
                                              color().ToU32(), 16);
  ImGui::Dummy(ImVec2(size, size));
}

StatusDot statusDot(bool online) {
  return StatusDot(online);
}

float accessCodeEntryWidth() {
  ImGui::PushFont(ProgramFonts().text);
  // Six digits or six wide capitals must fit, plus four paddings. With padding 8 that is the wider
  // text width plus 32.
  float text = std::max(ImGui::CalcTextSize("000000").x, ImGui::CalcTextSize("ШШШШШШ").x);
  ImGui::PopFont();
  return text + 4 * themePadding();
}

float remotePeerIDEntryWidth() {
  ImGui::PushFont(ProgramFonts().text);
  // The display form of a nine-digit number, measured in the text font; the sum with four paddings
  // is then doubled.
  float text = ImGui::CalcTextSize(peerid::FormatPeerIDDisplay("999999999").c_str()).x;
  ImGui::PopFont();
  return (text + 4 * themePadding()) * 2;
}

}  // namespace ui
