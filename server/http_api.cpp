/*
 * Routes the plain HTTP requests. Handle splits the target into path and query, rejects unknown
 * paths with 404 and methods other than GET and HEAD with 405, then either passes /presence to
 * Presence or answers /healthz itself. Presence checks the bearer token, then the per-address
 * rate, then the target, and lets the hub's callback build the answer. Every response is built by
 * Reply.
 */
#include "http_api.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include "base/crypto.h"
#include "base/json.h"
#include "base/url.h"
#include "base/utf8.h"

namespace signal_server {
namespace {

namespace http = boost::beast::http;

Response Reply(const Request& req, http::status status, const base::json::Value& body) {
  Response res{status, req.version()};
  res.set(http::field::server, "velmira-signal");
  res.set(http::field::content_type, "application/json");
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(req.keep_alive());
  res.body() = base::json::Marshal(body) + "\n";
  res.prepare_payload();
  // The body is cleared only after prepare_payload, so a HEAD answer still carries the
  // Content-Length of the matching GET body.
  if (req.method() == http::verb::head) res.body().clear();
  return res;
}

Response Error(const Request& req, http::status status, std::string_view text) {
  return Reply(req, status, base::json::Value{{"error", std::string(text)}});
}

// "Bearer <token>" with the scheme in any case; the token compared in constant time.
bool Authorized(const Request& req, const std::string& token) {
  // An empty configured token means /presence needs no authorization at all.
  if (token.empty()) return true;
  auto header = req[http::field::authorization];
  std::string_view value(header.data(), header.size());
  constexpr std::string_view kScheme = "bearer ";
  // A header shorter than "bearer " fails here, before any substring is taken.
  if (value.size() < kScheme.size() ||
      !base::EqualFoldASCII(value.substr(0, kScheme.size()), kScheme)) {
    return false;
  }
  // Spaces around the token are trimmed before the comparison.
  return base::ConstantTimeEqual(base::TrimSpace(value.substr(kScheme.size())), token);
}

}  // namespace

void HttpApi::Presence(const Request& req, std::string_view query,
                       const std::string& client_address, std::function<void(Response)> reply) {
  if (!Authorized(req, settings_.presence_token)) {
    Response res = Error(req, http::status::unauthorized, "presence token required");
    res.set(http::field::www_authenticate, "Bearer");
    return reply(std::move(res));
  }
  // The rate is checked only after authorization, so rejected requests never take a token from the
  // address's bucket.
  if (!presence_rate_.Allow(client_address)) {
    Response res = Error(req, http::status::too_many_requests, "too many presence queries");
    res.set(http::field::retry_after, "1");
    return reply(std::move(res));
  }
  std::optional<std::string> target = base::QueryValue(query, "target");
  // A missing or all-space target becomes empty and is answered with 400.
  std::string peer = target ? std::string(base::TrimSpace(*target)) : std::string();
  if (peer.empty()) return reply(Error(req, http::status::bad_request, "missing target"));
  if (!hub_.AcceptablePeerID(peer)) {
    return reply(Error(req, http::status::bad_request, "target is not a peer number"));
  }
  // The request is copied: the connection's own may be gone by the time a shared answer comes.
  hub_.Online(peer, [head = Request(req.method(), req.target(), req.version()),
                     keep_alive = req.keep_alive(), reply = std::move(reply)](bool online) mutable {
    // The copied head is built without the original's keep-alive flag, so it is set again here.
    head.keep_alive(keep_alive);
    reply(Reply(head, http::status::ok, base::json::Value{{"online", online}}));
  });
}

void HttpApi::Handle(const Request& req, const std::string& client_address, size_t connections,
                     std::function<void(Response)> reply) {
  std::string_view target(req.target().data(), req.target().size());
  std::string_view path = target.substr(0, target.find('?'));
  // "/presence?target=5" gives path "/presence" and query "target=5"; without '?', find returns
  // npos, the path is the whole target and the query is empty.
  std::string_view query = path.size() < target.size() ? target.substr(path.size() + 1) : "";
  bool known = path == "/presence" || path == "/healthz";
  if (!known) return reply(Error(req, http::status::not_found, "not found"));
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    Response res = Error(req, http::status::method_not_allowed, "method not allowed");
    res.set(http::field::allow, "GET, HEAD");
    return reply(std::move(res));
  }
  if (path == "/presence") return Presence(req, query, client_address, std::move(reply));
  base::json::Value body{
      {"status", "ok"}, {"connections", connections}, {"registered", hub_.Registered()}};
  http::status status = http::status::ok;
  // When the node works alone, /healthz reports no node or Redis fields and is always 200.
  if (shared_ != nullptr) {
    bool up = shared_->Up();
    body["node"] = shared_->NodeID();
    body["redis"] = up ? "up" : "down";
    if (!up) {
      body["status"] = "degraded";
      // While Redis is down, /healthz answers 503 with status "degraded".
      status = http::status::service_unavailable;
    }
  }
  reply(Reply(req, status, body));
}

}  // namespace signal_server
