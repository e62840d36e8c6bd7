// What every connection of the server refers to. Created before the I/O threads start and
// destroyed after they have stopped, so connections may hold plain references to it.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>

#include "http_api.h"
#include "hub.h"
#include "options.h"
#include "tracker.h"

namespace signal_server {

class RedisDirectory;

struct Shared {
  explicit Shared(Options o)
      : options(std::move(o)),
        hub(HubOptions{options.register_secret, options.allow_any_number, options.allow_takeover,
                       std::chrono::duration_cast<std::chrono::seconds>(options.owner_proof_ttl)}) {
  }

  const Options options;
  Hub hub;
  Tracker tracker;
  std::unique_ptr<boost::asio::ssl::context> tls;  // set when serving wss/https
  std::unique_ptr<HttpApi> http;                   // set by Server::Start
};

}  // namespace signal_server
