// Extension ports of one feature for two copies in one test process, in the place of the
// extension channel of the connection: each side's factory makes that side's port from its
// "control" channel, and the two ports made first are joined. A side whose factory is never
// called (its setting is off) or that is made silent (a peer that never says hello) leaves the
// other side without a features report, as the real channel does for a copy of the original
// program.
//
// Each port is a RelayedExtensionPort whose messages the pair carries to the other side's: they go
// through their JSON text (as on the wire) and arrive on the receiving port's delivery thread, one
// at a time in the order sent; a port keeps what arrives before Listen.
// Everything sent either way is recorded for the test. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/extension_port.h"
#include "relayed_extension_port.h"

namespace testsupport {

class ExtensionPortPair {
 public:
  enum class Side { Host, Viewer };

  ExtensionPortPair();
  ~ExtensionPortPair();
  ExtensionPortPair(const ExtensionPortPair&) = delete;
  ExtensionPortPair& operator=(const ExtensionPortPair&) = delete;

  // The factory of one side. A silent side makes no port (returns null): the other side hears
  // no hello.
  p2p::ExtensionPortFactory Factory(Side side);
  void MakeSilent(Side side);
  // Messages of this "ext" type sent by `side` are dropped instead of delivered (still recorded).
  void Drop(Side side, std::string ext);

  // "host→viewer <json>" / "viewer→host <json>" for every message sent, in order.
  std::vector<std::string> Sent() const;
  bool WaitSent(const std::string& needle, std::chrono::milliseconds timeout) const;
  // How many ports each side's factory made.
  int Made(Side side) const;

 private:
  void Joined();
  void Deliver(Side from, const std::string& text);

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  bool silent_[2] = {false, false};
  std::vector<std::string> dropped_[2];
  int made_[2] = {0, 0};
  std::shared_ptr<RelayedExtensionPort> ports_[2];
  std::vector<std::string> sent_;
};

}  // namespace testsupport
