/*
 * Drives the strip of recent computers. On the UI thread, refreshNow loads the recent list and
 * fills each slot with its alias, its label and a picture (the stored preview or the placeholder).
 * Drawing uploads pending pictures to textures. Received frames are throttled per peer and turned
 * into preview files on a task queue, which then posts a reload of that slot. A background thread
 * polls presence and posts border colours. Alias edits reach storage with a delay through
 * AliasSaves. Stop ends these in order and also runs from the destructor.
 */
#include "ui/recent_monitors.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>

#include "base/files.h"
#include "base/log.h"
#include "storage/recent.h"
#include "ui/fixed_width_layout.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/layout_panels.h"
#include "peerid/peerid_format.h"
#include "ui/preview.h"
#include "ui/ui_thread.h"

namespace ui {
namespace {

constexpr float kInfoIconSize = 18;
constexpr float kDesktopIconSize = 22;
constexpr float kLegendDot = 10;

// A failed save is only logged. This runs both on a timer callback and from Flush.
void SaveAlias(const std::string& json_path, const std::string& peer_id, const std::string& text) {
  auto saved = storage::SetAlias(json_path, peer_id, text);
  if (!saved) base::Log("SetAlias:", saved.error());
}

// Where a picture of pic_w × pic_h lands when fitted, centred, into `area` at `min`.
std::pair<ImVec2, ImVec2> FitRect(int pic_w, int pic_h, ImVec2 min, ImVec2 area) {
  // The smaller ratio keeps the whole picture inside the area. For example, 320 × 180 into 200 ×
  // 150 scales by 0.625 to 200 × 112.5, leaving 18.75 above and below.
  float scale = std::min(area.x / float(pic_w), area.y / float(pic_h));
  ImVec2 size(float(pic_w) * scale, float(pic_h) * scale);
  ImVec2 at(min.x + (area.x - size.x) / 2, min.y + (area.y - size.y) / 2);
  return {at, ImVec2(at.x + size.x, at.y + size.y)};
}

}  // namespace

// The delayed name saves: one pending save per slot, replaced by every change. Shared with the
// timer callbacks, so a callback that fires while the strip goes away still finds it.
class RecentMonitors::AliasSaves : public std::enable_shared_from_this<AliasSaves> {
 public:
  AliasSaves(std::string json_path, base::TimerService& timers)
      : json_path_(std::move(json_path)), timers_(timers) {}

  // Saves `text` as the alias of `peer_id` kAliasSaveDelay from now, unless slot `slot` changes
  // again before.
  void Schedule(size_t slot, std::string peer_id, std::string text) {
    std::lock_guard lock(aliasMu);
    // After Flush nothing more is scheduled.
    if (stopped_) return;
    // If the cancel loses the race with a firing timer, Fire still drops that callback, because
    // its generation no longer matches.
    if (aliasTimer[slot]) timers_.Cancel(aliasTimer[slot]->timer);
    // The counter is shared by all slots, so each schedule gets a generation no other schedule
    // has.
    uint64_t generation = ++generation_;
    // The callback holds only a weak pointer, so it does not keep the object alive and does
    // nothing once it is gone.
    std::weak_ptr<AliasSaves> self = weak_from_this();
    base::TimerService::Id timer = timers_.After(kAliasSaveDelay, [self, slot, generation] {
      if (auto saves = self.lock()) saves->Fire(slot, generation);
    });
    aliasTimer[slot] = Pending{timer, generation, std::move(peer_id), std::move(text)};
  }

  // Saves at once what is still pending and waits for saves under way; nothing is scheduled
  // afterwards.
  void Flush() {
    std::vector<Pending> now;
    {
      // Setting stopped_ under the same lock as Schedule means no timer can be added once the
      // pending saves have been taken.
      std::unique_lock lock(aliasMu);
      stopped_ = true;
      for (auto& pending : aliasTimer) {
        if (!pending) continue;
        timers_.Cancel(pending->timer);
        now.push_back(std::move(*pending));
        pending.reset();
      }
      // The wait releases the lock, so a Fire already past its check can finish and decrement
      // running_. The pending saves then run outside the lock.
      idle_.wait(lock, [this] { return running_ == 0; });
    }
    for (const Pending& p : now) SaveAlias(json_path_, p.peer_id, p.text);
  }

 private:
  struct Pending {
    base::TimerService::Id timer = 0;
    uint64_t generation = 0;
    std::string peer_id, text;
  };

  // A missing entry or a different generation means the slot was rescheduled or flushed since this
  // timer was set. running_ lets Flush wait for this save, and the save itself runs unlocked so
  // Schedule is not blocked by file writes.
  void Fire(size_t slot, uint64_t generation) {
    Pending p;
    {
      std::lock_guard lock(aliasMu);
      if (!aliasTimer[slot] || aliasTimer[slot]->generation != generation) return;
      p = std::move(*aliasTimer[slot]);
      aliasTimer[slot].reset();
      ++running_;
    }
    SaveAlias(json_path_, p.peer_id, p.text);
    std::lock_guard lock(aliasMu);
    --running_;
    idle_.notify_all();
  }

  const std::string json_path_;
  base::TimerService& timers_;
  std::mutex aliasMu;
  std::condition_variable idle_;
  // Indexed by slot, so callers must pass a slot below kRecentSlots. An entry is empty when
  // nothing is pending.
  std::array<std::optional<Pending>, kRecentSlots> aliasTimer;
  uint64_t generation_ = 0;
  int running_ = 0;
  bool stopped_ = false;
};

RecentMonitors::RecentMonitors(std::string json_path, std::string preview_dir,
                               std::function<void(const std::string&)> on_select, Options options)
    : jsonPath(std::move(json_path)),
      previewDir(std::move(preview_dir)),
      onSelect(std::move(on_select)),
      textures_(std::move(options.textures)),
      presence_period_(options.presence_period),
      placeholder_(PlaceholderMonitorImage()) {
  // make_shared is needed because Schedule relies on weak_from_this, which is empty for an object
  // not owned by a shared_ptr.
  aliasSaves_ = std::make_shared<AliasSaves>(
      jsonPath, options.timers != nullptr ? *options.timers : base::TimerService::Shared());
  for (size_t i = 0; i < kRecentSlots; ++i) {
    SlotState& s = slots_[i];
    // The slot's number is one-based, so slot 0 shows 1.
    s.placeholder = fmt::format("Как назвать контакт {}…", i + 1);
    s.picture = placeholder_;
    s.card = NewDoubleClickLayer([this, i] { DrawCard(i); }, [this, i] { onCardDoubleClicked(i); });
  }
  // Refresh only posts refreshNow, so the slots are filled later on the UI thread. The presence
  // thread starts after every field it reads is set.
  Refresh();
  presence_ = std::thread([this] { presenceLoopForever(); });
}

RecentMonitors::~RecentMonitors() {
  Stop();
}

std::unique_ptr<RecentMonitors> NewRecentMonitors(
    std::string jsonPath, std::string previewDir,
    std::function<void(const std::string& peer_id)> onSelect, RecentMonitors::Options options) {
  return std::make_unique<RecentMonitors>(std::move(jsonPath), std::move(previewDir),
                                          std::move(onSelect), std::move(options));
}

// stopping_ is set under presenceMu_ so the loop's wait predicate sees it. The presence thread is
// joined first, then the preview queue is stopped, then pending aliases are flushed.
void RecentMonitors::Stop() {
  {
    std::lock_guard lock(presenceMu_);
    stopping_ = true;
  }
  presenceCv_.notify_all();
  if (presence_.joinable()) presence_.join();
  previewTasks_.Stop();
  aliasSaves_->Flush();
}

bool RecentMonitors::PostHere(std::function<void()> fn) {
  // The task runs fn only if alive_'s object still exists when the task runs.
  std::weak_ptr<int> alive = alive_;
  return Post([alive, fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
}

void RecentMonitors::SetPresenceChecker(std::function<bool(const std::string&)> checker) {
  std::lock_guard lock(presenceFnMu_);
  // Guarded because pollPresence copies it from the presence thread.
  presenceFn = std::move(checker);
}

void RecentMonitors::Refresh() {
  PostHere([this] { refreshNow(); });
}

void RecentMonitors::RefreshPreview(const std::string& peer_id) {
  PostHere([this, peer_id] { refreshPreviewNow(peer_id); });
}

std::string RecentMonitors::slotID(size_t i) const {
  // Shared lock, because the presence thread and the UI thread both read this. Slots past the list
  // give an empty id.
  std::shared_lock lock(cachedMu);
  return i < cachedIDs.size() ? cachedIDs[i] : std::string();
}

void RecentMonitors::AfterOutboundConnect(const std::string& peer_id, const std::string& code,
                                          bool remember) {
  // The remember flag chooses whether the access code is stored with the id. On failure the strip
  // is left unrefreshed.
  auto saved = remember ? storage::AddIDWithAccessCode(jsonPath, peer_id, code)
                        : storage::AddID(jsonPath, peer_id);
  if (!saved) {
    base::Log("recent save:", saved.error());
    return;
  }
  Refresh();
}

void RecentMonitors::OnOutboundFrame(const std::string& peer_id, const std::string& jpeg) {
  // Frames of nine bytes or fewer are dropped.
  if (peer_id.empty() || jpeg.size() <= 9) return;
  {
    std::lock_guard lock(muSave);
    auto now = std::chrono::steady_clock::now();
    auto it = lastSave.find(peer_id);
    if (it != lastSave.end() && now - it->second < kPreviewSaveInterval) return;
    // The time is recorded before the write is attempted, so a failed write still holds back the
    // next frame of that peer for kPreviewSaveInterval.
    lastSave[peer_id] = now;
  }
  // Decoding, scaling and writing stay off the task that receives frames.
  previewTasks_.Post([this, peer_id, jpeg] {
    auto written = WritePreview(previewDir, peer_id, jpeg);
    if (!written) {
      base::Log("WritePreview:", written.error());
      return;
    }
    // The reload is posted to the UI thread, where the slot's picture may be replaced.
    RefreshPreview(peer_id);
  });
}

void RecentMonitors::refreshNow() {
  AssertUiThread();
  auto list = storage::LoadRecent(jsonPath);
  // A list that fails to load leaves every slot as it was.
  if (!list) {
    base::Log("LoadRecent:", list.error());
    return;
  }
  std::vector<std::string> ids = storage::IDs(&*list);
  std::map<std::string, std::string> names;
  for (const storage::RecentItem& item : list->Items) names.emplace(item.ID, item.Alias);
  {
    std::unique_lock lock(cachedMu);
    // Written under the unique lock while slotID readers may run on the presence thread.
    cachedIDs = ids;
  }
  strip_shown_ = !ids.empty();
  for (size_t i = 0; i < kRecentSlots; ++i) {
    SlotState& s = slots_[i];
    s.visible = i < ids.size();
    if (!s.visible) continue;
    // suppressAlias keeps loaded names from being scheduled for saving again. A peer without a
    // recorded alias gets an empty name through names[].
    s.suppressAlias = true;
    setEntryText(i, names[ids[i]]);
    s.suppressAlias = false;
    s.label = "ID " + peerid::FormatPeerIDDisplay(ids[i]);
    // This rereads the preview from disk, so refreshNow replaces every visible picture.
    showPicture(i, previewOrPlaceholder(ids[i]));
  }
}

screen::RGBAImage RecentMonitors::previewOrPlaceholder(const std::string& peer_id) const {
  std::string path = PreviewPath(previewDir, peer_id);
  // A missing file falls back silently; an unreadable one is logged and falls back too.
  if (!base::Exists(path)) return placeholder_;
  auto img = LoadPreviewJPEG(path);
  if (!img) {
    base::Log("превью повреждено:", path, img.error());
    return placeholder_;
  }
  return *img;
}

void RecentMonitors::refreshPreviewNow(const std::string& peer_id) {
  AssertUiThread();
  auto list = storage::LoadRecent(jsonPath);
  if (!list) return;
  std::vector<std::string> ids = storage::IDs(&*list);
  // Only peers within the first kRecentSlots have a slot. If the load fails, the slot keeps its
  // current picture.
  for (size_t i = 0; i < std::min(ids.size(), kRecentSlots); ++i) {
    if (ids[i] != peer_id) continue;
    auto img = LoadPreviewJPEG(PreviewPath(previewDir, peer_id));
    if (img) showPicture(i, std::move(*img));
    return;
  }
}

void RecentMonitors::showPicture(size_t i, screen::RGBAImage img) {
  slots_[i].picture = std::move(img);
  // The GL upload waits for DrawCard, which runs while drawing with the context current.
  slots_[i].upload = true;
}

void RecentMonitors::setEntryText(size_t i, std::string text) {
  TextEntry& e = slots_[i].entry;
  e.text = std::move(text);
  // Bumping the revision marks this as the strip's own write. DrawSlot then ignores a field report
  // that also moves s.seen.
  ++e.revision;
  onAliasChanged(i);
}

void RecentMonitors::EditAlias(size_t i, std::string text) {
  AssertUiThread();
  if (i >= kRecentSlots) return;
  // The revision is not bumped here, so the change is treated as the user's and saved.
  slots_[i].entry.text = std::move(text);
  onAliasChanged(i);
}

void RecentMonitors::onAliasChanged(size_t i) {
  if (slots_[i].suppressAlias) return;
  std::string peer_id = slotID(i);
  // A slot past the list has no peer and nothing to save.
  if (peer_id.empty()) return;
  aliasSaves_->Schedule(i, std::move(peer_id), slots_[i].entry.text);
}

void RecentMonitors::onCardDoubleClicked(size_t i) {
  std::string peer_id = slotID(i);
  if (peer_id.empty() || !onSelect) return;
  onSelect(peer_id);
}

void RecentMonitors::setBorder(size_t i, RGBA colour) {
  if (i >= kRecentSlots) return;
  if (slots_[i].border != colour) slots_[i].border = colour;
}

void RecentMonitors::presenceLoopForever() {
  auto next = std::chrono::steady_clock::now() + presence_period_;
  std::unique_lock lock(presenceMu_);
  for (;;) {
    // wait_until returns true only when stopping_ is set; a timeout returns false and leads to a
    // poll. The lock is released during the poll so Stop can proceed.
    if (presenceCv_.wait_until(lock, next, [this] { return stopping_; })) return;
    lock.unlock();
    pollPresence();
    lock.lock();
    // Ticks missed during a long poll are dropped, so polls never overlap or bunch up.
    auto now = std::chrono::steady_clock::now();
    while (next <= now) next += presence_period_;
  }
}

// With a period of 5 s, if a poll due at t0+5 ends at t0+17, next moves on through t0+10 and t0+15
// to t0+20.
void RecentMonitors::pollPresence() {
  std::function<bool(const std::string&)> fn;
  {
    std::lock_guard lock(presenceFnMu_);
    fn = presenceFn;
  }
  // The checker is copied under its lock and called without it, one thread per slot that has a
  // peer.
  if (!fn) return;
  struct upd {
    size_t slot;
    RGBA colour;
  };
  std::mutex updMu;
  std::vector<upd> updates;
  auto query = [&](size_t i, const std::string& peer_id) {
    bool online = false;
    // A query that throws a std::exception is logged and counts as offline.
    try {
      online = fn(peer_id);
    } catch (const std::exception& e) {
      base::Log("presence:", e.what());
    }
    std::lock_guard lock(updMu);
    updates.push_back({i, online ? kFrameOnline : kFrameOffline});
  };
  std::vector<std::thread> tasks;
  for (size_t i = 0; i < kRecentSlots; ++i) {
    std::string peer_id = slotID(i);
    if (peer_id.empty()) continue;
    try {
      tasks.emplace_back(query, i, peer_id);
    } catch (const std::system_error&) {
      query(i, peer_id);  // no thread to spare: ask on this one
    }
  }
  // All threads are joined before return, so the lambda's references to updates and updMu stay
  // valid.
  for (std::thread& t : tasks) t.join();
  if (updates.empty()) return;
  // Borders are set on the UI thread, which owns the slots.
  PostHere([this, updates = std::move(updates)] {
    for (const upd& u : updates) setBorder(u.slot, u.colour);
  });
}

RecentMonitors::SlotView RecentMonitors::Slot(size_t i) const {
  // at() throws on a slot out of range.
  const SlotState& s = slots_.at(i);
  return SlotView{s.visible, s.entry.text, s.label,    s.placeholder,
                  s.border,  s.picture,    s.card_min, s.card_max};
}

void RecentMonitors::Draw(float width) {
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

void RecentMonitors::DrawLegend() {
  // Each item is centred within the row's height. For example, a row of 18 and text of 13 start
  // the text 2.5 lower.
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
  // Moves the cursor below the whole row plus item spacing, since the items themselves were placed
  // by hand.
  ImGui::SetCursorPosY(top + row + ImGui::GetStyle().ItemSpacing.y);
}

void RecentMonitors::DrawStrip(float width) {
  size_t visible = 0;
  for (const SlotState& s : slots_) visible += s.visible ? 1 : 0;
  if (visible == 0) return;
  // Visible slots are the first ones in order, because refreshNow marks slot i visible when i <
  // ids.size().
  size_t columns = std::min(visible, kSlotsPerRow);
  float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Slots are 220 units wide; a window too narrow for five of them narrows them, but never below
  // a card around the smallest picture.
  float fitting = (width - float(columns - 1) * spacing) / float(columns);
  float smallest = px(kCardPictureWidth) + 2 * themePadding();
  float slot_w = std::max(smallest, std::min(px(kSlotWidth), fitting));
  float block = float(columns) * slot_w + float(columns - 1) * spacing;
  // The block is centred; a block wider than the window starts at the cursor.
  float left = ImGui::GetCursorPosX() + std::max(0.f, (width - block) / 2);
  for (size_t row = 0; row * kSlotsPerRow < kRecentSlots; ++row) {
    bool first = true;
    for (size_t i = row * kSlotsPerRow; i < (row + 1) * kSlotsPerRow; ++i) {
      if (!slots_[i].visible) continue;
      // The first visible slot of each row starts at the block's left; the others follow on the
      // same line.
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

void RecentMonitors::DrawSlot(size_t i, float width) {
  SlotState& s = slots_[i];
  // The per-slot ID keeps the "##alias" fields of different slots apart.
  ImGui::PushID(int(i));
  fixedWidthLayout{width}.Draw([&](float w) {
    float icon = px(kDesktopIconSize);
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    float top = ImGui::GetCursorPosY();
    DesktopIcon(icon);
    ImGui::SameLine(0, spacing);
    // The field is centred against the icon's height.
    ImGui::SetCursorPosY(top + std::max(0.f, (icon - ImGui::GetFrameHeight()) / 2));
    ImGui::SetNextItemWidth(std::max(1.f, w - icon - spacing));
    uint64_t seen_before = s.seen;
    // A change that only takes over the strip's own write is not the user's: not saved.
    if (TextEntryField("##alias", s.placeholder.c_str(), s.entry, s.seen) &&
        s.seen == seen_before) {
      onAliasChanged(i);
    }
    ImGui::SetCursorPosY(
        std::max(ImGui::GetCursorPosY(), top + icon + ImGui::GetStyle().ItemSpacing.y));
    // Set before drawing the card, because DrawCard sizes the picture area from it.
    s.card_width = w;
    s.card->Draw();
    // The card's rectangle is recorded from the last item, which is the Dummy that DrawCard ends
    // with.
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

void RecentMonitors::DrawCard(size_t i) {
  SlotState& s = slots_[i];
  if (s.upload && textures_) {
    // The texture is made on first upload. Without a factory the flag is still cleared, so the
    // picture is not uploaded later unless showPicture runs again.
    if (!s.texture) s.texture = textures_();
    s.texture->Upload(s.picture);
  }
  s.upload = false;
  float pad = themePadding();
  // The picture area is never narrower than kCardPictureWidth, even on a narrower card.
  ImVec2 area(std::max(s.card_width - 2 * pad, px(kCardPictureWidth)), px(kCardPictureHeight));
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImVec2 end(p.x + area.x + 2 * pad, p.y + area.y + 2 * pad);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, end, kCardFill.ToU32());
  // The frame lies inside the card: a stroke is drawn centred on its path.
  float stroke = px(kCardStroke);
  dl->AddRect(ImVec2(p.x + stroke / 2, p.y + stroke / 2),
              ImVec2(end.x - stroke / 2, end.y - stroke / 2), s.border.ToU32(), 0, 0, stroke);
  // The picture keeps its aspect ratio inside the padded area.
  if (s.texture && s.texture->Id() != nullptr && !s.picture.Empty()) {
    auto [min, max] =
        FitRect(s.picture.Width(), s.picture.Height(), ImVec2(p.x + pad, p.y + pad), area);
    dl->AddImage(s.texture->Id(), min, max);
  }
  // Reserves the card's full size so layout and the item rectangle cover it.
  ImGui::Dummy(ImVec2(end.x - p.x, end.y - p.y));
}

}  // namespace ui
