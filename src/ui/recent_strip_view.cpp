/*
 * Turns what the model hands over into the drawn strip and reports double-clicks and the user's
 * renames. ShowList, ShowPicture and ShowPresence fill the per-slot state and mark changed
 * pictures for upload. Draw then lays out the title, the legend and the visible slots, and each
 * slot draws its name entry, its card and its label. A card's layer uploads the slot's picture to
 * its texture the first time it draws after a change. Card rectangles from the last frame are kept
 * for Slot.
 */
#include "ui/recent_strip_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "ui/fixed_width_layout.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/layout_panels.h"
#include "ui/preview.h"
#include "ui/ui_thread.h"

namespace ui {
namespace {

constexpr float kInfoIconSize = 18;
constexpr float kDesktopIconSize = 22;
constexpr float kLegendDot = 10;

// Where a picture of pic_w × pic_h lands when fitted, centred, into `area` at `min`.
std::pair<ImVec2, ImVec2> FitRect(int pic_w, int pic_h, ImVec2 min, ImVec2 area) {
  // The smaller ratio makes the whole picture fit. For example, 320×180 in a 150×84 area gives
  // min(0.469, 0.467) = 0.467, so the picture is 149.3×84, centred 0.33 units in from each side.
  float scale = std::min(area.x / float(pic_w), area.y / float(pic_h));
  ImVec2 size(float(pic_w) * scale, float(pic_h) * scale);
  ImVec2 at(min.x + (area.x - size.x) / 2, min.y + (area.y - size.y) / 2);
  return {at, ImVec2(at.x + size.x, at.y + size.y)};
}

}  // namespace

RecentStripView::RecentStripView(TextureFactory textures, Callbacks callbacks)
    : textures_(std::move(textures)), callbacks_(std::move(callbacks)) {
  const screen::RGBAImage placeholder = PlaceholderMonitorImage();
  for (size_t i = 0; i < kRecentSlots; ++i) {
    SlotState& s = slots_[i];
    // Slot numbers in the hint start at 1.
    s.placeholder = fmt::format("Как назвать контакт {}…", i + 1);
    s.picture = placeholder;
    // The layer captures `this` and the slot index; the view owns the layer, and the view cannot
    // be copied.
    s.card = NewDoubleClickLayer([this, i] { DrawCard(i); }, [this, i] { onCardDoubleClicked(i); });
  }
}

void RecentStripView::ShowList(std::vector<RecentSlotContent> slots) {
  AssertUiThread();
  // An empty list makes Draw show only the empty hint.
  strip_shown_ = !slots.empty();
  for (size_t i = 0; i < kRecentSlots; ++i) {
    SlotState& s = slots_[i];
    s.visible = i < slots.size();
    if (!s.visible) {
      // A hidden slot has no number, so PeerAt returns empty, renames and double-clicks are not
      // reported, and a late ShowPicture for it is dropped.
      s.peer_id.clear();
      continue;
    }
    RecentSlotContent& c = slots[i];
    s.peer_id = std::move(c.peer_id);
    // The strip's own write: the entry takes it over without it counting as the user's change.
    s.entry.text = std::move(c.alias);
    ++s.entry.revision;
    s.label = std::move(c.label);
    s.picture = std::move(c.picture);
    // The next DrawCard uploads the new picture.
    s.upload = true;
  }
}

void RecentStripView::ShowPicture(size_t slot, const std::string& peer_id,
                                  screen::RGBAImage picture) {
  AssertUiThread();
  // A picture for a slot that a newer list gave to another peer is dropped.
  if (slot >= kRecentSlots || slots_[slot].peer_id != peer_id) return;
  slots_[slot].picture = std::move(picture);
  slots_[slot].upload = true;
}

void RecentStripView::ShowPresence(const std::vector<PresenceColour>& colours) {
  AssertUiThread();
  for (const PresenceColour& c : colours) {
    // Indexes past the last slot are ignored; slots not in the round keep their colour.
    if (c.slot < kRecentSlots) slots_[c.slot].border = c.colour;
  }
}

std::string RecentStripView::PeerAt(size_t i) const {
  return i < kRecentSlots ? slots_[i].peer_id : std::string();
}

void RecentStripView::EditAlias(size_t i, std::string text) {
  AssertUiThread();
  if (i >= kRecentSlots) return;
  slots_[i].entry.text = std::move(text);
  // Called directly rather than from the entry, so it reports without the `seen` check in
  // DrawSlot.
  renamed(i);
}

void RecentStripView::renamed(size_t i) {
  const SlotState& s = slots_[i];
  // Nothing is reported for a slot showing no number or when no callback is set.
  if (s.peer_id.empty() || !callbacks_.renamed) return;
  callbacks_.renamed(i, s.peer_id, s.entry.text);
}

void RecentStripView::onCardDoubleClicked(size_t i) {
  const std::string& peer_id = slots_[i].peer_id;
  if (peer_id.empty() || !callbacks_.select) return;
  callbacks_.select(peer_id);
}

RecentStripView::SlotView RecentStripView::Slot(size_t i) const {
  const SlotState& s = slots_.at(i);
  return SlotView{s.visible, s.entry.text, s.label,    s.placeholder,
                  s.border,  s.picture,    s.card_min, s.card_max};
}

void RecentStripView::Draw(float width) {
  AssertUiThread();
  sectionTitle(kRecentTitle);
  mutedLabel(kRecentDoubleClickHint, true);
  if (!strip_shown_) {
    mutedLabel(kRecentEmptyHint, true);
    return;
  }
  DrawLegend();
  DrawStrip(width);
}

void RecentStripView::DrawLegend() {
  // Each row is as tall as the taller of the icon and a text line.
  float row = std::max(px(kInfoIconSize), ImGui::GetTextLineHeight());
  float top = ImGui::GetCursorPosY();
  // Every item of the row sits in the middle of its height.
  auto cell = [&](float height) { ImGui::SetCursorPosY(top + (row - height) / 2); };
  auto text = [&](const char* label) {
    ImGui::SameLine();
    cell(ImGui::GetTextLineHeight());
    ImGui::TextUnformatted(label);
  };
  auto dot = [&](RGBA colour) {
    ImGui::SameLine();
    float size = px(kLegendDot);
    cell(size);
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + size / 2, p.y + size / 2), size / 2,
                                                colour.ToU32(), 16);
    ImGui::Dummy(ImVec2(size, size));
  };
  cell(px(kInfoIconSize));
  InfoIcon(px(kInfoIconSize));
  text("Рамка:");
  dot(kFrameOnline);
  text("в сети");
  text("   ");
  dot(kFrameOffline);
  text("не в сети");
  text("   ");
  dot(kFrameUnknown);
  text("неизвестно");
  // Each item moved the Y cursor for itself, so the cursor is put back below the whole row.
  ImGui::SetCursorPosY(top + row + ImGui::GetStyle().ItemSpacing.y);
}

void RecentStripView::DrawStrip(float width) {
  size_t visible = 0;
  for (const SlotState& s : slots_) visible += s.visible ? 1 : 0;
  if (visible == 0) return;
  // For example, 7 visible slots give 5 columns.
  size_t columns = std::min(visible, kSlotsPerRow);
  float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Slots are 220 units wide; a window too narrow for five of them narrows them, but never below
  // a card around the smallest picture.
  float fitting = (width - float(columns - 1) * spacing) / float(columns);
  float smallest = px(kCardPictureWidth) + 2 * themePadding();
  // For example, at unit scale with a width of 1000 and spacing of 8, fitting is (1000 − 32) / 5 =
  // 193.6, so slots are 193.6 wide. At a width of 1200 they stay at 220 and the 1132-wide block
  // starts 34 in.
  float slot_w = std::max(smallest, std::min(px(kSlotWidth), fitting));
  float block = float(columns) * slot_w + float(columns - 1) * spacing;
  float left = ImGui::GetCursorPosX() + std::max(0.f, (width - block) / 2);
  // Row r holds slots 5r to 5r+4; every row starts at the same `left`, so a short row lines up
  // with the left edge of the block.
  for (size_t row = 0; row * kSlotsPerRow < kRecentSlots; ++row) {
    bool first = true;
    for (size_t i = row * kSlotsPerRow; i < (row + 1) * kSlotsPerRow; ++i) {
      if (!slots_[i].visible) continue;
      if (first) {
        ImGui::SetCursorPosX(left);
      } else {
        ImGui::SameLine(0, spacing);
      }
      first = false;
      DrawSlot(i, slot_w);
    }
  }
}

void RecentStripView::DrawSlot(size_t i, float width) {
  SlotState& s = slots_[i];
  ImGui::PushID(int(i));
  fixedWidthLayout{width}.Draw([&](float w) {
    float icon = px(kDesktopIconSize);
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    float top = ImGui::GetCursorPosY();
    DesktopIcon(icon);
    ImGui::SameLine(0, spacing);
    ImGui::SetCursorPosY(top + std::max(0.f, (icon - ImGui::GetFrameHeight()) / 2));
    ImGui::SetNextItemWidth(std::max(1.f, w - icon - spacing));
    // Saved so a change the entry reports can be told apart from one that only took over the
    // strip's own write.
    uint64_t seen_before = s.seen;
    // A change that only takes over the strip's own write is not the user's: not saved.
    if (TextEntryField("##alias", s.placeholder.c_str(), s.entry, s.seen) &&
        s.seen == seen_before) {
      renamed(i);
    }
    // Keeps the card below the icon even when the entry is shorter than it.
    ImGui::SetCursorPosY(
        std::max(ImGui::GetCursorPosY(), top + icon + ImGui::GetStyle().ItemSpacing.y));
    // DrawCard runs inside the layer's Draw and sizes the card from this width, so it must be
    // stored first.
    s.card_width = w;
    s.card->Draw();
    s.card_min = ImGui::GetItemRectMin();
    s.card_max = ImGui::GetItemRectMax();
    ImGui::PushFont(ProgramFonts().italic);
    float text_w = ImGui::CalcTextSize(s.label.c_str()).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, (w - text_w) / 2));
    ImGui::TextUnformatted(s.label.c_str());
    ImGui::PopFont();
  });
  ImGui::PopID();
}

void RecentStripView::DrawCard(size_t i) {
  SlotState& s = slots_[i];
  // The texture is made once, on first upload; without a factory the picture is kept but the flag
  // is still cleared.
  if (s.upload && textures_) {
    if (!s.texture) s.texture = textures_();
    s.texture->Upload(s.picture);
  }
  s.upload = false;
  float pad = themePadding();
  // The area is never narrower than the smallest card picture, even when the slot is.
  ImVec2 area(std::max(s.card_width - 2 * pad, px(kCardPictureWidth)), px(kCardPictureHeight));
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImVec2 end(p.x + area.x + 2 * pad, p.y + area.y + 2 * pad);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, end, kCardFill.ToU32());
  // The frame lies inside the card: a stroke is drawn centred on its path.
  float stroke = px(kCardStroke);
  // Insetting by half the stroke keeps the whole frame within the card's fill.
  dl->AddRect(ImVec2(p.x + stroke / 2, p.y + stroke / 2),
              ImVec2(end.x - stroke / 2, end.y - stroke / 2), s.border.ToU32(), 0, 0, stroke);
  if (s.texture && s.texture->Id() != nullptr && !s.picture.Empty()) {
    auto [min, max] =
        FitRect(s.picture.Width(), s.picture.Height(), ImVec2(p.x + pad, p.y + pad), area);
    dl->AddImage(s.texture->Id(), min, max);
  }
  // Reserves the card's full size, so the item rectangle that DrawSlot records covers the card.
  ImGui::Dummy(ImVec2(end.x - p.x, end.y - p.y));
}

}  // namespace ui
