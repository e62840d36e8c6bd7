/*
 * Runs the server process. Start builds the optional Redis directory and the HTTP API, loads TLS,
 * binds the listener, and only then starts the directory. Run arms the signal handler, posts the
 * first Accept to the control strand and runs the io_context on the configured number of threads.
 * Each accepted socket is checked against the total and per-address limits, then handed to a plain
 * or TLS HttpSession on its own strand. On a signal Stop closes the acceptor, shuts connections
 * down, closes Redis and cancels the grace timer; if the timer is not cancelled first, after 5 s
 * it stops the io_context.
 */
#include "server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <csignal>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "http_session.h"
#include "redis_directory.h"
#include "shared.h"

namespace signal_server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

// Upper bound from the signal to ioc.stop(), however long connections or Redis take.
constexpr std::chrono::seconds kShutdownGrace{5};

// IPv6 addresses are bracketed, e.g. "[::1]:8080".
std::string Describe(const tcp::endpoint& ep) {
  std::string addr = ep.address().to_string();
  if (ep.address().is_v6()) addr = "[" + addr + "]";
  return addr + ":" + std::to_string(ep.port());
}

base::Result<std::unique_ptr<net::ssl::context>> LoadTLS(const Options& o) {
  try {
    // Exceptions thrown while loading the certificate or key become an error naming both paths.
    auto ctx = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
    ctx->set_options(net::ssl::context::default_workarounds | net::ssl::context::single_dh_use);
    ctx->use_certificate_chain_file(o.tls_cert);
    ctx->use_private_key_file(o.tls_key, net::ssl::context::pem);
    return ctx;
  } catch (const std::exception& e) {
    return base::Failf("TLS certificate {} / key {}: {}", o.tls_cert, o.tls_key, e.what());
  }
}

}  // namespace

struct Server::Impl {
  explicit Impl(Options o) : shared(std::move(o)) {}

  void Accept() {
    // Each socket gets a new strand, so its session's handlers are serialised apart from the
    // control strand that runs this completion.
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, PlainSocket socket) {
      OnAccept(ec, std::move(socket));
    });
  }

  void OnAccept(beast::error_code ec, PlainSocket socket) {
    // An aborted accept or a closed acceptor means Stop has run. The loop is not re-armed, so
    // accepting ends.
    if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors or similar: wait a little instead of spinning on the error.
      base::Log("accept failed:", ec.message());
      // Retries after 100 ms on the control strand.
      retry.expires_after(std::chrono::milliseconds(100));
      retry.async_wait([this](beast::error_code ec) {
        if (!ec) Accept();
      });
      return;
    }
    beast::error_code peer_ec;
    tcp::endpoint peer = socket.remote_endpoint(peer_ec);
    // "?" when the peer has already gone and its endpoint cannot be read.
    std::string name = peer_ec ? "?" : Describe(peer);
    std::string address = peer_ec ? "?" : peer.address().to_string();
    const Options& o = shared.options;
    if (shared.tracker.Count() >= size_t(o.max_connections)) {
      base::Log("connection", name, "refused: connection limit reached");
      socket.close(peer_ec);
    } else if (o.max_connections_per_ip > 0 &&
               shared.tracker.CountFrom(address) >= size_t(o.max_connections_per_ip)) {
      // One line per address and minute at most: a flood must not fill the log.
      auto now = std::chrono::steady_clock::now();
      // operator[] inserts a zero time_point for a new address, which the check below treats as
      // never logged.
      auto& last = per_ip_logged[address];
      if (last == std::chrono::steady_clock::time_point{} ||
          now - last >= std::chrono::minutes(1)) {
        base::Log("connection", name, "refused: more than", o.max_connections_per_ip,
                  "connections from", address);
        last = now;
      }
      // Bounds the map by clearing it whole; cleared addresses may then log again within the
      // minute.
      if (per_ip_logged.size() > 10000) per_ip_logged.clear();
      socket.close(peer_ec);
    } else {
      socket.set_option(tcp::no_delay(true), peer_ec);
      if (shared.tls) {
        std::make_shared<HttpSession<TlsStream>>(shared, name, address, std::move(socket),
                                                 *shared.tls)
            ->Run();
      } else {
        std::make_shared<HttpSession<TcpStream>>(shared, name, address, std::move(socket))->Run();
      }
    }
    // Re-armed after every socket, accepted or refused.
    Accept();
  }

  // On the control strand.
  void Stop(int signal_number) {
    base::Log("shutting down on signal", signal_number);
    beast::error_code ignored;
    acceptor.close(ignored);
    retry.cancel();
    grace.expires_after(kShutdownGrace);
    grace.async_wait([this](beast::error_code ec) {
      if (!ec) ioc.stop();
    });
    // Once every connection is gone (in shared mode: and their registrations are released in
    // Redis), nothing is left to wait for.
    shared.tracker.ShutdownAll([this] {
      // Close calls done on the directory's strand, so the cancel is posted to control, which owns
      // grace.
      auto done = [this] { net::post(control, [this] { grace.cancel(); }); };
      if (redis) {
        redis->Close(done);
      } else {
        done();
      }
    });
  }

  // Declared before ioc, so it is destroyed after ioc and after everything that refers to it.
  Shared shared;
  net::io_context ioc;
  // Shared mode. After the io_context (destroyed before it) and after the hub it calls.
  std::unique_ptr<RedisDirectory> redis;
  // The acceptor, its timers and the signal handler share one strand: the I/O threads never
  // touch them at the same time.
  Strand control{net::make_strand(ioc)};
  tcp::acceptor acceptor{control};
  net::steady_timer retry{control};
  net::steady_timer grace{control};
  net::signal_set signals{control, SIGINT, SIGTERM};
  // When a refusal for too many connections from an address was last logged; control strand.
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> per_ip_logged;
};

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Server::~Server() = default;

base::Status Server::Start() {
  const Options& o = impl_->shared.options;
  if (o.redis) {
    // Built before HttpApi so that the API and the hub get the directory pointer.
    impl_->redis = std::make_unique<RedisDirectory>(
        impl_->ioc,
        RedisDirectory::Settings{
            *o.redis, o.registration_ttl,
            std::chrono::duration_cast<std::chrono::seconds>(o.owner_proof_ttl)},
        impl_->shared.hub);
    impl_->shared.hub.SetDirectory(impl_->redis.get());
  }
  impl_->shared.http = std::make_unique<HttpApi>(
      impl_->shared.hub, HttpSettings{o.presence_token, o.max_presence_per_second},
      impl_->redis.get());
  if (!o.tls_cert.empty()) {
    auto tls = LoadTLS(o);
    if (!tls) return base::Fail(tls.error());
    impl_->shared.tls = std::move(*tls);
  }
  beast::error_code ec;
  tcp::resolver resolver(impl_->ioc);
  auto found = resolver.resolve(o.listen_host, std::to_string(o.listen_port),
                                tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || found.empty()) {
    return base::Failf("--listen: cannot resolve \"{}\": {}", o.listen_host, ec.message());
  }
  tcp::endpoint ep = found.begin()->endpoint();
  auto& acceptor = impl_->acceptor;
  if (acceptor.open(ep.protocol(), ec); ec)
    return base::Failf("listen {}: {}", Describe(ep), ec.message());
  // Lets a restart bind while sockets of the previous process are still in TIME_WAIT.
  acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (acceptor.bind(ep, ec); ec) return base::Failf("listen {}: {}", Describe(ep), ec.message());
  if (acceptor.listen(net::socket_base::max_listen_connections, ec); ec) {
    return base::Failf("listen {}: {}", Describe(ep), ec.message());
  }
  tcp::endpoint bound = acceptor.local_endpoint(ec);
  base::Log("listening on", Describe(bound), impl_->shared.tls ? "(wss, https)" : "(ws, http)");
  // Redis starts connecting only after the listener is bound, so a failed bind returns without
  // touching Redis.
  if (impl_->redis) impl_->redis->Start();
  return {};
}

void Server::Run() {
  // Writes to a closed socket then return an error instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  Impl& s = *impl_;
  s.signals.async_wait([&s](beast::error_code ec, int signal_number) {
    if (!ec) s.Stop(signal_number);
  });
  net::post(s.control, [&s] { s.Accept(); });
  // 0 threads means one per hardware thread, at least 1. The calling thread is one of them, so the
  // pool starts at 1.
  int threads = s.shared.options.threads > 0
                    ? s.shared.options.threads
                    : int(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&s] { s.ioc.run(); });
  s.ioc.run();
  // Joins once ioc.run() returns, after Stop's connections are closed or the grace timer stops it.
  for (auto& t : pool) t.join();
  base::Log("stopped");
}

}  // namespace signal_server
