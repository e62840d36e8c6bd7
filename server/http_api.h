// The plain HTTP side of the server: GET /presence?target=N and GET /healthz.
//
// Answers come through a callback because in shared mode presence is asked of Redis: `reply` then
// runs later, on the directory's strand. Everything else is answered before Handle returns.
// Thread-safe; connections call in from their own strands.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <string>

#include "address_rate.h"
#include "hub.h"

namespace signal_server {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

// What /healthz reports of shared mode.
class SharedStatus {
 public:
  virtual ~SharedStatus() = default;
  virtual bool Up() const = 0;
  virtual const std::string& NodeID() const = 0;
};

struct HttpSettings {
  std::string presence_token;       // when set, /presence needs "Authorization: Bearer <token>"
  int max_presence_per_second = 0;  // per client address; 0: no limit
};

class HttpApi {
 public:
  // `shared` is null when the node works alone. Both must outlive the HttpApi.
  HttpApi(const Hub& hub, HttpSettings settings, const SharedStatus* shared = nullptr)
      : hub_(hub),
        settings_(std::move(settings)),
        shared_(shared),
        presence_rate_(settings_.max_presence_per_second) {}

  // `connections`: open connections, for /healthz. `client_address` keys the presence rate.
  void Handle(const Request& req, const std::string& client_address, size_t connections,
              std::function<void(Response)> reply);

 private:
  void Presence(const Request& req, std::string_view query, const std::string& client_address,
                std::function<void(Response)> reply);

  const Hub& hub_;
  const HttpSettings settings_;
  const SharedStatus* shared_;
  AddressRate presence_rate_;
};

}  // namespace signal_server
