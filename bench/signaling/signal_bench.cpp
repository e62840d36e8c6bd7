// Load on velmira-signal: N WebSocket clients on loopback register, then pairs of them trade
// "ice" messages through the server at a set total rate for a bounded time. Prints the registered
// connections the server holds, the forwarded messages per second and the forward latency
// (p50/p99, send to receipt, measured in this process).
//
// With --shared 1 the same load runs twice in one go: first on one node alone, then on two nodes
// sharing a redis-server (started here on loopback), the connections spread evenly over both and
// half of the pairs split between the nodes, so half of the messages cross from node to node
// through Redis. Both sets of figures are printed, then a table side by side.
//
// Run inside a loopback-only namespace with enough descriptors, e.g.
//   unshare -rn sh -c 'ip link set lo up; ulimit -n 20000; exec build/bench/signal_bench'
// Options: --connections N (10000) --seconds S (10) --rate R (20000) --server-threads T (2)
//          --shared 0|1 (0)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "redis_process.h"
#include "signal_server_process.h"
#include "signaling/message.h"
#include "ws_test_client.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Settings {
  int connections = 10000;
  int seconds = 10;
  int rate = 20000;
  int server_threads = 2;
  bool shared = false;
};

// Nine-digit peer IDs from 100000000 on, so a connection and its partner i^1 differ only in the
// last bit, e.g. 100000004 and 100000005.
std::string PeerID(int i) {
  return std::to_string(100000000 + i);
}

// Senders and receivers run in this one process, so the same steady clock stamps both ends of a
// forward.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// All Conn objects of one run write into one Stats; every handler runs on the single thread that
// drives the io_context.
struct Stats {
  std::vector<int64_t> latencies_ns;
  int64_t received = 0;
  int64_t errors = 0;
  int64_t failed_connections = 0;
  // Counts registrations queued for sending, not ones the server confirmed.
  int registered_sent = 0;
};

class Conn : public std::enable_shared_from_this<Conn> {
 public:
  // Each Conn is one WebSocket client; pending handlers hold it through shared_from_this, and the
  // conns vector in RunLoad holds it as well.
  Conn(net::io_context& ioc, int index, Stats& stats, bool& measuring)
      : ws_(ioc), index_(index), stats_(stats), measuring_(measuring) {}

  template <class Done>
  void Open(const tcp::endpoint& server, Done done) {
    // The chain is connect, then handshake, then register; `done` is called once, either from Fail
    // or after the registration is queued and reading has started.
    ws_.next_layer().async_connect(server, [self = shared_from_this(), server,
                                            done](beast::error_code ec) {
      if (ec) return self->Fail(done);
      self->ws_.auto_fragment(false);
      self->ws_.async_handshake(
          "127.0.0.1:" + std::to_string(server.port()), "/ws", [self, done](beast::error_code ec) {
            if (ec) return self->Fail(done);
            signaling::SignalMessage reg{"register", PeerID(self->index_), "", {}, ""};
            self->Send(signaling::EncodeMessage(reg));
            self->stats_.registered_sent++;
            self->Read();
            done();
          });
    });
  }

  // Queued so that only one async_write is outstanding on the stream at a time.
  void Send(std::string text) {
    out_.push_back(std::move(text));
    if (!writing_) WriteNext();
  }

  int index() const { return index_; }

 private:
  template <class Done>
  void Fail(Done done) {
    stats_.failed_connections++;
    done();
  }

  void WriteNext() {
    if (out_.empty()) return;
    writing_ = true;
    // The buffer points into out_.front(), which is popped only after the write completes, so the
    // bytes stay alive during the write; deque push_back keeps that element in place.
    ws_.async_write(net::buffer(out_.front()),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                      self->writing_ = false;
                      self->out_.pop_front();
                      // After a write error the queue stops draining until the next Send calls
                      // WriteNext again.
                      if (!ec) self->WriteNext();
                    });
  }

  void Read() {
    // Each completed read re-arms itself; an error ends the chain, and the connection is then read
    // no more.
    ws_.async_read(buf_, [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return;
      std::string text = beast::buffers_to_string(self->buf_.data());
      self->buf_.consume(n);
      self->OnMessage(text);
      self->Read();
    });
  }

  // Only messages carrying a "candidate" member count, and only while measuring; the latency is
  // taken from the send time in nanoseconds before the first space, e.g. "5000 candidate:7 ..."
  // gives 5000.
  void OnMessage(const std::string& text) {
    auto m = signaling::DecodeMessage(text);
    if (!m) return;
    if (m->Type == "error") {
      stats_.errors++;
      return;
    }
    auto it = m->Payload.find("candidate");
    if (it == m->Payload.end() || !measuring_) return;
    int64_t sent = std::stoll(it->second.substr(0, it->second.find(' ')));
    stats_.latencies_ns.push_back(NowNs() - sent);
    stats_.received++;
  }

  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buf_;
  std::deque<std::string> out_;
  bool writing_ = false;
  int index_;
  Stats& stats_;
  bool& measuring_;
};

// User plus system CPU time of a process, in seconds.
double CPUSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // rfind finds the last ')', since the command name in parentheses may itself hold one; the
  // stream then starts at the state field.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skip;
  // Eleven skips pass the state through cmajflt fields, leaving utime and stime next, both in
  // clock ticks.
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

long RSSKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    // Drops the rest of the line so the next read is the next key.
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

// Reads the integer after "registered": in the /healthz body; -1 when the key is absent.
int RegisteredOnServer(uint16_t port) {
  auto r = testsupport::HttpGet(port, "/healthz");
  size_t at = r.body.find("\"registered\":");
  return at == std::string::npos ? -1 : std::stoi(r.body.substr(at + 13));
}

// nth_element reorders v in place and returns milliseconds; k is clamped, so p = 1.0 yields the
// maximum, and 1000 samples at p = 0.99 give k = 990.
double Percentile(std::vector<int64_t>& v, double p) {
  if (v.empty()) return 0;
  size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return double(v[k]) / 1e6;
}

// Raises the soft descriptor limit to the hard limit, then rereads it to tell whether `needed`
// fits.
bool RaiseDescriptorLimit(int needed) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  getrlimit(RLIMIT_NOFILE, &lim);
  return lim.rlim_cur >= rlim_t(needed);
}

Settings Parse(int argc, char** argv) {
  Settings s;
  // Arguments are read as key-value pairs; unknown keys are ignored and a trailing key without
  // value is dropped.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    int v = std::atoi(argv[i + 1]);
    if (k == "--connections")
      s.connections = v;
    else if (k == "--seconds")
      s.seconds = v;
    else if (k == "--rate")
      s.rate = v;
    else if (k == "--server-threads")
      s.server_threads = v;
    else if (k == "--shared")
      s.shared = v != 0;
  }
  // Clears the low bit so every connection has a partner, with at least one pair: 10001 becomes
  // 10000, and 1 becomes 0 and then 2.
  s.connections = std::max(2, s.connections & ~1);
  return s;
}

struct Figures {
  double per_second = 0, p50 = 0, p99 = 0, pmax = 0;
  int64_t received = 0, sent = 0, errors = 0;
};

// One run of the load against `ports` (one per node): connection i goes to node NodeOf(i).
Figures RunLoad(const Settings& cfg, const std::vector<uint16_t>& ports,
                const std::function<int(int)>& node_of, const std::vector<pid_t>& server_pids) {
  // The concurrency hint of one matches the single thread that runs all handlers here.
  net::io_context ioc(1);
  Stats stats;
  // Room for one latency per message the run can send, plus slack, so the vector does not
  // reallocate while timing.
  stats.latencies_ns.reserve(size_t(cfg.rate) * size_t(cfg.seconds) + 1024);
  bool measuring = false;
  std::vector<std::shared_ptr<Conn>> conns;

  // Connect with a bounded number of handshakes in flight.
  auto t0 = Clock::now();
  int next = 0, in_flight = 0;
  std::function<void()> open_more = [&] {
    // At most 256 connects and handshakes are in flight; each completion decrements the count and
    // calls open_more to start the next.
    while (in_flight < 256 && next < cfg.connections) {
      int i = next++;
      auto c = std::make_shared<Conn>(ioc, i, stats, measuring);
      conns.push_back(c);
      ++in_flight;
      tcp::endpoint ep(net::ip::make_address("127.0.0.1"), ports[size_t(node_of(i))]);
      // Capturing locals by reference holds because run_one is driven in this function until every
      // connection has completed.
      c->Open(ep, [&] {
        --in_flight;
        open_more();
      });
    }
  };
  open_more();
  while (next < cfg.connections || in_flight > 0) ioc.run_one();
  // Let the registrations land before asking the servers.
  int held = 0;
  // Polls the servers up to 200 times 50 ms, 10 s, until they hold as many registrations as
  // connections that did not fail.
  for (int i = 0; i < 200 && held < cfg.connections - stats.failed_connections; ++i) {
    ioc.run_for(std::chrono::milliseconds(50));
    held = 0;
    for (uint16_t port : ports) held += std::max(0, RegisteredOnServer(port));
  }
  double connect_s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("connected and registered: %d of %d in %.1f s (%lld failed)\n", stats.registered_sent,
              cfg.connections, connect_s, (long long)stats.failed_connections);
  std::printf("registered connections held (/healthz of %zu node(s)): %d\n", ports.size(), held);

  // Traffic: connection i talks to its partner i^1, senders taken round-robin.
  measuring = true;
  double server_cpu0 = 0;
  for (pid_t pid : server_pids) server_cpu0 += CPUSeconds(pid);
  double bench_cpu0 = CPUSeconds(getpid());
  int64_t sent = 0, seq = 0;
  size_t turn = 0;
  auto start = Clock::now();
  auto stop_at = start + std::chrono::seconds(cfg.seconds);
  net::steady_timer tick(ioc);
  std::function<void()> pace = [&] {
    auto now = Clock::now();
    if (now >= stop_at) return;
    // Messages owed since start, e.g. 0.25 s at 20000/s gives 5000; each 500 µs tick sends at most
    // rate/100+1, 201 here, so a stall is caught up gradually.
    int64_t due = int64_t(std::chrono::duration<double>(now - start).count() * cfg.rate);
    for (int64_t k = 0; sent < due && k < cfg.rate / 100 + 1; ++k, ++sent) {
      // Senders are taken round-robin over all connections, each addressing its partner index^1.
      Conn& from = *conns[turn++ % conns.size()];
      signaling::SignalMessage m{
          "ice",
          PeerID(from.index()),
          PeerID(from.index() ^ 1),
          {{"candidate", std::to_string(NowNs()) + " candidate:" + std::to_string(++seq) +
                             " 1 udp 2122260223 127.0.0.1 50000 typ host"}},
          ""};
      from.Send(signaling::EncodeMessage(m));
    }
    tick.expires_after(std::chrono::microseconds(500));
    tick.async_wait([&](beast::error_code ec) {
      if (!ec) pace();
    });
  };
  pace();
  // Runs 2 s past stop_at so messages in flight can arrive; elapsed leaves those 2 s out, while
  // the CPU shares below divide by elapsed + 2.
  ioc.run_until(stop_at + std::chrono::seconds(2));
  double elapsed = std::chrono::duration<double>(stop_at - start).count();

  Figures f;
  // Copied because Percentile reorders its argument.
  std::vector<int64_t> lat = stats.latencies_ns;
  f.received = stats.received;
  f.sent = sent;
  f.errors = stats.errors;
  f.per_second = double(stats.received) / elapsed;
  f.p50 = Percentile(lat, 0.50);
  f.p99 = Percentile(lat, 0.99);
  f.pmax = Percentile(lat, 1.0);
  std::printf("forwarded: %lld of %lld sent in %.1f s = %.0f msg/s (errors %lld)\n",
              (long long)f.received, (long long)f.sent, elapsed, f.per_second, (long long)f.errors);
  std::printf("forward latency: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", f.p50, f.p99, f.pmax);
  // Starts at minus the CPU time read before traffic, so the loop leaves the servers' CPU used
  // during the run.
  double server_cpu = -server_cpu0;
  double rss = 0;
  for (pid_t pid : server_pids) {
    server_cpu += CPUSeconds(pid);
    rss += double(RSSKiB(pid)) / 1024;
  }
  std::printf("CPU while forwarding: servers %.0f%%, bench %.0f%% of one core\n",
              100 * server_cpu / (elapsed + 2),
              100 * (CPUSeconds(getpid()) - bench_cpu0) / (elapsed + 2));
  std::printf("resident memory: servers %.0f MiB, bench %.0f MiB\n", rss,
              double(RSSKiB(getpid())) / 1024);
  return f;
}

std::vector<std::string> ServerArgs(const Settings& cfg) {
  // Each connection sends rate/connections messages per second on average; the cap allows four
  // times that, at least 50: 20000/s over 10000 connections gives 8, so 50.
  int per_connection = std::max(50, 4 * cfg.rate / cfg.connections);
  // Every client comes from 127.0.0.1, so the per-address cap is off here.
  return {"--max-connections",
          std::to_string(cfg.connections + 100),
          "--max-messages-per-second",
          std::to_string(per_connection),
          "--threads",
          std::to_string(cfg.server_threads),
          "--max-connections-per-ip",
          "0"};
}

}  // namespace

int main(int argc, char** argv) {
  Settings cfg = Parse(argc, argv);
  // The 100 extra descriptors leave room beyond the client sockets.
  if (!RaiseDescriptorLimit(cfg.connections + 100)) {
    std::fprintf(stderr, "need %d open files: raise `ulimit -n` first\n", cfg.connections + 100);
    return 1;
  }
  std::printf("signaling bench: %d connections, %d s at %d msg/s, server threads %d\n",
              cfg.connections, cfg.seconds, cfg.rate, cfg.server_threads);

  Figures single;
  {
    auto server = testsupport::SignalServerProcess::Start(ServerArgs(cfg));
    if (!server) {
      std::fprintf(stderr, "%s\n", server.error().message().c_str());
      return 1;
    }
    std::printf("\n-- one node\n");
    // A single node, so every connection maps to port index 0.
    single = RunLoad(cfg, {(*server)->port()}, [](int) { return 0; }, {(*server)->pid()});
    int status = (*server)->Stop(std::chrono::seconds(20));
    std::printf("server exit status after SIGTERM: %d\n", status);
  }
  if (!cfg.shared) return 0;

  auto redis = testsupport::RedisProcess::Start();
  if (!redis) {
    std::fprintf(stderr, "%s\n", redis.error().message().c_str());
    return 1;
  }
  std::vector<std::unique_ptr<testsupport::SignalServerProcess>> nodes;
  for (int i = 0; i < 2; ++i) {
    auto node = testsupport::SignalServerProcess::Start(
        ServerArgs(cfg), {{"VELMIRA_SIGNAL_REDIS", (*redis)->URL()}});
    // A node counts as up only once its log shows "redis: up:" within 10 s.
    if (!node || !(*node)->WaitForLog("redis: up:", std::chrono::seconds(10))) {
      std::fprintf(stderr, "node %d did not come up\n", i);
      return 1;
    }
    nodes.push_back(std::move(*node));
  }
  // Pairs (2p, 2p+1): even p both on node p/2 % 2 (local), odd p split over the two nodes.
  auto node_of = [](int i) {
    int pair = i >> 1;
    return pair % 2 == 0 ? (pair / 2) % 2 : i & 1;
  };
  std::printf("\n-- two nodes and Redis, half of the messages between the nodes\n");
  // The Redis process is counted with the nodes in the CPU and memory figures.
  Figures shared = RunLoad(cfg, {nodes[0]->port(), nodes[1]->port()}, node_of,
                           {nodes[0]->pid(), nodes[1]->pid(), (*redis)->pid()});
  for (auto& n : nodes) std::printf("node exit status after SIGTERM: %d\n", n->Stop());

  // Both runs are printed as a Markdown table for side-by-side comparison.
  std::printf("\n| setup | forwarded msg/s | p50 ms | p99 ms | errors |\n");
  std::printf("|---|---|---|---|---|\n");
  std::printf("| one node | %.0f | %.2f | %.2f | %lld |\n", single.per_second, single.p50,
              single.p99, (long long)single.errors);
  std::printf("| two nodes + Redis (half crossing) | %.0f | %.2f | %.2f | %lld |\n",
              shared.per_second, shared.p50, shared.p99, (long long)shared.errors);
  return 0;
}
