// The recent strip's model: what its slots show (numbers, names, preview pictures, presence
// colours), kept from the recent-peers file and the previews folder, and what the strip writes back
// (names, recorded connections, previews of a connection's pictures).
//
// Threads. The model's state lives on its worker, one base::SerialExecutor ("recent-strip"): list
// loads with their preview decoding, preview encoding and writing, and the delayed name saves run
// there one at a time, never on the UI thread. Presence queries run where `post_presence` puts
// them (the program's blocking-I/O queue), at most kPresenceQueriesInFlight at once; their answers
// come back to the worker. No thread is made per round or per query. What the view must show
// leaves through the sinks, called on the worker in the order the changes happened, with pictures
// already decoded; the owner hands them on to the UI thread.
//
// The public functions may be called from any thread. Stop (also run by the destructor) ends all of
// it; the presence checker and the I/O queue must stay usable until Stop has returned.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/serial_executor.h"
#include "base/timer.h"
#include "screen/image.h"
#include "ui/theme.h"

namespace ui {

inline constexpr size_t kRecentSlots = 10;

inline constexpr RGBA kFrameOnline{76, 175, 80, 255};
inline constexpr RGBA kFrameOffline{229, 115, 115, 255};
inline constexpr RGBA kFrameUnknown{158, 158, 158, 255};

inline constexpr std::chrono::milliseconds kAliasSaveDelay{600};
inline constexpr std::chrono::milliseconds kPresencePeriod{6000};
inline constexpr std::chrono::milliseconds kPreviewSaveInterval{2000};
// Presence queries of one round in flight at most: the queue they run on also serves the program's
// file work, and ten slots need no more than this within the 6-second period (each query has its
// own 5-second deadline).
inline constexpr size_t kPresenceQueriesInFlight = 4;

// What one slot shows, ready to draw.
struct RecentSlotContent {
  std::string peer_id;        // as the list stores it
  std::string alias;          // the stored name; empty when none
  std::string label;          // "ID " and the number in groups of three
  screen::RGBAImage picture;  // the decoded preview, or the placeholder monitor
};

// The frame colour a presence round found for a slot it asked about.
struct PresenceColour {
  size_t slot = 0;
  RGBA colour;
};

class RecentStripModel {
 public:
  // Runs a function on the program's blocking-I/O queue. It must run or destroy every function it
  // is given (a queue that shuts down destroys what it still holds).
  using Poster = std::function<void(std::function<void()>)>;
  using PresenceChecker = std::function<bool(const std::string& peer_id)>;

  // Where changes leave the model; each is called on the worker. Any may be empty.
  struct Sinks {
    // After every successful load of the list: the slots in order, at most kRecentSlots.
    std::function<void(std::vector<RecentSlotContent> slots)> list;
    // A new preview of `peer_id`, shown in slot `slot` as of the last load.
    std::function<void(size_t slot, std::string peer_id, screen::RGBAImage picture)> picture;
    // After a presence round: the colour of every slot it asked about.
    std::function<void(std::vector<PresenceColour> colours)> presence;
  };
  struct Options {
    // Runs the delayed name saves and the presence ticks; null: base::TimerService::Shared().
    base::TimerService* timers = nullptr;
    std::chrono::milliseconds presence_period = kPresencePeriod;
  };

  // `json_path` is the recent-peers file, `preview_dir` the previews folder. Starts the worker,
  // queues the first load and the first presence round, one period from now.
  RecentStripModel(std::string json_path, std::string preview_dir, Poster post_presence,
                   Sinks sinks, Options options);
  ~RecentStripModel();
  RecentStripModel(const RecentStripModel&) = delete;
  RecentStripModel& operator=(const RecentStripModel&) = delete;

  // Queues a load of the list. A list that cannot be read is logged as "LoadRecent:" and changes
  // nothing.
  void Refresh();
  // Read at the start of each presence round; until it is set, rounds ask nobody.
  void SetPresenceChecker(PresenceChecker checker);
  // Records a successful outbound connection (with `code` when `remember`) on the calling thread,
  // then queues a load. A storage error is logged as "recent save:" and nothing else happens.
  void AfterOutboundConnect(const std::string& peer_id, const std::string& code, bool remember);
  // Offers a received picture for the peer's preview: the first at once, then at most one every
  // kPreviewSaveInterval per peer; copies nothing when the picture is not taken. The preview is
  // made and written on the worker, then read back and handed to the picture sink.
  void OnOutboundFrame(const std::string& peer_id, const std::string& jpeg);
  // The name in slot `slot` (showing `peer_id`) changed to `text`: saved kAliasSaveDelay after the
  // slot's last change.
  void SaveAliasLater(size_t slot, std::string peer_id, std::string text);

  // Waits until the work queued on the worker so far (and what it queued meanwhile) has run, so its
  // changes have reached the sinks. Presence queries out on the I/O queue are not waited for. Not
  // from a sink.
  void Drain() { worker_.Drain(); }

  // Saves the names still waiting for their delay, lets queued work finish, waits for the presence
  // queries in flight (each ends within its own deadline) and ends the worker. Later calls start
  // nothing. Not from a sink.
  void Stop();

 private:
  class Gate;
  class InFlight;
  struct PendingAlias {
    base::TimerService::Id timer = 0;
    uint64_t generation = 0;
    std::string peer_id, text;
  };
  struct Round {
    std::deque<std::pair<size_t, std::string>> waiting;  // slot, peer number
    size_t asking = 0;
    std::vector<PresenceColour> colours;
  };

  // All of these run on the worker.
  void loadList();
  screen::RGBAImage previewOrPlaceholder(const std::string& peer_id) const;
  void savePreview(const std::string& peer_id, const std::string& jpeg);
  void scheduleAlias(size_t slot, std::string peer_id, std::string text);
  void saveAlias(size_t slot, uint64_t generation);
  void armPresenceTimer();
  void startRound();
  void askMore();
  void onPresenceAnswer(size_t slot, bool online);
  void finishRound();
  void flushOnStop();

  const std::string json_path_;
  const std::string preview_dir_;
  const Poster post_presence_;
  const Sinks sinks_;
  base::TimerService& timers_;
  const std::chrono::milliseconds presence_period_;
  const screen::RGBAImage placeholder_;

  std::atomic<bool> stopping_{false};
  std::mutex throttle_mu_;  // guards last_save_: OnOutboundFrame runs on the session's threads
  std::map<std::string, std::chrono::steady_clock::time_point> last_save_;

  // Worker state.
  std::vector<std::string> ids_;  // the list as last loaded
  PresenceChecker checker_;
  std::array<std::optional<PendingAlias>, kRecentSlots> aliases_;
  uint64_t alias_generation_ = 0;
  std::optional<base::TimerService::Id> presence_timer_;
  std::chrono::steady_clock::time_point next_tick_;
  std::optional<Round> round_;

  // How timer callbacks and presence queries reach the worker; closed by Stop.
  std::shared_ptr<Gate> gate_;
  std::shared_ptr<InFlight> in_flight_;
  bool stopped_ = false;  // Stop has finished; owner's thread
  base::SerialExecutor worker_{"recent-strip"};
};

}  // namespace ui
