// The registrations of the other nodes, as the hub sees them in shared mode. The Redis directory
// (redis_directory.h) implements it; without --redis the hub has none and works alone.
//
// Every operation may be called from any thread and never blocks; the callbacks run on the
// directory's own strand, so they must not block either (the hub only queues work for
// connections from them).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "registration_rules.h"

namespace signal_server {

class Directory {
 public:
  virtual ~Directory() = default;

  // Whether the shared state can be reached now. While it cannot, the hub decides alone, from
  // what this node knows.
  virtual bool Up() const = 0;

  struct Claim {
    std::string number;
    uint64_t generation = 0;   // this node's generation of the new registration
    std::string proof_digest;  // empty without proof
    bool live_here = false;    // a live local connection holds the number
    bool allow_takeover = false;
  };
  // Decides a registration against the shared state and, when accepted, records it there (and
  // asks the node that held the number, if another, to close that connection). Nothing when the
  // shared state could not be asked: the hub then decides alone.
  virtual void Register(Claim claim, std::function<void(std::optional<Verdict>)> done) = 0;
  // The connection of `generation` has ended: its registration goes, if it is still its own.
  virtual void Release(const std::string& number, uint64_t generation) = 0;
  // Hands `text` to the node that holds `target`. `done(false)`: no node holds it.
  virtual void Route(const std::string& target, std::string text,
                     std::function<void(bool)> done) = 0;
  // Whether some node holds `number`; nothing when the shared state could not be asked.
  virtual void Online(const std::string& number, std::function<void(std::optional<bool>)> done) = 0;
};

}  // namespace signal_server
