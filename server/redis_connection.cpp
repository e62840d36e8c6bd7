#include "redis_connection.h"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace signal_server {

namespace net = boost::asio;

// The readiness hiredis asked for, and the waits that serve it. Shared with the pending waits, so
// that a wait finishing after hiredis dropped the context finds `gone` and does nothing.
struct RedisConnection::Watch {
  Watch(Strand s, int fd) : strand(std::move(s)), descriptor(strand, fd) {}

  Strand strand;
  net::posix::stream_descriptor descriptor;
  redisAsyncContext* context = nullptr;
  bool want_read = false, want_write = false;
  bool read_armed = false, write_armed = false;
  bool gone = false;

  static void ArmRead(const std::shared_ptr<Watch>& w) {
    if (w->read_armed || w->gone) return;
    w->read_armed = true;
    w->descriptor.async_wait(
        net::posix::stream_descriptor::wait_read,
        net::bind_executor(w->strand, [w](const boost::system::error_code& ec) {
          w->read_armed = false;
          if (ec || w->gone || !w->want_read) return;
          redisAsyncHandleRead(w->context);  // re-arms through AddRead while it wants more
        }));
  }
  static void ArmWrite(const std::shared_ptr<Watch>& w) {
    if (w->write_armed || w->gone) return;
    w->write_armed = true;
    w->descriptor.async_wait(
        net::posix::stream_descriptor::wait_write,
        net::bind_executor(w->strand, [w](const boost::system::error_code& ec) {
          w->write_armed = false;
          if (ec || w->gone || !w->want_write) return;
          redisAsyncHandleWrite(w->context);
        }));
  }

  // The hooks hiredis calls; `data` is the connection whose context it is.
  static RedisConnection* Owner(void* data) { return static_cast<RedisConnection*>(data); }
  static void AddRead(void* data) {
    auto& w = Owner(data)->watch_;
    w->want_read = true;
    ArmRead(w);
  }
  static void DelRead(void* data) { Owner(data)->watch_->want_read = false; }
  static void AddWrite(void* data) {
    auto& w = Owner(data)->watch_;
    w->want_write = true;
    ArmWrite(w);
  }
  static void DelWrite(void* data) { Owner(data)->watch_->want_write = false; }
  // The context is going away (hiredis closes the descriptor itself).
  static void Cleanup(void* data) {
    RedisConnection* owner = Owner(data);
    auto& w = owner->watch_;
    w->gone = true;
    boost::system::error_code ignored;
    w->descriptor.cancel(ignored);
    (void)w->descriptor.release();
    owner->context_ = nullptr;
  }
};

namespace {

// Regular commands: the callback is called exactly once and then freed.
void RunOnce(redisAsyncContext*, void* reply, void* privdata) {
  std::unique_ptr<RedisConnection::Callback> done(
      static_cast<RedisConnection::Callback*>(privdata));
  (*done)(static_cast<const redisReply*>(reply));
}

// A subscription: the callback belongs to the connection and is called for every reply.
void RunEach(redisAsyncContext*, void* reply, void* privdata) {
  (*static_cast<RedisConnection::Callback*>(privdata))(static_cast<const redisReply*>(reply));
}

}  // namespace

RedisConnection::RedisConnection(Strand strand, const std::string& address, uint16_t port,
                                 Handlers handlers)
    : strand_(std::move(strand)), handlers_(std::move(handlers)) {
  redisAsyncContext* ac = redisAsyncConnect(address.c_str(), port);
  if (ac == nullptr || ac->err != 0) {
    std::string why = ac == nullptr ? "out of memory" : ac->errstr;
    if (ac != nullptr) redisAsyncFree(ac);
    // Reported from the strand, like every other outcome, never from inside the constructor.
    net::post(strand_, [this, alive = std::weak_ptr<int>(alive_), why] {
      if (alive.lock()) Down(why);
    });
    return;
  }
  context_ = ac;
  ac->data = this;
  watch_ = std::make_shared<Watch>(strand_, ac->c.fd);
  watch_->context = ac;
  ac->ev.data = this;
  ac->ev.addRead = &Watch::AddRead;
  ac->ev.delRead = &Watch::DelRead;
  ac->ev.addWrite = &Watch::AddWrite;
  ac->ev.delWrite = &Watch::DelWrite;
  ac->ev.cleanup = &Watch::Cleanup;
  redisAsyncSetConnectCallback(ac, &RedisConnection::OnConnect);
  redisAsyncSetDisconnectCallback(ac, &RedisConnection::OnDisconnect);
  // The first write readiness tells whether the connect succeeded.
  Watch::AddRead(this);
  Watch::AddWrite(this);
}

RedisConnection::~RedisConnection() {
  reported_down_ = true;                              // no report from the teardown below
  if (context_ != nullptr) redisAsyncFree(context_);  // pending callbacks get null; Cleanup runs
}

void RedisConnection::OnConnect(const redisAsyncContext* ac, int status) {
  auto* self = static_cast<RedisConnection*>(ac->data);
  if (status != REDIS_OK) {
    // hiredis frees the context right after this call.
    self->Down(ac->errstr[0] != '\0' ? ac->errstr : "connection refused");
    return;
  }
  self->up_ = true;
  if (self->handlers_.on_up) self->handlers_.on_up();
}

void RedisConnection::OnDisconnect(const redisAsyncContext* ac, int status) {
  auto* self = static_cast<RedisConnection*>(ac->data);
  self->Down(status == REDIS_OK || ac->errstr[0] == '\0' ? "connection closed" : ac->errstr);
}

void RedisConnection::Down(const std::string& why) {
  up_ = false;
  if (reported_down_) return;
  reported_down_ = true;
  if (handlers_.on_down) handlers_.on_down(why);
}

void RedisConnection::Disconnect() {
  if (context_ != nullptr) redisAsyncDisconnect(context_);
}

bool RedisConnection::Command(const std::vector<std::string>& args, Callback done) {
  if (context_ == nullptr) return false;
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  argv.reserve(args.size());
  lens.reserve(args.size());
  for (const auto& a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  auto* cb = new Callback(std::move(done));
  if (redisAsyncCommandArgv(context_, &RunOnce, cb, int(argv.size()), argv.data(), lens.data()) !=
      REDIS_OK) {
    delete cb;
    return false;
  }
  return true;
}

bool RedisConnection::Subscribe(const std::string& channel, Callback on_reply) {
  if (context_ == nullptr) return false;
  subscription_ = std::move(on_reply);
  const char* argv[] = {"SUBSCRIBE", channel.data()};
  size_t lens[] = {9, channel.size()};
  return redisAsyncCommandArgv(context_, &RunEach, &subscription_, 2, argv, lens) == REDIS_OK;
}

}  // namespace signal_server
