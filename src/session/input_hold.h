// The viewer's input while a file goes out: none of it may come between the file's chunks (a host
// of the older rule would drop the file), so it is held and sent right after the last chunk, in
// order. Consecutive pointer moves are kept as the last one only. One file at a time: Begin
// refuses a second while one is under way.
//
// Threads: Hold on the UI thread (the remote view's input), Begin and TakeOrEnd on the task that
// sends the file. Thread-safe.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace session {

class inputHold {
 public:
  // Held events beyond this many are dropped (logged once per file): with pointer moves merged,
  // only a person typing for minutes during one file would reach it.
  static constexpr size_t kMaxHeld = 4096;

  // Starts holding the input for `remote`; false when a file is under way already.
  bool Begin(const std::string& remote);
  // Keeps `event` (the JSON text of one input event) when a file goes to `remote`; false when
  // nothing is held and the caller sends it itself.
  bool Hold(const std::string& remote, const std::string& event);
  // The events held so far, taken out; when there are none, holding ends (in the same step, so no
  // event can overtake those still to be sent). The file's task calls it until it is empty.
  std::vector<std::string> TakeOrEnd();
  bool Active() const;

 private:
  mutable std::mutex mu_;
  bool active_ = false;
  std::string remote_;
  std::vector<std::string> held_;
  bool lastIsMove_ = false;
  bool dropLogged_ = false;
};

}  // namespace session
