/*
 * Answers presence questions over HTTP or HTTPS with one fresh connection per query.
 * QueryPresenceWith builds a GET /presence?target= request from the HTTP base. Run drives one
 * Exchange on a private io_context until that context runs out of work, then the status and the
 * body decide the answer. Exchange chains resolve, connect, an optional TLS handshake, the write,
 * the header read and a bounded body read through callbacks. One timer covers the whole chain and,
 * on expiry, closes the socket so the pending step fails and is reported as the deadline.
 */
#include "signaling/presence.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <limits>

#include "base/gofmt.h"
#include "base/json.h"
#include "base/url.h"
#include "base/utf8.h"
#include "signaling/endpoint.h"
#include "signaling/tls_context.h"

namespace signaling {

std::string httpBaseFromSignalingURL(std::string_view signalingURL) {
  auto u = base::ParseURL(signalingURL);
  if (!u) return {};
  if (u->scheme == "ws") {
    u->scheme = "http";
  } else if (u->scheme == "wss") {
    u->scheme = "https";
  } else {
    return {};
  }
  u->path.clear();
  u->raw_query.clear();
  u->force_query = false;
  u->fragment.clear();
  std::string base = u->String();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

namespace detail {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// The whole query, from DNS to the last body byte, gets at most this long; a shorter positive
// client timeout lowers it.
constexpr std::chrono::seconds kQueryLimit{5};
// Only the first 4096 body bytes are ever read and parsed.
constexpr size_t kMaxBody = 4096;

template <bool kTLS>
using Stream = std::conditional_t<kTLS, net::ssl::stream<tcp::socket>, tcp::socket>;

// One GET request on a connection of its own, run by the caller's io_context.
template <bool kTLS>
class Exchange {
 public:
  Exchange(net::io_context& ioc, const Endpoint& ep, ClientTLS* tls,
           http::request<http::empty_body> req)
      : ep_(ep),
        tls_(tls),
        resolver_(ioc),
        stream_(MakeStream(ioc)),
        timer_(ioc),
        req_(std::move(req)) {
    // Unlimited here (boost::none does not work in this Beast version): ReadBody itself stops at
    // kMaxBody, and a buffer_body never allocates what Content-Length announces.
    parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
  }

  // Only the timer and the resolve start here; every later step runs from callbacks inside
  // ioc.run(), which capture this, so the Exchange must outlive run().
  void Start(std::chrono::milliseconds limit) {
    timer_.expires_after(limit);
    timer_.async_wait([this](beast::error_code ec) {
      // ec is set when Finish cancelled the timer; done_ covers a timer that had already fired
      // when Finish ran.
      if (ec || done_) return;
      timed_out_ = true;
      // Cancelling the resolver and closing the socket make the pending operation complete with an
      // error, which Failed turns into the deadline message.
      resolver_.cancel();
      beast::error_code ignored;
      beast::get_lowest_layer(stream_).close(ignored);
    });
    resolver_.async_resolve(
        ep_.host, ep_.port, [this](beast::error_code ec, tcp::resolver::results_type r) {
          if (Failed(ec, "dial tcp: lookup " + ep_.host)) return;
          net::async_connect(
              beast::get_lowest_layer(stream_), r,
              [this](beast::error_code ec, const tcp::endpoint&) { OnConnected(ec); });
        });
  }

  // After the io_context ran out of work.
  base::Status result() const { return result_; }
  unsigned status() const { return parser_.get().result_int(); }
  std::string reason() const { return std::string(parser_.get().reason()); }
  std::string body() const { return std::string(body_, body_len_); }

 private:
  Stream<kTLS> MakeStream(net::io_context& ioc) {
    if constexpr (kTLS) {
      return Stream<kTLS>(ioc, tls_->context());
    } else {
      return Stream<kTLS>(ioc);
    }
  }

  // The timeout is checked before ec, so an error caused by the timer's close reads as "context
  // deadline exceeded"; true means Finish has already run and the chain must stop.
  bool Failed(const beast::error_code& ec, std::string_view what) {
    if (timed_out_) return Finish(base::Fail("context deadline exceeded")), true;
    if (!ec) return false;
    Finish(base::Failf("{}: {}", what, ec.message()));
    return true;
  }

  void OnConnected(beast::error_code ec) {
    if (Failed(ec, "dial tcp " + ep_.host_header)) return;
    if constexpr (kTLS) {
      // Any pin failure Prepare records in pin_failure_ is passed to TLSHandshakeError when the
      // handshake fails.
      if (auto st = tls_->Prepare(stream_.native_handle(), ep_, &pin_failure_); !st) {
        return Finish(st);
      }
      stream_.async_handshake(net::ssl::stream_base::client, [this](beast::error_code ec) {
        if (timed_out_) return Finish(base::Fail("context deadline exceeded"));
        if (ec) return Finish(base::Fail(TLSHandshakeError(ec, pin_failure_)));
        Send();
      });
    } else {
      Send();
    }
  }

  void Send() {
    http::async_write(stream_, req_, [this](beast::error_code ec, size_t) {
      if (Failed(ec, "write")) return;
      http::async_read_header(stream_, buffer_, parser_, [this](beast::error_code ec, size_t) {
        if (Failed(ec, "read")) return;
        ReadBody();
      });
    });
  }

  // Reads the body into body_ until it ends or kMaxBody bytes have arrived; the rest is left
  // unread.
  void ReadBody() {
    // Finishes when the message is complete or the array is full: a 10000-byte body stops after
    // 4096 bytes, and the rest is never read.
    if (parser_.is_done() || body_len_ == kMaxBody) return Finish({});
    parser_.get().body().data = body_ + body_len_;
    parser_.get().body().size = kMaxBody - body_len_;
    http::async_read(stream_, buffer_, parser_, [this](beast::error_code ec, size_t) {
      // need_buffer only says the given slice filled up; the next round either hands a new slice
      // or finishes at kMaxBody.
      if (ec == http::error::need_buffer) ec = {};
      // The parser shrinks body().size as it writes, so the bytes received so far are kMaxBody
      // minus what remains.
      body_len_ = kMaxBody - parser_.get().body().size;
      if (Failed(ec, "read body")) return;
      ReadBody();
    });
  }

  // Cancelling the timer and closing the socket leave the io_context without work, so run()
  // returns.
  void Finish(base::Status st) {
    done_ = true;
    result_ = std::move(st);
    timer_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).close(ignored);
  }

  Endpoint ep_;
  ClientTLS* tls_;
  tcp::resolver resolver_;
  Stream<kTLS> stream_;
  net::steady_timer timer_;
  http::request<http::empty_body> req_;
  beast::flat_buffer buffer_{16 * 1024};
  http::response_parser<http::buffer_body> parser_;
  char body_[kMaxBody];
  size_t body_len_ = 0;
  std::optional<base::Error> pin_failure_;
  // Starts as a failure, so an exchange that never reaches Finish is not taken as success.
  base::Status result_ = base::Fail("request not finished");
  bool done_ = false;
  bool timed_out_ = false;
};

struct Reply {
  unsigned status = 0;
  std::string reason;
  std::string body;
};

// Blocks the caller for at most about limit, since the timer closes the socket once it expires.
template <bool kTLS>
base::Result<Reply> Run(const Endpoint& ep, ClientTLS* tls, http::request<http::empty_body> req,
                        std::chrono::milliseconds limit) {
  net::io_context ioc(1);
  Exchange<kTLS> exchange(ioc, ep, tls, std::move(req));
  exchange.Start(limit);
  ioc.run();
  if (auto st = exchange.result(); !st) return base::Fail(st.error());
  return Reply{exchange.status(), exchange.reason(), exchange.body()};
}

// online starts false and is the answer whenever Get succeeds without setting it; a body that is
// not a JSON object is an error.
base::Result<bool> ParsePresenceAnswer(std::string_view body) {
  auto v = base::json::Unmarshal(body);
  if (!v) return base::Fail(v.error());
  auto r = base::json::ObjectReader::Open(*v, "signaling.presenceAnswer");
  if (!r) return base::Fail(r.error());
  bool online = false;
  if (auto st = r->Get("online", online); !st) return base::Fail(st.error());
  return online;
}

}  // namespace

base::Result<HTTPClient> MakeHTTPClient(std::string_view httpBase,
                                        std::shared_ptr<const TLSConfig> pin) {
  HTTPClient client;
  // With the 5 s query limit this changes nothing: min(5 s, 15 s) = 5 s.
  if (pin) client.timeout = std::chrono::seconds(15);
  // Only an https base gets TLS settings; QueryPresenceWith fails an https endpoint without them.
  if (httpBase.substr(0, 6) == "https:") {
    auto tls = ClientTLS::Make(std::move(pin));
    if (!tls) return base::Fail(tls.error());
    client.tls = std::move(*tls);
  }
  return client;
}

base::Result<bool> QueryPresenceWith(const std::string& httpBase, const std::string& presenceToken,
                                     const HTTPClient& client, std::string_view target) {
  // The target is trimmed and query-escaped: " 123 " asks for /presence?target=123.
  std::string peer(base::TrimSpace(target));
  if (peer.empty()) return base::Fail("empty target");
  if (httpBase.empty()) return base::Fail("cannot derive HTTP base URL from signalingUrl");
  auto u = base::ParseURL(httpBase);
  if (!u) return base::Fail(u.error());
  u->path = "/presence";
  u->raw_query = "target=" + base::QueryEscape(peer);
  u->fragment.clear();
  std::string url = u->String();
  auto ep = EndpointFromURL(*u, "http", "https");
  if (!ep) return base::Fail(base::Wrap("Get " + base::Quote(url) + ": ", ep.error()));

  // HTTP/1.1 with Connection: close, because each query uses a connection of its own.
  http::request<http::empty_body> req{http::verb::get, ep->target, 11};
  req.set(http::field::host, ep->host_header);
  req.set(http::field::user_agent, "velmira");
  req.set(http::field::connection, "close");
  if (!presenceToken.empty()) req.set(http::field::authorization, "Bearer " + presenceToken);

  std::chrono::milliseconds limit = kQueryLimit;
  // A zero or negative client timeout adds no limit.
  if (client.timeout.count() > 0) limit = std::min(limit, client.timeout);
  base::Result<Reply> reply = base::Fail("unreachable");
  if (ep->tls) {
    if (!client.tls) return base::Failf("Get {}: no TLS settings for https", base::Quote(url));
    reply = Run<true>(*ep, client.tls.get(), std::move(req), limit);
  } else {
    reply = Run<false>(*ep, nullptr, std::move(req), limit);
  }
  if (!reply) return base::Fail(base::Wrap("Get " + base::Quote(url) + ": ", reply.error()));
  // Any status but 200 is an error such as "presence HTTP 401 Unauthorized", and the body is then
  // not parsed.
  if (reply->status != 200) {
    std::string status = std::to_string(reply->status);
    if (!reply->reason.empty()) status += " " + reply->reason;
    return base::Fail("presence HTTP " + status);
  }
  return ParsePresenceAnswer(reply->body);
}

}  // namespace detail
}  // namespace signaling
