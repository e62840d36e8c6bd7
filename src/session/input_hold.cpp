/*
 * One mutex guards the whole state. Begin arms it for one remote; Hold appends or merges events
 * while it is armed; TakeOrEnd drains the list and disarms only when it finds the list empty.
 */
#include "session/input_hold.h"

#include <utility>

#include "base/log.h"
#include "inputproto/event.h"

namespace session {

bool inputHold::Begin(const std::string& remote) {
  std::lock_guard lock(mu_);
  if (active_) return false;
  active_ = true;
  remote_ = remote;
  held_.clear();
  lastIsMove_ = false;
  // Reset per file, so the drop message can be logged once for each file.
  dropLogged_ = false;
  return true;
}

bool inputHold::Hold(const std::string& remote, const std::string& event) {
  // Decoded outside the lock; an event that fails to decode is treated as not a move.
  auto decoded = inputproto::Decode(event);
  bool move = decoded && decoded->T == "mm";
  std::lock_guard lock(mu_);
  if (!active_ || remote != remote_) return false;
  // A move right after a move replaces it: mm, mm, md keeps only the second mm, then md.
  if (move && lastIsMove_) {
    held_.back() = event;
    return true;
  }
  if (held_.size() >= kMaxHeld) {
    if (!std::exchange(dropLogged_, true)) {
      base::Logf("send input: {} событий ждут конца передачи файла — следующие отброшены",
                 kMaxHeld);
    }
    return true;
  }
  held_.push_back(event);
  lastIsMove_ = move;
  return true;
}

std::vector<std::string> inputHold::TakeOrEnd() {
  std::lock_guard lock(mu_);
  if (held_.empty()) {
    active_ = false;
    remote_.clear();
    return {};
  }
  // The sent events are gone, so the next move starts a new entry instead of replacing one already
  // sent.
  lastIsMove_ = false;
  return std::exchange(held_, {});
}

bool inputHold::Active() const {
  std::lock_guard lock(mu_);
  return active_;
}

}  // namespace session
