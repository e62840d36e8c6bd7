// velmira-signal: the listener, the I/O threads and an orderly shutdown on SIGTERM or SIGINT.
#pragma once

#include <memory>

#include "base/error.h"
#include "options.h"

namespace signal_server {

class Server {
 public:
  explicit Server(Options options);
  ~Server();

  // Loads the TLS files, binds and listens; logs "listening on HOST:PORT (...)".
  base::Status Start();
  // Serves until SIGTERM or SIGINT, then closes every connection (WebSockets with a close frame,
  // for at most a few seconds) and returns. Call after a successful Start, from one thread.
  void Run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace signal_server
