// The recent strip as drawn: the title, the double-click hint, the legend of frame colours and up
// to ten slots, each with a name entry, a card with the preview framed in its presence colour, and
// the peer number; or the empty hint when there is nothing to show.
//
// The view only draws what it is handed (decoded pictures, labels, names, colours: the model's
// RecentSlotContent) and reports what the user does; it reads no file and decodes no picture.
// Everything here runs on the UI thread; the callbacks are called there too.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screen/image.h"
#include "ui/double_click.h"
#include "ui/picture_texture.h"
#include "ui/recent_strip_model.h"
#include "ui/text_entry_field.h"
#include "ui/theme.h"

namespace ui {

inline constexpr size_t kSlotsPerRow = 5;
// Slot width, and the smallest picture of a card, in toolkit units.
inline constexpr float kSlotWidth = 220;
inline constexpr float kCardPictureWidth = 150;
inline constexpr float kCardPictureHeight = 84;
inline constexpr float kCardStroke = 3;
inline constexpr RGBA kCardFill{242, 243, 245, 255};

inline constexpr char kRecentTitle[] = "Недавние компьютеры";
inline constexpr char kRecentDoubleClickHint[] =
    "Дважды щёлкните по карточке, чтобы подключиться снова.";
inline constexpr char kRecentEmptyHint[] =
    "Пока пусто. Подключитесь к компьютеру справа — он появится здесь.";

class RecentStripView {
 public:
  struct Callbacks {
    // A card was double-clicked: the number it shows.
    std::function<void(const std::string& peer_id)> select;
    // The user changed the name in slot `slot`, which shows `peer_id`, to `text`.
    std::function<void(size_t slot, const std::string& peer_id, const std::string& text)> renamed;
  };

  // `textures` makes the cards' textures; null keeps the pictures without uploading them (no
  // window). Starts with the placeholder monitor in every slot, "—" as label, and nothing shown
  // but the title and the hints.
  RecentStripView(TextureFactory textures, Callbacks callbacks);
  RecentStripView(const RecentStripView&) = delete;
  RecentStripView& operator=(const RecentStripView&) = delete;

  // A freshly loaded list: slots beyond it are hidden, the others take its names (without that
  // counting as the user's change), labels and pictures. Frame colours stay until the next round.
  void ShowList(std::vector<RecentSlotContent> slots);
  // A new picture for slot `slot`, if it still shows `peer_id`.
  void ShowPicture(size_t slot, const std::string& peer_id, screen::RGBAImage picture);
  void ShowPresence(const std::vector<PresenceColour>& colours);

  // Draws the strip `width` wide at the cursor.
  void Draw(float width);
  // The entry of slot `i` changed to `text`: what typing into it does.
  void EditAlias(size_t i, std::string text);

  // What a slot shows.
  struct SlotView {
    bool visible = false;
    std::string alias, label, placeholder;
    RGBA border;
    screen::RGBAImage picture;
    ImVec2 card_min{0, 0}, card_max{0, 0};  // the card in the last frame, screen pixels
  };
  SlotView Slot(size_t i) const;
  // The number slot `i` shows; empty when it shows none.
  std::string PeerAt(size_t i) const;
  // Whether the legend and the slots are shown (else the empty hint is).
  bool StripShown() const { return strip_shown_; }

 private:
  struct SlotState {
    bool visible = false;
    std::string peer_id;
    TextEntry entry;
    uint64_t seen = 0;
    std::string placeholder;
    std::string label = "—";
    RGBA border = kFrameUnknown;
    screen::RGBAImage picture;
    bool upload = true;  // the picture changed since it was last uploaded
    std::unique_ptr<PictureTexture> texture;
    std::unique_ptr<doubleClickWidget> card;
    float card_width = 0;
    ImVec2 card_min{0, 0}, card_max{0, 0};
  };

  void renamed(size_t i);
  void onCardDoubleClicked(size_t i);
  void DrawLegend();
  void DrawStrip(float width);
  void DrawSlot(size_t i, float width);
  void DrawCard(size_t i);

  TextureFactory textures_;
  Callbacks callbacks_;
  std::array<SlotState, kRecentSlots> slots_;
  bool strip_shown_ = false;
};

}  // namespace ui
