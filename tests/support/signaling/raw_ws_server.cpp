/*
 * Accepts TCP connections on a loopback port on one I/O thread, optionally does a TLS handshake,
 * reads one HTTP request per connection, and then either upgrades it to a WebSocket or answers it
 * with the configured HttpReply. Connection owns the stream until an upgrade, then hands it to
 * WsClientImpl, which records incoming messages and serializes outgoing writes and the close
 * frame. State shared with the test thread (counters, recorded requests, received messages, the
 * reply) lives in Impl under one mutex, and every change goes through Update so waiters are woken.
 * Test-thread commands to clients are posted to the I/O thread with OnIoThread, since the client
 * list and the streams are touched only there.
 */
#include "raw_ws_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <future>
#include <thread>

namespace testsupport {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Request = http::request<http::string_body>;
// Bare sockets rather than beast::tcp_stream: no time limits are used here, and the timeout layer
// of tcp_stream was the largest part of this file's compile time (it wraps every read and write
// of the WebSocket and TLS operations above it in an operation of its own).
using Socket = tcp::socket;
using TlsSocket = beast::ssl_stream<Socket>;

// Copies method, target and headers into a plain record. Header names are lower-cased so lookups
// ignore case, and a repeated header keeps only its last value: two Cookie fields leave the second
// one.
SeenRequest Seen(const Request& req) {
  SeenRequest s;
  s.method = std::string(req.method_string());
  s.target = std::string(req.target());
  for (const auto& f : req) {
    std::string name(f.name_string());
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    s.headers[name] = std::string(f.value());
  }
  return s;
}

// Stream-independent interface, so plain and TLS WebSocket clients sit in one list.
class WsClient {
 public:
  virtual ~WsClient() = default;
  virtual void Send(std::string message, bool binary) = 0;
  virtual void CloseFrame() = 0;
  virtual void Drop() = 0;
};

}  // namespace

struct RawWsServer::Impl {
  RawServerOptions options;
  // Only one thread runs this context, which matches the concurrency hint of 1; every handler
  // below runs on that thread.
  net::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::unique_ptr<net::ssl::context> tls;
  std::thread thread;

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  // Counted on accept, before any TLS handshake or HTTP read, so it includes connections that fail
  // those steps.
  size_t accepted = 0;
  // Rises only after a successful WebSocket handshake and falls when that socket's read ends or
  // fails.
  size_t open_ws = 0;
  std::vector<SeenRequest> upgrades;
  std::vector<SeenRequest> http_requests;
  std::vector<std::string> received;
  HttpReply reply;

  // Touched on the I/O thread only.
  std::vector<std::weak_ptr<WsClient>> clients;
  // These shared owners keep stalled Connections alive after their last handler returns. The
  // client sees an open connection with no answer for as long as the server lives.
  std::vector<std::shared_ptr<void>> stalled;  // kept open without an answer

  // Every change to the shared fields goes through here: mutate under mu, then wake every Wait so
  // its predicate is rechecked.
  template <class F>
  void Update(F f) {
    std::lock_guard<std::mutex> lock(mu);
    f();
    cv.notify_all();
  }

  template <class Pred>
  bool Wait(std::chrono::milliseconds timeout, Pred pred) const {
    std::unique_lock<std::mutex> lock(mu);
    // Returns the predicate's final value, so false means the timeout passed first.
    return cv.wait_for(lock, timeout, pred);
  }

  // Runs `f` on the I/O thread and waits for it.
  template <class F>
  void OnIoThread(F f) {
    // The references to f and done stay valid because this call blocks until the task has run.
    // Calling it from the I/O thread itself would wait forever, since the posted task could not
    // start.
    std::promise<void> done;
    net::post(ioc, [&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  }

  void Accept();
};

namespace {

template <class Stream>
class WsClientImpl : public WsClient, public std::enable_shared_from_this<WsClientImpl<Stream>> {
 public:
  WsClientImpl(Stream&& stream, RawWsServer::Impl& server)
      : ws_(std::move(stream)), server_(server) {}

  void Start(Request req) {
    // Each message goes out as a single frame, so the client sees exactly what Send was given.
    ws_.auto_fragment(false);
    // The handshake answers the upgrade request that was already read. self keeps the client alive
    // while the handshake runs, and a failed handshake just releases it.
    ws_.async_accept(req, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->server_.Update([&] { ++self->server_.open_ws; });
      self->open_ = true;
      self->Read();
    });
  }

  // Only one async_write may be in flight on a WebSocket stream. A new write therefore starts only
  // when none is running, and each completion handler starts the next.
  void Send(std::string message, bool binary) override {
    queue_.emplace_back(std::move(message), binary);
    if (!writing_) WriteNext();
  }

  // The close frame waits until every queued message is written; WriteNext sends it once the queue
  // is empty.
  void CloseFrame() override {
    closing_ = true;
    if (!writing_) WriteNext();
  }

  // Closes the bare TCP socket beneath the TLS and WebSocket layers, so no close frame or TLS
  // alert is sent. The pending read then fails and lowers open_ws.
  void Drop() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).close(ignored);
  }

 private:
  void Read() {
    // Only one read is outstanding at a time, and each handler schedules the next. The self
    // capture of the pending read is what keeps the client alive.
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) {
        if (self->open_) self->server_.Update([&] { --self->server_.open_ws; });
        self->open_ = false;
        return;
      }
      // Text and binary payloads are both stored as raw bytes; consume empties the buffer for the
      // next message.
      std::string message = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(n);
      self->server_.Update([&] { self->server_.received.push_back(std::move(message)); });
      self->Read();
    });
  }

  void WriteNext() {
    if (queue_.empty()) {
      // close_sent_ stops a second CloseClients from sending another close frame.
      if (closing_ && !close_sent_) {
        close_sent_ = writing_ = true;
        ws_.async_close(
            websocket::close_code::normal,
            [self = this->shared_from_this()](beast::error_code) { self->writing_ = false; });
      }
      return;
    }
    writing_ = true;
    // The binary flag belongs to the stream, not to a message, so it is set just before each
    // write.
    ws_.binary(queue_.front().second);
    // The message stays at the front of the queue until the write completes, because the buffer
    // points into it. A failed write ends the chain, and the next Send or CloseFrame restarts it.
    ws_.async_write(net::buffer(queue_.front().first),
                    [self = this->shared_from_this()](beast::error_code ec, size_t) {
                      self->writing_ = false;
                      self->queue_.pop_front();
                      if (!ec) self->WriteNext();
                    });
  }

  websocket::stream<Stream> ws_;
  RawWsServer::Impl& server_;
  beast::flat_buffer buffer_;
  std::deque<std::pair<std::string, bool>> queue_;
  bool open_ = false, writing_ = false, closing_ = false, close_sent_ = false;
};

// Owns one accepted connection until it is upgraded, answered or stalled. Every pending handler
// holds a shared_ptr to it, so it is freed when its last handler returns without starting another.
template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
 public:
  // Args are the socket alone, or the socket and the TLS context for TlsSocket.
  template <class... Args>
  Connection(RawWsServer::Impl& server, Args&&... args)
      : stream_(std::forward<Args>(args)...), server_(server) {}

  void Start() {
    if constexpr (std::is_same_v<Stream, TlsSocket>) {
      stream_.async_handshake(net::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                // A failed handshake schedules nothing, so the connection is
                                // released and closed.
                                if (!ec) self->ReadRequest();
                              });
    } else {
      ReadRequest();
    }
  }

 private:
  void ReadRequest() {
    // Only one request is read per connection: the reply turns keep-alive off and no further read
    // follows.
    req_ = {};
    http::async_read(stream_, buffer_, req_,
                     [self = this->shared_from_this()](beast::error_code ec, size_t) {
                       if (!ec) self->OnRequest();
                     });
  }

  void OnRequest() {
    if (websocket::is_upgrade(req_)) {
      server_.Update([&] { server_.upgrades.push_back(Seen(req_)); });
      // The stream, with its TLS state, moves into the WebSocket client; this Connection is
      // released when the read handler returns.
      auto ws = std::make_shared<WsClientImpl<Stream>>(std::move(stream_), server_);
      // Held weakly, so ended clients lapse on their own; the list entries themselves are never
      // removed.
      server_.clients.push_back(ws);
      ws->Start(std::move(req_));
      return;
    }
    HttpReply reply;
    // The reply is copied under the lock so that a concurrent SetHttpReply cannot change it
    // halfway through.
    server_.Update([&] {
      server_.http_requests.push_back(Seen(req_));
      reply = server_.reply;
    });
    if (reply.stall) {
      server_.stalled.push_back(this->shared_from_this());
      return;
    }
    res_ = {};
    res_.version(11);
    // The status goes out as a plain number, so any code the test sets is sent, for example 503
    // with the default body.
    res_.result(unsigned(reply.status));
    if (!reply.reason.empty()) res_.reason(reply.reason);
    res_.set(http::field::content_type, "application/json");
    res_.body() = reply.body;
    // Content-Length from prepare_payload and the closed connection both tell the client where the
    // body ends.
    res_.keep_alive(false);
    res_.prepare_payload();
    http::async_write(stream_, res_, [self = this->shared_from_this()](beast::error_code, size_t) {
      beast::error_code ignored;
      beast::get_lowest_layer(self->stream_).shutdown(tcp::socket::shutdown_send, ignored);
    });
  }

  Stream stream_;
  RawWsServer::Impl& server_;
  beast::flat_buffer buffer_;
  Request req_;
  http::response<http::string_body> res_;
};

}  // namespace

void RawWsServer::Impl::Accept() {
  // A failed accept, such as after the context stops, ends the accept loop; each success re-arms
  // it.
  acceptor.async_accept(ioc, [this](beast::error_code ec, Socket socket) {
    if (ec) return;
    Update([&] { ++accepted; });
    if (tls) {
      std::make_shared<Connection<TlsSocket>>(*this, std::move(socket), *tls)->Start();
    } else {
      std::make_shared<Connection<Socket>>(*this, std::move(socket))->Start();
    }
    Accept();
  });
}

RawWsServer::RawWsServer(RawServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  const RawServerOptions& o = impl_->options;
  // TLS is chosen only by a non-empty cert_pem; the min and max bounds are OpenSSL protocol
  // version constants.
  if (!o.cert_pem.empty()) {
    auto ctx = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    if (o.min_tls_version || o.max_tls_version) {
      // Old protocol versions are only offered at security level 0.
      SSL_CTX_set_security_level(ctx->native_handle(), 0);
      SSL_CTX_set_cipher_list(ctx->native_handle(), "DEFAULT:@SECLEVEL=0");
    }
    if (o.min_tls_version) SSL_CTX_set_min_proto_version(ctx->native_handle(), o.min_tls_version);
    if (o.max_tls_version) SSL_CTX_set_max_proto_version(ctx->native_handle(), o.max_tls_version);
    ctx->use_certificate_chain(net::buffer(o.cert_pem));
    ctx->use_private_key(net::buffer(o.key_pem), net::ssl::context::pem);
    impl_->tls = std::move(ctx);
  }
  // Port 0 lets the kernel pick a free port; port() reads it back from the acceptor.
  tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  // The accept is queued before run starts, so run has pending work and does not return at once.
  impl_->Accept();
  impl_->thread = std::thread([this] { impl_->ioc.run(); });
}

RawWsServer::~RawWsServer() {
  // Stopping makes run return and leaves pending handlers unrun. The join must finish before Impl
  // is destroyed, because the thread uses it.
  impl_->ioc.stop();
  impl_->thread.join();
}

uint16_t RawWsServer::port() const {
  return impl_->acceptor.local_endpoint().port();
}

std::string RawWsServer::WsURL(std::string_view path) const {
  return std::string(impl_->tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) +
         std::string(path);
}

std::string RawWsServer::HttpBase() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

size_t RawWsServer::Accepted() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->accepted;
}

std::vector<SeenRequest> RawWsServer::Upgrades() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->upgrades;
}

std::vector<std::string> RawWsServer::Received() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->received;
}

bool RawWsServer::WaitForReceived(size_t n, std::chrono::milliseconds timeout) const {
  return impl_->Wait(timeout, [&] { return impl_->received.size() >= n; });
}

size_t RawWsServer::OpenWebSockets() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->open_ws;
}

bool RawWsServer::WaitForOpenWebSockets(size_t n, std::chrono::milliseconds timeout) const {
  // Unlike the other waits, this needs an exact match rather than at least n, so it can wait for
  // sockets to close, for example n = 0 after DropClients.
  return impl_->Wait(timeout, [&] { return impl_->open_ws == n; });
}

void RawWsServer::SendToClients(const std::string& message, bool binary) {
  // Expired weak pointers are skipped, so only clients that are still alive get the message.
  impl_->OnIoThread([&] {
    for (auto& weak : impl_->clients) {
      if (auto c = weak.lock()) c->Send(message, binary);
    }
  });
}

void RawWsServer::CloseClients() {
  impl_->OnIoThread([&] {
    for (auto& weak : impl_->clients) {
      if (auto c = weak.lock()) c->CloseFrame();
    }
  });
}

void RawWsServer::DropClients() {
  impl_->OnIoThread([&] {
    for (auto& weak : impl_->clients) {
      if (auto c = weak.lock()) c->Drop();
    }
  });
}

void RawWsServer::SetHttpReply(HttpReply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->reply = std::move(reply);
}

std::vector<SeenRequest> RawWsServer::HttpRequests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->http_requests;
}

bool RawWsServer::WaitForHttpRequests(size_t n, std::chrono::milliseconds timeout) const {
  return impl_->Wait(timeout, [&] { return impl_->http_requests.size() >= n; });
}

}  // namespace testsupport
