// What every connection of the server refers to. Created before the I/O threads start and
// destroyed after they have stopped, so connections may hold plain references to it.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>

#include "hub.h"
#include "options.h"
#include "tracker.h"

namespace signal_server {

struct Shared {
  explicit Shared(Options o) : options(std::move(o)), hub(options.register_secret) {}

  const Options options;
  Hub hub;
  Tracker tracker;
  std::unique_ptr<boost::asio::ssl::context> tls;  // set when serving wss/https
};

}  // namespace signal_server
