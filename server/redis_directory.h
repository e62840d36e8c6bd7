// Shared mode: the registrations, routing and presence of several velmira-signal nodes, kept in
// Redis (the Directory of hub.h).
//
// In Redis, per number N:
//   velmira:reg:N    "<node id>:<generation>" of the connection that holds N, with a time-to-live
//                    of registration_ttl, refreshed every third of it while the connection lives
//                    and removed when it closes; a node that dies loses its numbers that way;
//   velmira:owner:N  the digest of the owner proof bound to N (registration_rules.h), kept for
//                    owner_proof_ttl after the number's last registration.
// Each node has a random id and subscribes to the channel velmira:node:<id>. A message for a
// number held by another node is published there (one script reads velmira:reg:N and publishes,
// so the hop is atomic) and that node delivers it as if it were local; since every node sends all
// its Redis commands over one connection, in the order its connections hand them over, and reads
// its channel over one other, messages between two clients keep their order. When a registration
// takes a number over, the node that held it is told on its channel to close that connection.
//
// Redis trouble: while Redis cannot be reached (connection refused or lost, or no answer to a
// PING within 3 s) the node serves its own connections alone, /healthz says "redis":"down", and
// it reconnects with back-off (0.25 s doubling to 2 s). One log line per change of state. Back up,
// it writes its registrations again (a number taken meanwhile by another node is closed here).
//
// Threads: every hiredis call and callback, every timer and all state below run on one strand of
// the server's io_context (redis_connection.h is the Asio adapter for hiredis; there is no thread
// of its own). The Directory operations may be called from any connection's strand: they post to
// this strand and their callbacks run on it. Up() and NodeID() are safe from any thread.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "directory.h"
#include "http_api.h"
#include "hub.h"
#include "redis_connection.h"
#include "redis_url.h"

namespace signal_server {

struct RedisScript;

class RedisDirectory final : public Directory, public SharedStatus {
 public:
  struct Settings {
    RedisURL url;
    std::chrono::seconds registration_ttl{30};
    std::chrono::seconds owner_proof_ttl{std::chrono::hours(24 * 30)};
  };

  // `hub` outlives the directory. Nothing happens before Start.
  RedisDirectory(boost::asio::io_context& ioc, Settings settings, Hub& hub);
  // Call only once the io_context has stopped running.
  ~RedisDirectory() override;

  // Connects, and keeps connecting, in the background.
  void Start();
  // For a shutdown, once the connections of the node have closed (their registrations released):
  // stops reconnecting, lets Redis answer what was sent, closes, then calls `done` (on the
  // directory's strand; within about 2 s even if Redis does not answer).
  void Close(std::function<void()> done);

  bool Up() const override { return up_.load(); }
  const std::string& NodeID() const override { return node_id_; }

  void Register(Claim claim, std::function<void(std::optional<Verdict>)> done) override;
  void Release(const std::string& number, uint64_t generation) override;
  void Route(const std::string& target, std::string text, std::function<void(bool)> done) override;
  void Online(const std::string& number, std::function<void(std::optional<bool>)> done) override;

 private:
  using Strand = RedisConnection::Strand;

  void Connect();
  void OnCommandConnectionUp(uint64_t session);
  void OnSubscriptionUp(uint64_t session);
  void MaybeUp();
  void Fail(uint64_t session, const std::string& why);
  void Heartbeat();
  void ScheduleRefresh();
  void RefreshAll();
  void Dispatch(const redisReply* reply);
  void WaitClosed(std::function<void()> done, int polls_left);

  bool Send(const std::vector<std::string>& args, RedisConnection::Callback done);
  bool Eval(const RedisScript& script, std::vector<std::string> keys, std::vector<std::string> args,
            RedisConnection::Callback done);
  void Claim(Directory::Claim claim, std::function<void(std::optional<Verdict>)> done, int attempt);

  std::string Value(uint64_t generation) const;

  const Settings settings_;
  Hub& hub_;
  const std::string node_id_;
  Strand strand_;
  boost::asio::ip::tcp::resolver resolver_;
  boost::asio::steady_timer reconnect_, heartbeat_, refresh_, connect_deadline_, closing_;

  // On the strand.
  std::unique_ptr<RedisConnection> commands_, subscription_;
  std::vector<std::unique_ptr<RedisConnection>> retired_;  // given up, destroyed on the next turn
  uint64_t session_ = 0;  // one per connection attempt; callbacks of older ones are ignored
  int setup_pending_ = 0;
  bool commands_ready_ = false, subscribed_ = false;
  std::chrono::milliseconds backoff_{250};
  std::optional<std::chrono::steady_clock::time_point> ping_sent_;
  size_t in_flight_ = 0;
  enum class Logged { kNothing, kUp, kDown } logged_ = Logged::kNothing;
  bool stopping_ = false;

  std::atomic<bool> up_{false};
};

}  // namespace signal_server
