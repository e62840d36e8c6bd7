/*
 * Implements the WebSocket connection to the signaling server over plain TCP or TLS with
 * Boost.Beast. Each connection owns an io_context and one thread running it. All stream, timer and
 * resolver work is posted to a single strand, and the blocking public calls wait on a promise that
 * the strand fulfils. Dialling resolves, connects, optionally runs the TLS handshake, and then
 * upgrades to WebSocket under one deadline; a stop token can abort it. After that, a ping/pong
 * loop and a per-write timer give up a stalled connection, and later I/O errors report that
 * reason.
 */
#include "signaling/ws_connection.h"

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <future>
#include <thread>

#include "base/gofmt.h"
#include "signaling/tls_context.h"

namespace signaling::detail {

const base::Error ErrClosed("use of closed network connection");

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Strand = net::strand<net::io_context::executor_type>;

const base::Error ErrCanceled("context canceled");

// The I/O thread of one connection. Started after the stream exists, stopped before it goes.
struct IoThread {
  net::io_context ioc{1};
  // Keeps run() from returning while no operation is pending, for example between dialling and the
  // first read.
  net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
  std::thread thread;

  void Start() {
    thread = std::thread([this] { ioc.run(); });
  }
  // Dropping the guard and stopping the context ends run() even with handlers still queued, so
  // join does not wait for them.
  void Stop() {
    work.reset();
    ioc.stop();
    if (thread.joinable()) thread.join();
  }
};

// A TCP-level socket option with an int value (TCP_KEEPIDLE and friends), in the form Asio takes.
template <int Level, int Name>
struct IntOption {
  int value;
  template <class Protocol>
  int level(const Protocol&) const {
    return Level;
  }
  template <class Protocol>
  int name(const Protocol&) const {
    return Name;
  }
  template <class Protocol>
  const int* data(const Protocol&) const {
    return &value;
  }
  template <class Protocol>
  size_t size(const Protocol&) const {
    return sizeof(value);
  }
};

// TCP keep-alive probes after 20 s of silence, every 5 s, 3 of them: a path that died without a
// word is given up after about 35 s even while nothing is being sent.
void EnableTCPKeepAlive(tcp::socket& s) {
  // Option failures are ignored: keep-alive is best effort, and the connection works without it.
  beast::error_code ignored;
  s.set_option(net::socket_base::keep_alive(true), ignored);
#if defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL) && defined(TCP_KEEPCNT)
  s.set_option(IntOption<IPPROTO_TCP, TCP_KEEPIDLE>{20}, ignored);
  s.set_option(IntOption<IPPROTO_TCP, TCP_KEEPINTVL>{5}, ignored);
  s.set_option(IntOption<IPPROTO_TCP, TCP_KEEPCNT>{3}, ignored);
#endif
}

template <bool kTLS>
using NextLayer = std::conditional_t<kTLS, net::ssl::stream<tcp::socket>, tcp::socket>;

template <bool kTLS>
class Conn final : public WsConnection {
 public:
  Conn(const Endpoint& ep, std::shared_ptr<ClientTLS> tls, KeepAlive keep_alive)
      : ep_(ep),
        tls_(std::move(tls)),
        keep_alive_(keep_alive),
        strand_(net::make_strand(io_.ioc)),
        resolver_(strand_),
        ws_(MakeStream()),
        deadline_(strand_),
        ping_timer_(strand_),
        pong_timer_(strand_),
        write_timer_(strand_) {
    // Started only after every member that the thread's handlers touch has been constructed.
    io_.Start();
  }

  ~Conn() override {
    // CloseNow waits for its strand task, which needs the I/O thread, so it must run before
    // io_.Stop.
    if (!closed_.load()) (void)CloseNow();
    io_.Stop();
  }

  base::Status Dial(std::stop_token stop, std::chrono::milliseconds limit) {
    std::promise<base::Status> done;
    auto result = done.get_future();
    // The promise lives on this stack frame, and result.get() blocks until Finish fulfils it, so
    // the captured reference stays valid.
    net::post(strand_, [this, &done, limit] { StartDial(&done, limit); });
    // A stop request posts Abort to the strand; Abort does nothing once Finish has cleared
    // dial_done_.
    std::stop_callback on_stop(stop,
                               [this] { net::post(strand_, [this] { Abort(ErrCanceled); }); });
    return result.get();
  }

  base::Status Write(std::string_view text) override {
    if (closed_.load()) return base::Fail(ErrClosed);
    std::promise<base::Status> done;
    // `text` is captured as a view. The caller blocks until the handler sets `done`, so the bytes
    // stay alive.
    net::post(strand_, [this, &done, text] {
      // A write that does not finish in time (the path stalls, the server stopped reading) ends
      // the connection; its handler then reports that reason.
      write_timer_.expires_after(keep_alive_.write_limit);
      write_timer_.async_wait([this](beast::error_code ec) {
        // Only a timer that really expired gives up; cancellation by the finished write arrives
        // with an error code.
        if (!ec) Lose("websocket: write not finished within " + Limit(keep_alive_.write_limit));
      });
      ws_.text(true);
      ws_.async_write(net::buffer(text.data(), text.size()),
                      [this, &done](beast::error_code ec, size_t) {
                        write_timer_.cancel();
                        done.set_value(ec ? base::Fail(IOError(ec)) : base::Status());
                      });
    });
    return done.get_future().get();
  }

  base::Result<std::string> Read() override {
    std::promise<base::Result<std::string>> done;
    net::post(strand_, [this, &done] {
      // The handler copies the message out and consumes n bytes, so buffer_ is empty for the next
      // read.
      ws_.async_read(buffer_, [this, &done](beast::error_code ec, size_t n) {
        if (ec) {
          done.set_value(base::Fail(IOError(ec)));
          return;
        }
        std::string message = beast::buffers_to_string(buffer_.data());
        buffer_.consume(n);
        done.set_value(std::move(message));
      });
    });
    return done.get_future().get();
  }

  base::Status CloseNow() override {
    // exchange lets only the first caller close; every later call returns ErrClosed.
    if (closed_.exchange(true)) return base::Fail(ErrClosed);
    std::promise<base::Status> done;
    net::post(strand_, [this, &done] {
      StopKeepAlive();
      beast::error_code ec;
      // Closes the TCP socket underneath without a WebSocket close frame, which ends pending reads
      // and writes with an error.
      beast::get_lowest_layer(ws_).close(ec);
      done.set_value(ec ? base::Failf("close: {}", ec.message()) : base::Status());
    });
    return done.get_future().get();
  }

 private:
  websocket::stream<NextLayer<kTLS>> MakeStream() {
    if constexpr (kTLS) {
      // The TLS stream needs ClientTLS's context. tls_ is declared before ws_, so it is already
      // set when this runs.
      return websocket::stream<NextLayer<kTLS>>(strand_, tls_->context());
    } else {
      return websocket::stream<NextLayer<kTLS>>(strand_);
    }
  }

  base::Error IOError(const beast::error_code& ec) const {
    // A local close takes precedence over a keep-alive loss, and both take precedence over the
    // socket's own error, because each of them closes the socket themselves.
    if (closed_.load()) return ErrClosed;
    if (lost_) return *lost_;
    // The server sent a close frame; code 1000 with reason "bye" becomes "websocket: close 1000
    // bye".
    if (ec == websocket::error::closed) {
      const websocket::close_reason& r = ws_.reason();
      std::string text = fmt::format("websocket: close {}", int(r.code));
      if (!r.reason.empty()) text += " " + std::string(r.reason.c_str());
      return base::Error(text);
    }
    return base::Error(ec.message());
  }

  // --- Keep-alive; everything below runs on the strand. ---

  static std::string Limit(std::chrono::milliseconds d) {
    return base::FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(d));
  }

  void StartKeepAlive() {
    // Any pong cancels the pong timer, and the timer's handler takes that cancellation as the
    // answer.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) pong_timer_.cancel();
    });
    SchedulePing();
  }

  void SchedulePing() {
    ping_timer_.expires_after(keep_alive_.ping_interval);
    ping_timer_.async_wait([this](beast::error_code ec) {
      if (ec || lost_ || keep_alive_stopped_) return;
      // Armed before the ping is sent, so a pong that arrives at once finds a timer to cancel.
      pong_timer_.expires_after(keep_alive_.pong_limit);
      pong_timer_.async_wait([this](beast::error_code ec) {
        // Lose and StopKeepAlive also cancel this timer, so the flags tell their cancellation
        // apart from a pong.
        if (ec == net::error::operation_aborted) {
          if (!lost_ && !keep_alive_stopped_) SchedulePing();  // the pong came
          return;
        }
        if (!ec) Lose("websocket: no answer to ping within " + Limit(keep_alive_.pong_limit));
      });
      ws_.async_ping({}, [](beast::error_code) {});  // a failed ping shows as a missing pong
    });
  }

  void StopKeepAlive() {
    keep_alive_stopped_ = true;
    ping_timer_.cancel();
    pong_timer_.cancel();
    write_timer_.cancel();
  }

  // The connection is given up: everything waiting on it fails with `why`.
  void Lose(const std::string& why) {
    // Only the first reason is kept; later timeouts are ignored.
    if (lost_) return;
    lost_ = base::Error(why);
    ping_timer_.cancel();
    pong_timer_.cancel();
    write_timer_.cancel();
    beast::error_code ignored;
    // Closing the socket makes pending reads and writes fail, and IOError then reports `why`
    // instead.
    beast::get_lowest_layer(ws_).close(ignored);
  }

  // --- Dialling; everything below runs on the strand. ---

  void StartDial(std::promise<base::Status>* done, std::chrono::milliseconds limit) {
    // A non-null dial_done_ marks a dial in progress; both Abort and Finish depend on it.
    dial_done_ = done;
    deadline_.expires_after(limit);
    deadline_.async_wait([this, limit](beast::error_code ec) {
      // Finish cancels the deadline on every outcome, so this aborts only a dial that is still
      // running.
      if (!ec) {
        Abort(base::Error(
            "websocket: handshake timeout after " +
            base::FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(limit))));
      }
    });
    resolver_.async_resolve(ep_.host, ep_.port,
                            [this](beast::error_code ec, tcp::resolver::results_type results) {
                              OnResolved(ec, std::move(results));
                            });
  }

  void Abort(const base::Error& why) {
    // Ignored outside a dial and after the first abort, so a stop request and the deadline cannot
    // both record a reason.
    if (dial_done_ == nullptr || abort_reason_) return;
    abort_reason_ = why;
    resolver_.cancel();
    beast::error_code ignored;
    // Closing the socket breaks off a connect or handshake in progress, and its handler then finds
    // abort_reason_.
    beast::get_lowest_layer(ws_).close(ignored);
  }

  // True when the dial already ended because of `ec` or an abort.
  bool Failed(const beast::error_code& ec, std::string_view what) {
    // An abort takes precedence over `ec`, which is then only the effect of the close.
    if (abort_reason_) {
      Finish(base::Fail(*abort_reason_));
      return true;
    }
    if (!ec) return false;
    Finish(base::Failf("{}: {}", what, ec.message()));
    return true;
  }

  void OnResolved(beast::error_code ec, tcp::resolver::results_type results) {
    if (Failed(ec, "dial tcp: lookup " + ep_.host)) return;
    net::async_connect(beast::get_lowest_layer(ws_), results,
                       [this](beast::error_code ec, const tcp::endpoint&) { OnConnected(ec); });
  }

  void OnConnected(beast::error_code ec) {
    if (Failed(ec, "dial tcp " + ep_.host_header)) return;
    beast::error_code ignored;
    // Nagle is switched off so small signaling messages go out at once.
    beast::get_lowest_layer(ws_).set_option(tcp::no_delay(true), ignored);
    EnableTCPKeepAlive(beast::get_lowest_layer(ws_));
    if constexpr (kTLS) {
      // pin_failure_ is a member, so it outlives the handshake as Prepare requires.
      if (auto st = tls_->Prepare(ws_.next_layer().native_handle(), ep_, &pin_failure_); !st) {
        Finish(st);
        return;
      }
      ws_.next_layer().async_handshake(net::ssl::stream_base::client, [this](beast::error_code ec) {
        if (abort_reason_) return Finish(base::Fail(*abort_reason_));
        // The pin check's own refusal replaces OpenSSL's generic handshake error.
        if (ec) return Finish(base::Fail(TLSHandshakeError(ec, pin_failure_)));
        HandshakeWebSocket();
      });
    } else {
      HandshakeWebSocket();
    }
  }

  void HandshakeWebSocket() {
    ws_.auto_fragment(false);
    ws_.async_handshake(response_, ep_.host_header, ep_.target, [this](beast::error_code ec) {
      if (abort_reason_) return Finish(base::Fail(*abort_reason_));
      // The server answered the upgrade with another HTTP status, for example "websocket: bad
      // handshake (HTTP 403 Forbidden)".
      if (ec == websocket::error::upgrade_declined) {
        return Finish(base::Failf("websocket: bad handshake (HTTP {} {})", response_.result_int(),
                                  std::string(response_.reason())));
      }
      if (ec) return Finish(base::Failf("websocket: {}", ec.message()));
      // Keep-alive starts only after a successful upgrade, before the dialling caller is released.
      StartKeepAlive();
      Finish({});
    });
  }

  void Finish(base::Status st) {
    deadline_.cancel();
    if (!st) {
      beast::error_code ignored;
      // On failure the socket is closed, so no half-open connection is left behind.
      beast::get_lowest_layer(ws_).close(ignored);
    }
    std::promise<base::Status>* done = dial_done_;
    // Cleared before set_value, because the waiting caller may return, and its promise go out of
    // scope, as soon as the value is set.
    dial_done_ = nullptr;
    done->set_value(std::move(st));
  }

  // Declared first, so it is destroyed last; the destructor stops its thread before the other
  // members go.
  IoThread io_;
  Endpoint ep_;
  std::shared_ptr<ClientTLS> tls_;
  const KeepAlive keep_alive_;
  Strand strand_;
  tcp::resolver resolver_;
  websocket::stream<NextLayer<kTLS>> ws_;
  net::steady_timer deadline_;
  net::steady_timer ping_timer_, pong_timer_, write_timer_;
  std::optional<base::Error> lost_;  // why the keep-alive gave the connection up
  bool keep_alive_stopped_ = false;
  beast::flat_buffer buffer_;
  websocket::response_type response_;
  std::optional<base::Error> pin_failure_;
  std::promise<base::Status>* dial_done_ = nullptr;  // set while dialling
  std::optional<base::Error> abort_reason_;
  // Atomic because Write and CloseNow read or set it on caller threads, outside the strand.
  std::atomic<bool> closed_{false};
};

template <bool kTLS>
base::Result<std::unique_ptr<WsConnection>> OpenWith(std::stop_token stop, const Endpoint& ep,
                                                     std::shared_ptr<ClientTLS> tls,
                                                     std::chrono::milliseconds limit,
                                                     KeepAlive keep_alive) {
  auto conn = std::make_unique<Conn<kTLS>>(ep, std::move(tls), keep_alive);
  // On a failed dial the connection is destroyed here; its destructor closes it and stops the
  // thread.
  if (auto st = conn->Dial(std::move(stop), limit); !st) return base::Fail(st.error());
  return std::unique_ptr<WsConnection>(std::move(conn));
}

}  // namespace

base::Result<std::unique_ptr<WsConnection>> WsConnection::Open(
    std::stop_token stop, const Endpoint& ep, std::shared_ptr<const TLSConfig> pin,
    std::chrono::milliseconds handshake_limit, KeepAlive keep_alive) {
  // A stop that was already requested fails at once, before any thread starts.
  if (stop.stop_requested()) return base::Fail(ErrCanceled);
  if (!ep.tls) return OpenWith<false>(std::move(stop), ep, nullptr, handshake_limit, keep_alive);
  // A fresh context for each connection, which keeps the pin settings alive for its handshakes.
  auto tls = ClientTLS::Make(std::move(pin));
  if (!tls) return base::Fail(tls.error());
  return OpenWith<true>(std::move(stop), ep, std::move(*tls), handshake_limit, keep_alive);
}

}  // namespace signaling::detail
