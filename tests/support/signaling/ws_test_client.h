// A bare WebSocket client for tests that must send what the program's own client never would
// (garbage, floods, huge frames) or must not read. Plain ws:// on 127.0.0.1 only. Not
// thread-safe: one test thread drives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace testsupport {

class WsTestClient {
 public:
  WsTestClient();
  ~WsTestClient();

  // TCP connect and WebSocket handshake to 127.0.0.1:port.
  bool Connect(uint16_t port, const std::string& path = "/ws");
  // Writes one text message (binary when `binary`); false when the connection failed.
  bool Write(const std::string& message, bool binary = false);
  // The next message, or nothing when none came within `timeout` or the connection ended (see
  // Ended). A read that times out stays pending, so no message is lost.
  std::optional<std::string> Read(std::chrono::milliseconds timeout);
  // Whether the connection has ended, and why.
  bool Ended() const;
  std::string EndReason() const;
  // Closes the TCP connection.
  void Drop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A one-off HTTP/1.1 GET to 127.0.0.1:port; status 0 when the request failed.
struct HttpResult {
  int status = 0;
  std::string body;
};
HttpResult HttpGet(uint16_t port, const std::string& target, const std::string& authorization = "");

}  // namespace testsupport
