// The strip of recent computers: up to ten hosts this computer connected to, most recent first,
// each as a slot with a name the user can type, a card with a blurred preview of that host's
// screen framed in the colour of its presence, and its number. A double click on a card connects
// to that host again.
//
// Threads: drawing, refreshes, name entries, double clicks, frame colours and pictures belong to
// the UI thread; background work (presence polls, preview writes, delayed name saves) posts its
// visible changes there. AfterOutboundConnect and OnOutboundFrame may be called from any thread.
// The strip's background work ends with Stop (also run by the destructor); the window calls it
// before the session goes away, because the presence checker asks the session.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/serial_executor.h"
#include "base/timer.h"
#include "screen/image.h"
#include "ui/double_click.h"
#include "ui/picture_texture.h"
#include "ui/text_entry_field.h"
#include "ui/theme.h"
#include "ui/window_parts.h"

namespace ui {

inline constexpr size_t kRecentSlots = 10;
inline constexpr size_t kSlotsPerRow = 5;
// Slot width, and the smallest picture of a card, in toolkit units.
inline constexpr float kSlotWidth = 220;
inline constexpr float kCardPictureWidth = 150;
inline constexpr float kCardPictureHeight = 84;
inline constexpr float kCardStroke = 3;

inline constexpr RGBA kFrameOnline{76, 175, 80, 255};
inline constexpr RGBA kFrameOffline{229, 115, 115, 255};
inline constexpr RGBA kFrameUnknown{158, 158, 158, 255};
inline constexpr RGBA kCardFill{242, 243, 245, 255};

inline constexpr std::chrono::milliseconds kAliasSaveDelay{600};
inline constexpr std::chrono::milliseconds kPresencePeriod{6000};
inline constexpr std::chrono::milliseconds kPreviewSaveInterval{2000};

inline constexpr char kRecentTitle[] = "Недавние компьютеры";
inline constexpr char kRecentDoubleClickHint[] =
    "Дважды щёлкните по карточке, чтобы подключиться снова.";
inline constexpr char kRecentEmptyHint[] =
    "Пока пусто. Подключитесь к компьютеру справа — он появится здесь.";

class RecentMonitors : public RecentStripPart {
 public:
  struct Options {
    // Makes the cards' textures; null keeps the pictures without uploading them (no window).
    TextureFactory textures;
    // Runs the delayed name saves; null: base::TimerService::Shared().
    base::TimerService* timers = nullptr;
    std::chrono::milliseconds presence_period = kPresencePeriod;
  };

  // `jsonPath` is the recent-peers file, `previewDir` the previews folder; `onSelect` gets the
  // number of a double-clicked card on the UI thread. Posts the first refresh and starts the
  // presence task (the first poll one period after start).
  RecentMonitors(std::string jsonPath, std::string previewDir,
                 std::function<void(const std::string& peer_id)> onSelect, Options options);
  ~RecentMonitors() override;
  RecentMonitors(const RecentMonitors&) = delete;
  RecentMonitors& operator=(const RecentMonitors&) = delete;

  void Draw(float width) override;
  // The checker is read once at the start of each poll; until it is set, polls do nothing.
  void SetPresenceChecker(std::function<bool(const std::string& peer_id)> checker) override;
  // Records a successful outbound connection (with `code` when `remember`), then refreshes. A
  // storage error is logged as "recent save:" and nothing else happens.
  void AfterOutboundConnect(const std::string& peer_id, const std::string& code,
                            bool remember) override;
  // Offers a received picture for the peer's preview: the first at once, then at most one every
  // two seconds per peer, written on a background task and shown when written.
  void OnOutboundFrame(const std::string& peer_id, const std::string& jpeg) override;
  void Stop() override;

  // Posts a refresh of all slots from the recent-peers file. Any thread.
  void Refresh();
  // Posts a reload of `peer_id`'s preview into its slot. Any thread.
  void RefreshPreview(const std::string& peer_id);
  // The number shown in slot `i` as of the last refresh; empty when there is none. Any thread.
  std::string slotID(size_t i) const;

  // The entry of slot `i` changed to `text`: what typing into it does. UI thread.
  void EditAlias(size_t i, std::string text);

  // What a slot shows. UI thread.
  struct SlotView {
    bool visible = false;
    std::string alias, label, placeholder;
    RGBA border;
    screen::RGBAImage picture;
    ImVec2 card_min{0, 0}, card_max{0, 0};  // the card in the last frame, screen pixels
  };
  SlotView Slot(size_t i) const;
  // Whether the legend and the slots are shown (else the empty hint is). UI thread.
  bool StripShown() const { return strip_shown_; }

 private:
  struct SlotState {
    bool visible = false;
    TextEntry entry;
    uint64_t seen = 0;
    bool suppressAlias = false;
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
  class AliasSaves;

  void refreshNow();
  void refreshPreviewNow(const std::string& peer_id);
  void setEntryText(size_t i, std::string text);
  void onAliasChanged(size_t i);
  void onCardDoubleClicked(size_t i);
  void showPicture(size_t i, screen::RGBAImage img);
  screen::RGBAImage previewOrPlaceholder(const std::string& peer_id) const;
  void setBorder(size_t i, RGBA colour);
  void presenceLoopForever();
  void pollPresence();
  bool PostHere(std::function<void()> fn);

  void DrawLegend();
  void DrawStrip(float width);
  void DrawSlot(size_t i, float width);
  void DrawCard(size_t i);

  const std::string jsonPath;
  const std::string previewDir;
  const std::function<void(const std::string&)> onSelect;
  TextureFactory textures_;
  std::chrono::milliseconds presence_period_;

  std::mutex muSave;
  std::map<std::string, std::chrono::steady_clock::time_point> lastSave;

  std::mutex presenceFnMu_;
  std::function<bool(const std::string&)> presenceFn;

  mutable std::shared_mutex cachedMu;
  std::vector<std::string> cachedIDs;

  std::array<SlotState, kRecentSlots> slots_;
  screen::RGBAImage placeholder_;
  bool strip_shown_ = false;

  std::shared_ptr<AliasSaves> aliasSaves_;
  base::SerialExecutor previewTasks_;
  std::mutex presenceMu_;
  std::condition_variable presenceCv_;
  bool stopping_ = false;
  std::thread presence_;
  // Posted work holds it weakly: work that runs after the strip is gone does nothing.
  const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

std::unique_ptr<RecentMonitors> NewRecentMonitors(
    std::string jsonPath, std::string previewDir,
    std::function<void(const std::string& peer_id)> onSelect, RecentMonitors::Options options);

}  // namespace ui
