// One asynchronous connection to Redis through hiredis, driven by the server's own io_context:
// hiredis asks for read and write readiness through its event hooks, and this adapter waits for
// it with an Asio descriptor on one strand. Every call below, every hiredis call and every
// callback happen on that strand, so hiredis never runs on two threads at once.
//
// Lifetime: the object owns its redisAsyncContext. hiredis may also end the context by itself
// (connection refused, dropped, protocol error); the object then reports `on_down` once and holds
// no context any more. Destroying the object frees a context it still holds, and every callback
// still waiting then runs with a null reply. Never destroy it from inside one of its own callbacks
// (hiredis is still on the stack): post the destruction to the strand.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct redisAsyncContext;
struct redisReply;

namespace signal_server {

class RedisConnection {
 public:
  using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
  // A reply, or null when the connection ended first.
  using Callback = std::function<void(const redisReply*)>;

  struct Handlers {
    std::function<void()> on_up;                      // connected
    std::function<void(const std::string&)> on_down;  // refused or lost; at most once
  };

  // Starts connecting to `address` (a numeric IPv4 or IPv6 address) and `port`. On the strand.
  RedisConnection(Strand strand, const std::string& address, uint16_t port, Handlers handlers);
  ~RedisConnection();
  RedisConnection(const RedisConnection&) = delete;
  RedisConnection& operator=(const RedisConnection&) = delete;

  // Queues one command (binary-safe arguments). False when there is no connection to queue it on;
  // `done` is then not called.
  bool Command(const std::vector<std::string>& args, Callback done);
  // SUBSCRIBE `channel`: `on_reply` runs for the confirmation and for every message, and once
  // with null when the connection ends.
  bool Subscribe(const std::string& channel, Callback on_reply);

  // Stops taking commands, lets those sent get their replies, then closes (on_down follows).
  void Disconnect();

  bool Connected() const { return context_ != nullptr && up_; }
  // No context any more: closed, refused or lost.
  bool Gone() const { return context_ == nullptr; }

 private:
  struct Watch;
  static void OnConnect(const redisAsyncContext* ac, int status);
  static void OnDisconnect(const redisAsyncContext* ac, int status);
  void Down(const std::string& why);

  Strand strand_;
  Handlers handlers_;
  redisAsyncContext* context_ = nullptr;
  std::shared_ptr<Watch> watch_;
  Callback subscription_;
  bool up_ = false;
  bool reported_down_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for work posted from the constructor
};

}  // namespace signal_server
