// A scripted WebSocket and HTTP server on 127.0.0.1 for client tests: it records what clients
// send byte for byte, sends what the test tells it to, answers plain HTTP requests with a
// configured reply (or never), and can speak TLS with a given certificate and protocol range.
//
// Runs on an I/O thread of its own; every method is thread-safe. Use it inside a loopback-only
// network namespace.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct RawServerOptions {
  std::string cert_pem;  // with key_pem: TLS (wss, https)
  std::string key_pem;
  int min_tls_version = 0;  // e.g. TLS1_1_VERSION; 0 keeps the library's default
  int max_tls_version = 0;
};

struct HttpReply {
  int status = 200;
  std::string reason;  // empty: the standard phrase
  std::string body = R"({"online":false})";
  bool stall = false;  // read the request, then never answer
};

struct SeenRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
};

class RawWsServer {
 public:
  explicit RawWsServer(RawServerOptions options = {});
  ~RawWsServer();
  RawWsServer(const RawWsServer&) = delete;
  RawWsServer& operator=(const RawWsServer&) = delete;

  uint16_t port() const;
  // "ws://127.0.0.1:<port><path>" (wss:// with TLS).
  std::string WsURL(std::string_view path = "/ws") const;
  std::string HttpBase() const;

  // TCP connections accepted so far.
  size_t Accepted() const;
  // The WebSocket upgrade requests seen, in order.
  std::vector<SeenRequest> Upgrades() const;
  // Every WebSocket message received from any client, in arrival order, as sent.
  std::vector<std::string> Received() const;
  bool WaitForReceived(size_t n, std::chrono::milliseconds timeout) const;
  // WebSocket connections that are open now.
  size_t OpenWebSockets() const;
  bool WaitForOpenWebSockets(size_t n, std::chrono::milliseconds timeout) const;

  // To every open WebSocket client.
  void SendToClients(const std::string& message, bool binary = false);
  // A close frame (code 1000) to every client.
  void CloseClients();
  // Closes every client's TCP connection at once.
  void DropClients();

  // How plain HTTP requests are answered from now on.
  void SetHttpReply(HttpReply reply);
  std::vector<SeenRequest> HttpRequests() const;
  bool WaitForHttpRequests(size_t n, std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
