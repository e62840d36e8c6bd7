/*
 * Runs the recent strip's model work on a private serial worker: loading the list, saving
 * previews, delayed alias saves and presence rounds, with results handed out through the sinks.
 * Calls from other threads reach the worker only through a shared Gate. Stop closes the Gate, so
 * timer callbacks and presence queries that arrive later drop their work. A presence round asks at
 * most kPresenceQueriesInFlight peers at a time on the posted queue, collects every answer, sends
 * one batch of colours and arms the next tick. Stop flushes pending aliases on the worker, drains
 * it, then waits for every outstanding presence query before stopping the worker.
 */
#include "ui/recent_strip_model.h"

#include <condition_variable>
#include <exception>

#include "base/files.h"
#include "base/log.h"
#include "peerid/peerid_format.h"
#include "storage/recent.h"
#include "ui/preview.h"

namespace ui {

// Hands work to the worker while the model runs. Shared with timer callbacks and presence queries,
// which may run after Stop (or after the model is gone): they then find it closed and drop what
// they carry.
class RecentStripModel::Gate {
 public:
  // The worker is not owned; it is the model's own worker_.
  explicit Gate(base::SerialExecutor* worker) : worker_(worker) {}

  // Returns false once closed. The lock is held across the worker's Post, so Close cannot slip in
  // between the check and the hand-off.
  bool Post(std::function<void()> fn) {
    std::lock_guard lock(mu_);
    if (worker_ == nullptr) return false;
    worker_->Post(std::move(fn));
    return true;
  }
  bool Open() const {
    std::lock_guard lock(mu_);
    return worker_ != nullptr;
  }
  void Close() {
    std::lock_guard lock(mu_);
    worker_ = nullptr;
  }

 private:
  mutable std::mutex mu_;
  base::SerialExecutor* worker_;
};

// Counts the presence queries handed to the I/O queue and not yet finished or destroyed, so Stop
// can wait until none of them will call the checker any more.
class RecentStripModel::InFlight {
 public:
  // One query; the count drops when the last copy of the function holding it goes.
  class Ticket {
   public:
    // Each query holds one shared Ticket. The count falls when the last copy of the posted
    // function is destroyed, whether that function ran, returned early or was discarded unrun.
    explicit Ticket(std::shared_ptr<InFlight> owner) : owner_(std::move(owner)) {
      std::lock_guard lock(owner_->mu_);
      ++owner_->count_;
    }
    ~Ticket() {
      std::lock_guard lock(owner_->mu_);
      if (--owner_->count_ == 0) owner_->idle_.notify_all();
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

   private:
    std::shared_ptr<InFlight> owner_;
  };

  void WaitIdle() {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int count_ = 0;
};

// With no timers given in the options, the shared timer service is used.
RecentStripModel::RecentStripModel(std::string json_path, std::string preview_dir,
                                   Poster post_presence, Sinks sinks, Options options)
    : json_path_(std::move(json_path)),
      preview_dir_(std::move(preview_dir)),
      post_presence_(std::move(post_presence)),
      sinks_(std::move(sinks)),
      timers_(options.timers != nullptr ? *options.timers : base::TimerService::Shared()),
      presence_period_(options.presence_period),
      placeholder_(PlaceholderMonitorImage()),
      in_flight_(std::make_shared<InFlight>()) {
  // The first load is queued before the tick setup, and the first presence tick falls one period
  // after the worker runs that setup.
  gate_ = std::make_shared<Gate>(&worker_);
  Refresh();
  gate_->Post([this] {
    next_tick_ = std::chrono::steady_clock::now() + presence_period_;
    armPresenceTimer();
  });
}

RecentStripModel::~RecentStripModel() {
  Stop();
}

// stopping_ first makes Refresh, OnOutboundFrame and SaveAliasLater ignore new calls. The flush is
// posted before Close, so it still gets queued; Drain then runs it with everything else. WaitIdle
// waits for queries on the outside queue, which find the gate closed and skip the checker. Only
// then is the worker stopped. stopped_ turns the destructor's second call into a no-op.
void RecentStripModel::Stop() {
  if (stopped_) return;
  stopping_ = true;
  gate_->Post([this] { flushOnStop(); });
  gate_->Close();
  worker_.Drain();
  in_flight_->WaitIdle();
  worker_.Stop();
  stopped_ = true;
}

void RecentStripModel::Refresh() {
  if (stopping_) return;
  gate_->Post([this] { loadList(); });
}

void RecentStripModel::SetPresenceChecker(PresenceChecker checker) {
  // The checker is stored on the worker, where startRound reads it; each query task receives its
  // own copy.
  gate_->Post([this, checker = std::move(checker)] { checker_ = checker; });
}

void RecentStripModel::AfterOutboundConnect(const std::string& peer_id, const std::string& code,
                                            bool remember) {
  // The storage write runs on the calling thread. On failure it logs and queues no reload.
  auto saved = remember ? storage::AddIDWithAccessCode(json_path_, peer_id, code)
                        : storage::AddID(json_path_, peer_id);
  if (!saved) {
    base::Log("recent save:", saved.error());
    return;
  }
  Refresh();
}

void RecentStripModel::OnOutboundFrame(const std::string& peer_id, const std::string& jpeg) {
  // A frame is dropped if it comes within kPreviewSaveInterval of the last accepted frame for that
  // peer. If the interval is 2 s, frames at 0 s, 1.5 s and 2.1 s give saves at 0 s and 2.1 s. The
  // time is recorded before the write, so a failed write still blocks that peer for the interval.
  if (peer_id.empty() || jpeg.size() <= 9 || stopping_) return;
  {
    std::lock_guard lock(throttle_mu_);
    auto now = std::chrono::steady_clock::now();
    auto it = last_save_.find(peer_id);
    if (it != last_save_.end() && now - it->second < kPreviewSaveInterval) return;
    last_save_[peer_id] = now;
  }
  gate_->Post([this, peer_id, jpeg] { savePreview(peer_id, jpeg); });
}

void RecentStripModel::SaveAliasLater(size_t slot, std::string peer_id, std::string text) {
  // aliases_ is indexed by slot, hence the bound. An empty id means the slot shows no peer.
  if (slot >= kRecentSlots || peer_id.empty() || stopping_) return;
  gate_->Post([this, slot, peer_id = std::move(peer_id), text = std::move(text)]() mutable {
    scheduleAlias(slot, std::move(peer_id), std::move(text));
  });
}

void RecentStripModel::loadList() {
  auto list = storage::LoadRecent(json_path_);
  if (!list) {
    base::Log("LoadRecent:", list.error());
    return;
  }
  // ids_ keeps the whole list for later preview and presence lookups; only the first kRecentSlots
  // entries become slots. names[id] yields an empty alias for an id with no item.
  ids_ = storage::IDs(&*list);
  std::map<std::string, std::string> names;
  for (const storage::RecentItem& item : list->Items) names.emplace(item.ID, item.Alias);
  std::vector<RecentSlotContent> slots;
  for (size_t i = 0; i < ids_.size() && i < kRecentSlots; ++i) {
    const std::string& id = ids_[i];
    slots.push_back({id, names[id], "ID " + peerid::FormatPeerIDDisplay(id), previewOrPlaceholder(id)});
  }
  if (sinks_.list) sinks_.list(std::move(slots));
}

screen::RGBAImage RecentStripModel::previewOrPlaceholder(const std::string& peer_id) const {
  std::string path = PreviewPath(preview_dir_, peer_id);
  // A missing preview is normal and returns the placeholder silently; only a damaged one is
  // logged.
  if (!base::Exists(path)) return placeholder_;
  auto img = LoadPreviewJPEG(path);
  if (!img) {
    base::Log("превью повреждено:", path, img.error());
    return placeholder_;
  }
  return std::move(*img);
}

void RecentStripModel::savePreview(const std::string& peer_id, const std::string& jpeg) {
  auto written = WritePreview(preview_dir_, peer_id, jpeg);
  if (!written) {
    base::Log("WritePreview:", written.error());
    return;
  }
  // Only a peer shown in the first kRecentSlots gets its new picture sent, by slot index, decoded
  // back from the file just written.
  for (size_t i = 0; i < ids_.size() && i < kRecentSlots; ++i) {
    if (ids_[i] != peer_id) continue;
    // What the file now holds, as a later start would show it.
    auto img = LoadPreviewJPEG(PreviewPath(preview_dir_, peer_id));
    if (img && sinks_.picture) sinks_.picture(i, peer_id, std::move(*img));
    return;
  }
}

void RecentStripModel::scheduleAlias(size_t slot, std::string peer_id, std::string text) {
  // Each slot keeps at most one pending save. A new edit cancels the old timer and takes a new
  // generation. A timer that fires despite the cancel still posts saveAlias, which the generation
  // check then ignores.
  std::optional<PendingAlias>& pending = aliases_[slot];
  if (pending) timers_.Cancel(pending->timer);
  uint64_t generation = ++alias_generation_;
  // The callback reaches the model only through the gate: it may fire while the model stops.
  auto timer = timers_.After(kAliasSaveDelay, [gate = gate_, this, slot, generation] {
    gate->Post([this, slot, generation] { saveAlias(slot, generation); });
  });
  pending = PendingAlias{timer, generation, std::move(peer_id), std::move(text)};
}

void RecentStripModel::saveAlias(size_t slot, uint64_t generation) {
  std::optional<PendingAlias>& pending = aliases_[slot];
  if (!pending || pending->generation != generation) return;  // replaced by a later change
  // The entry is cleared before writing, so flushOnStop cannot write the same text again.
  PendingAlias p = std::move(*pending);
  pending.reset();
  auto saved = storage::SetAlias(json_path_, p.peer_id, p.text);
  if (!saved) base::Log("SetAlias:", saved.error());
}

void RecentStripModel::armPresenceTimer() {
  // next_tick_ is absolute, so time spent in a round comes off the wait.
  auto delay = next_tick_ - std::chrono::steady_clock::now();
  presence_timer_ = timers_.After(delay, [gate = gate_, this] {
    gate->Post([this] {
      presence_timer_.reset();
      startRound();
    });
  });
}

void RecentStripModel::startRound() {
  // With no checker or poster the round is skipped, but the timer is still re-armed, so a checker
  // set later is used from the next tick.
  if (!checker_ || !post_presence_) {
    finishRound();
    return;
  }
  round_ = Round{};  // not emplace(): clang checks its constraint before Round is complete
  for (size_t i = 0; i < ids_.size() && i < kRecentSlots; ++i) {
    if (!ids_[i].empty()) round_->waiting.emplace_back(i, ids_[i]);
  }
  if (round_->waiting.empty()) {
    finishRound();
    return;
  }
  askMore();
}

void RecentStripModel::askMore() {
  // Keeps at most kPresenceQueriesInFlight queries outstanding; each answer calls askMore again to
  // refill.
  while (round_->asking < kPresenceQueriesInFlight && !round_->waiting.empty()) {
    size_t slot = round_->waiting.front().first;
    std::string peer_id = std::move(round_->waiting.front().second);
    round_->waiting.pop_front();
    ++round_->asking;
    auto ticket = std::make_shared<InFlight::Ticket>(in_flight_);
    // The task carries its own copy of the checker, so replacing checker_ mid-round does not
    // affect queries already posted. this is touched only inside work posted through the gate,
    // which runs only while the gate is open.
    post_presence_([gate = gate_, ticket, checker = checker_, this, slot, peer_id] {
      if (!gate->Open()) return;  // stopping: ask nobody any more
      bool online = false;
      try {
        online = checker(peer_id);
      } catch (const std::exception& e) {
        base::Log("presence:", e.what());
      }
      gate->Post([this, slot, online] { onPresenceAnswer(slot, online); });
    });
  }
}

void RecentStripModel::onPresenceAnswer(size_t slot, bool online) {
  // An answer posted after flushOnStop cleared the round, but before Close, arrives here with no
  // round and is dropped.
  if (!round_) return;
  round_->colours.push_back({slot, online ? kFrameOnline : kFrameOffline});
  --round_->asking;
  askMore();
  // askMore has already refilled, so asking reaching zero means waiting is empty too and the round
  // is complete.
  if (round_->asking > 0) return;
  std::vector<PresenceColour> colours = std::move(round_->colours);
  round_.reset();
  if (sinks_.presence) sinks_.presence(std::move(colours));
  finishRound();
}

void RecentStripModel::finishRound() {
  // Ticks missed during a long round are dropped, so rounds never overlap or bunch up.
  auto now = std::chrono::steady_clock::now();
  while (next_tick_ <= now) next_tick_ += presence_period_;
  armPresenceTimer();
}

void RecentStripModel::flushOnStop() {
  // Cancels the tick, drops any running round so late answers are ignored, and writes every
  // pending alias now instead of after its delay.
  if (presence_timer_) timers_.Cancel(*presence_timer_);
  presence_timer_.reset();
  round_.reset();
  for (std::optional<PendingAlias>& pending : aliases_) {
    if (!pending) continue;
    timers_.Cancel(pending->timer);
    PendingAlias p = std::move(*pending);
    pending.reset();
    auto saved = storage::SetAlias(json_path_, p.peer_id, p.text);
    if (!saved) base::Log("SetAlias:", saved.error());
  }
}

}  // namespace ui
