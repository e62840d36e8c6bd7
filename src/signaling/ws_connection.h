// One WebSocket connection to the signaling server, driven from blocking callers. Internal to the
// signaling library.
//
// Beast streams are not thread-safe, so the stream lives on an I/O thread of its own: every Beast
// call runs there on one strand, and the methods below post their work to it and wait for the
// result. Beast allows one read and one write in flight at a time; the callers keep to that:
//  - Read: one caller at a time (the client's read loop);
//  - Write: one caller at a time (the client's write lock);
//  - CloseNow: any thread, any time; a waiting Read or Write then fails.
// While a Read waits, pings from the server are answered and a close frame is acknowledged.
//
// A dead server is noticed even when the TCP path stalls silently: the connection sends a
// WebSocket ping every KeepAlive::ping_interval, and when no pong has come within pong_limit (or
// a write has not finished within write_limit) it closes the socket, so a waiting Read and any
// Write fail with that reason. TCP keep-alive is on as well.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"
#include "signaling/endpoint.h"
#include "signaling/tls_pin.h"

namespace signaling::detail {

// What a read or write reports once CloseNow has closed the connection.
extern const base::Error ErrClosed;  // "use of closed network connection"

struct KeepAlive {
  std::chrono::milliseconds ping_interval{20000};
  std::chrono::milliseconds pong_limit{10000};
  std::chrono::milliseconds write_limit{10000};
};

class WsConnection {
 public:
  // Connects (DNS, TCP, TLS for wss, WebSocket handshake) within `handshake_limit`. A stop request
  // on `stop` aborts it with "context canceled". `pin` applies to wss only.
  static base::Result<std::unique_ptr<WsConnection>> Open(std::stop_token stop, const Endpoint& ep,
                                                          std::shared_ptr<const TLSConfig> pin,
                                                          std::chrono::milliseconds handshake_limit,
                                                          KeepAlive keep_alive = {});

  // Closes the socket if still open and stops the I/O thread. No Read or Write may be waiting.
  virtual ~WsConnection() = default;

  // Writes one text message.
  virtual base::Status Write(std::string_view text) = 0;
  // The next message (text or binary), waiting as long as it takes.
  virtual base::Result<std::string> Read() = 0;
  // Closes the network connection at once, without a WebSocket close handshake. Never waits for
  // a Read or Write in progress (they fail).
  virtual base::Status CloseNow() = 0;
};

}  // namespace signaling::detail
