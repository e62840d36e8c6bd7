/*
 * Joins the first port made by each side's factory, counts every factory call, and relays each
 * message from one port to the other through mutex-guarded shared state. The factory call that
 * fills the second slot runs Joined, which sends both hellos. Deliver records each message, then
 * hands it to the other side's port unless that side has no port or the message's ext is on the
 * sender's drop list. Waiters on changed_ are woken after each new port and each message.
 */
#include "extension_port_pair.h"

#include <algorithm>

namespace testsupport {

namespace {
int Index(ExtensionPortPair::Side s) {
  return s == ExtensionPortPair::Side::Host ? 0 : 1;
}
}  // namespace

ExtensionPortPair::ExtensionPortPair() = default;

// The ports' threads end before the pair: a port a copy still holds outlives nothing it reports
// to (its handlers belong to the copy, which the test stops first).
ExtensionPortPair::~ExtensionPortPair() = default;

p2p::ExtensionPortFactory ExtensionPortPair::Factory(Side side) {
  return [this,
          side](const std::shared_ptr<p2p::ExtensionChannel>&) -> std::shared_ptr<p2p::ExtensionPort> {
    std::shared_ptr<RelayedExtensionPort> port;
    bool joined = false;
    {
      std::lock_guard lock(mu_);
      ++made_[Index(side)];
      // The count rises even when no port is made; a side keeps only its first port, so its later
      // calls return null.
      if (silent_[Index(side)] || ports_[Index(side)]) return nullptr;
      port = std::make_shared<RelayedExtensionPort>(
          [this, side](const std::string& json) { Deliver(side, json); });
      ports_[Index(side)] = port;
      // Each slot is set once under the lock, so only the call that fills the second one sees both
      // and runs Joined, once per pair.
      joined = ports_[0] && ports_[1];
    }
    changed_.notify_all();
    if (joined) Joined();
    return port;
  };
}

void ExtensionPortPair::MakeSilent(Side side) {
  std::lock_guard lock(mu_);
  silent_[Index(side)] = true;
}

void ExtensionPortPair::Drop(Side side, std::string ext) {
  std::lock_guard lock(mu_);
  dropped_[Index(side)].push_back(std::move(ext));
}

// Both hellos are in: each side hears that both named the feature.
void ExtensionPortPair::Joined() {
  std::shared_ptr<RelayedExtensionPort> host, viewer;
  {
    std::lock_guard lock(mu_);
    host = ports_[0];
    viewer = ports_[1];
  }
  for (auto& p : {host, viewer}) p->Hello();
}

void ExtensionPortPair::Deliver(Side from, const std::string& text) {
  // Parsed before taking the lock; text that is not a JSON object with a string ext is never
  // dropped.
  auto parsed = base::json::Unmarshal(text);
  std::shared_ptr<RelayedExtensionPort> to;
  bool drop = false;
  {
    std::lock_guard lock(mu_);
    sent_.push_back((from == Side::Host ? "host→viewer " : "viewer→host ") + text);
    to = ports_[1 - Index(from)];
    const base::json::Value* ext =
        parsed && parsed->is_object() && parsed->contains("ext") ? &(*parsed)["ext"] : nullptr;
    if (ext && ext->is_string()) {
      auto& d = dropped_[Index(from)];
      drop = std::find(d.begin(), d.end(), ext->get<std::string>()) != d.end();
    }
  }
  changed_.notify_all();
  if (!to || drop) return;
  to->Deliver(text);
}

std::vector<std::string> ExtensionPortPair::Sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

bool ExtensionPortPair::WaitSent(const std::string& needle,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] {
    return std::any_of(sent_.begin(), sent_.end(),
                       [&](const std::string& s) { return s.find(needle) != std::string::npos; });
  });
}

int ExtensionPortPair::Made(Side side) const {
  std::lock_guard lock(mu_);
  return made_[Index(side)];
}

}  // namespace testsupport
