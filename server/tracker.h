// Every open client connection of the server (HTTP or WebSocket), so that the connection limits
// (in all and per client address) can be enforced and a shutdown can close them all.
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace signal_server {

class Closable {
 public:
  virtual ~Closable() = default;
  // Ends the connection soon (a WebSocket gets a close frame first). Any thread; must not block.
  virtual void Shutdown() = 0;
};

class Tracker {
 public:
  using Id = uint64_t;

  // `address`: the client's IP address, as counted by CountFrom.
  Id Add(std::weak_ptr<Closable> c, const std::string& address);
  void Remove(Id id);
  size_t Count() const;
  size_t CountFrom(const std::string& address) const;

  // Shuts every connection down; `on_empty` runs (once, on the thread of the last Remove or here)
  // when none is left.
  void ShutdownAll(std::function<void()> on_empty);

 private:
  mutable std::mutex mu_;
  struct Open {
    std::weak_ptr<Closable> connection;
    std::string address;
  };
  std::unordered_map<Id, Open> open_;
  std::unordered_map<std::string, size_t> per_address_;
  Id next_ = 1;
  bool stopping_ = false;
  std::function<void()> on_empty_;
};

}  // namespace signal_server
