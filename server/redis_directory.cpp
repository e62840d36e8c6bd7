#include "redis_directory.h"

#include <hiredis/hiredis.h>
#include <openssl/sha.h>

#include <boost/asio/post.hpp>

#include "base/crypto.h"
#include "base/log.h"

namespace signal_server {

namespace net = boost::asio;

namespace {

constexpr std::string_view kRegPrefix = "velmira:reg:";
constexpr std::string_view kOwnerPrefix = "velmira:owner:";
constexpr std::string_view kChannelPrefix = "velmira:node:";
constexpr std::chrono::milliseconds kMaxBackoff{2000};
constexpr std::chrono::seconds kPingLimit{3};
constexpr std::chrono::seconds kConnectLimit{3};
// Commands waiting for Redis at most; past it Redis counts as unreachable for new work.
constexpr size_t kMaxInFlight = 100000;

std::string RegKey(const std::string& n) {
  return std::string(kRegPrefix) + n;
}
std::string OwnerKey(const std::string& n) {
  return std::string(kOwnerPrefix) + n;
}

std::string NodeOf(std::string_view value) {
  return std::string(value.substr(0, value.find(':')));
}

std::optional<std::string> Text(const redisReply* r) {
  if (r == nullptr || (r->type != REDIS_REPLY_STRING && r->type != REDIS_REPLY_STATUS)) {
    return std::nullopt;
  }
  return std::string(r->str, r->len);
}

bool IsError(const redisReply* r) {
  return r == nullptr || r->type == REDIS_REPLY_ERROR;
}

std::string ErrorText(const redisReply* r) {
  if (r == nullptr) return "connection lost";
  if (r->type == REDIS_REPLY_ERROR) return std::string(r->str, r->len);
  return "unexpected reply";
}

std::string RandomNodeID() {
  std::string bytes(8, '\0');
  if (!base::RandomBytes(bytes.data(), bytes.size())) {
    // Without the random source the process has worse trouble; a time-based id still differs
    // between nodes started at different moments.
    auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    bytes.assign(reinterpret_cast<const char*>(&t), sizeof t);
  }
  return base::HexEncode(bytes);
}

}  // namespace

// A Lua script run atomically by Redis, called by its SHA-1 (and sent whole if Redis has
// forgotten it).
struct RedisScript {
  explicit RedisScript(std::string text) : body(std::move(text)) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest);
    sha = base::HexEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  }
  std::string body;
  std::string sha;
};

namespace {

// KEYS: reg, owner. ARGV: expected reg value, expected owner digest ("" for none), new value, ttl
// in ms, digest to bind ("" for none), its ttl in s. 1 when the state was as expected and the
// registration is written; 0 when another registration came in between.
const RedisScript* ClaimScript() {
  static const RedisScript s(R"(
local cur = redis.call('GET', KEYS[1]) or ''
local own = redis.call('GET', KEYS[2]) or ''
if cur ~= ARGV[1] or own ~= ARGV[2] then return 0 end
redis.call('SET', KEYS[1], ARGV[3], 'PX', ARGV[4])
if ARGV[5] ~= '' then redis.call('SET', KEYS[2], ARGV[5], 'EX', ARGV[6]) end
return 1
)");
  return &s;
}

// KEYS: reg, owner. ARGV: our value, ttl in ms, our digest ("" for none), its ttl in s. 1 when the
// registration is (still, or again) ours and refreshed; 0 when the number went to another, or
// (without a digest) when the number is bound to an owner proof.
const RedisScript* RefreshScript() {
  static const RedisScript s(R"(
local cur = redis.call('GET', KEYS[1])
if cur and cur ~= ARGV[1] then return 0 end
local own = redis.call('GET', KEYS[2])
if ARGV[3] == '' then
  if own then return 0 end
else
  if own and own ~= ARGV[3] then return 0 end
  redis.call('SET', KEYS[2], ARGV[3], 'EX', ARGV[4])
end
redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2])
return 1
)");
  return &s;
}

// KEYS: reg. ARGV: our value. Deletes the registration if it is still ours.
const RedisScript* ReleaseScript() {
  static const RedisScript s(R"(
if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end
return 0
)");
  return &s;
}

// KEYS: reg. ARGV: channel prefix, message. Publishes the message to the node that holds the
// number; the number of nodes that got it (0: nobody holds it, or its node is not listening).
const RedisScript* RouteScript() {
  static const RedisScript s(R"(
local cur = redis.call('GET', KEYS[1])
if not cur then return 0 end
local node = string.match(cur, '^([^:]+):')
if not node then return 0 end
return redis.call('PUBLISH', ARGV[1] .. node, ARGV[2])
)");
  return &s;
}

}  // namespace

RedisDirectory::RedisDirectory(net::io_context& ioc, Settings settings, Hub& hub)
    : settings_(std::move(settings)),
      hub_(hub),
      node_id_(RandomNodeID()),
      strand_(net::make_strand(ioc)),
      resolver_(strand_),
      reconnect_(strand_),
      heartbeat_(strand_),
      refresh_(strand_),
      connect_deadline_(strand_),
      closing_(strand_) {}

RedisDirectory::~RedisDirectory() {
  // The io_context no longer runs, so no hiredis call is on the stack; callbacks still waiting
  // run now with null replies and see that the directory is down.
  up_ = false;
  ++session_;
  commands_.reset();
  subscription_.reset();
  auto old = std::move(retired_);
  old.clear();
}

void RedisDirectory::Start() {
  base::Log("redis: node", node_id_, "shares its state through", settings_.url.Describe());
  net::post(strand_, [this] {
    Connect();
    Heartbeat();
    ScheduleRefresh();
  });
}

void RedisDirectory::Close(std::function<void()> done) {
  net::post(strand_, [this, done = std::move(done)]() mutable {
    stopping_ = true;
    reconnect_.cancel();
    heartbeat_.cancel();
    refresh_.cancel();
    connect_deadline_.cancel();
    resolver_.cancel();
    if (commands_) commands_->Disconnect();
    if (subscription_) subscription_->Disconnect();
    WaitClosed(std::move(done), 40);
  });
}

void RedisDirectory::WaitClosed(std::function<void()> done, int polls_left) {
  bool gone = (!commands_ || commands_->Gone()) && (!subscription_ || subscription_->Gone());
  if (gone || polls_left == 0) {
    up_ = false;
    ++session_;
    commands_.reset();  // not from a hiredis callback: this runs from a timer or a post
    subscription_.reset();
    return done();
  }
  closing_.expires_after(std::chrono::milliseconds(50));
  closing_.async_wait([this, done = std::move(done), polls_left](const boost::system::error_code&) {
    WaitClosed(done, polls_left - 1);
  });
}

std::string RedisDirectory::Value(uint64_t generation) const {
  return node_id_ + ":" + std::to_string(generation);
}

// --- Connection and its state; on the strand. ---

void RedisDirectory::Connect() {
  if (stopping_) return;
  uint64_t session = ++session_;
  commands_ready_ = subscribed_ = false;
  ping_sent_.reset();
  connect_deadline_.expires_after(kConnectLimit);
  connect_deadline_.async_wait([this, session](const boost::system::error_code& ec) {
    if (!ec && session == session_ && !up_) {
      Fail(session, "no connection within " + base::LogText(kConnectLimit));
    }
  });
  resolver_.async_resolve(
      settings_.url.host, std::to_string(settings_.url.port),
      [this, session](const boost::system::error_code& ec,
                      net::ip::tcp::resolver::results_type found) {
        if (session != session_) return;
        if (ec || found.empty()) {
          return Fail(session, "cannot resolve " + settings_.url.host + ": " + ec.message());
        }
        std::string address = found.begin()->endpoint().address().to_string();
        uint16_t port = settings_.url.port;
        commands_ = std::make_unique<RedisConnection>(
            strand_, address, port,
            RedisConnection::Handlers{
                [this, session] { OnCommandConnectionUp(session); },
                [this, session](const std::string& why) { Fail(session, why); }});
        subscription_ = std::make_unique<RedisConnection>(
            strand_, address, port,
            RedisConnection::Handlers{
                [this, session] { OnSubscriptionUp(session); },
                [this, session](const std::string& why) { Fail(session, why); }});
      });
}

// AUTH and SELECT as the URL asks, then the scripts; ready when every reply is fine.
void RedisDirectory::OnCommandConnectionUp(uint64_t session) {
  if (session != session_) return;
  std::vector<std::vector<std::string>> setup;
  const RedisURL& u = settings_.url;
  if (!u.user.empty()) {
    setup.push_back({"AUTH", u.user, u.password});
  } else if (!u.password.empty()) {
    setup.push_back({"AUTH", u.password});
  }
  if (u.db != 0) setup.push_back({"SELECT", std::to_string(u.db)});
  for (const RedisScript* s : {ClaimScript(), RefreshScript(), ReleaseScript(), RouteScript()}) {
    setup.push_back({"SCRIPT", "LOAD", s->body});
  }
  setup_pending_ = int(setup.size());
  for (const auto& command : setup) {
    std::string what = command[0];
    commands_->Command(command, [this, session, what](const redisReply* r) {
      if (session != session_) return;
      if (IsError(r)) return Fail(session, what + ": " + ErrorText(r));
      if (--setup_pending_ == 0) {
        commands_ready_ = true;
        MaybeUp();
      }
    });
  }
}

void RedisDirectory::OnSubscriptionUp(uint64_t session) {
  if (session != session_) return;
  const RedisURL& u = settings_.url;
  if (!u.user.empty()) {
    subscription_->Command({"AUTH", u.user, u.password}, [this, session](const redisReply* r) {
      if (session == session_ && IsError(r)) Fail(session, "AUTH: " + ErrorText(r));
    });
  } else if (!u.password.empty()) {
    subscription_->Command({"AUTH", u.password}, [this, session](const redisReply* r) {
      if (session == session_ && IsError(r)) Fail(session, "AUTH: " + ErrorText(r));
    });
  }
  subscription_->Subscribe(std::string(kChannelPrefix) + node_id_,
                           [this, session](const redisReply* r) {
                             if (session != session_ || r == nullptr) return;
                             if (r->type == REDIS_REPLY_ERROR) {
                               return Fail(session, "SUBSCRIBE: " + ErrorText(r));
                             }
                             if (r->type != REDIS_REPLY_ARRAY || r->elements < 3) return;
                             auto kind = Text(r->element[0]);
                             if (kind == "subscribe") {
                               subscribed_ = true;
                               MaybeUp();
                             } else if (kind == "message") {
                               Dispatch(r->element[2]);
                             }
                           });
}

void RedisDirectory::MaybeUp() {
  if (!commands_ready_ || !subscribed_ || up_) return;
  up_ = true;
  backoff_ = std::chrono::milliseconds(250);
  connect_deadline_.cancel();
  if (logged_ != Logged::kUp) {
    base::Log("redis: up:", settings_.url.Describe(), "(node " + node_id_ + ")");
    logged_ = Logged::kUp;
  }
  RefreshAll();  // after a time without Redis, this writes our registrations again
}

void RedisDirectory::Fail(uint64_t session, const std::string& why) {
  if (session != session_) return;
  ++session_;  // later callbacks of this attempt are ignored
  up_ = false;
  commands_ready_ = subscribed_ = false;
  ping_sent_.reset();
  connect_deadline_.cancel();
  resolver_.cancel();
  if (logged_ != Logged::kDown && !stopping_) {
    base::Log("redis: down:", settings_.url.Describe() + ":", why,
              "- serving this node's connections alone, reconnecting");
    logged_ = Logged::kDown;
  }
  // hiredis may be on the stack (this may run inside one of its callbacks): destroy later, but
  // never after the directory (the destructor clears what is left).
  retired_.push_back(std::move(commands_));
  retired_.push_back(std::move(subscription_));
  net::post(strand_, [this] {
    auto old = std::move(retired_);  // their null-reply callbacks may run while these go
    retired_.clear();
  });
  if (stopping_) return;
  reconnect_.expires_after(backoff_);
  reconnect_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec) Connect();
  });
  backoff_ = std::min(backoff_ * 2, kMaxBackoff);
}

void RedisDirectory::Heartbeat() {
  if (stopping_) return;
  uint64_t session = session_;
  auto now = std::chrono::steady_clock::now();
  if (ping_sent_ && now - *ping_sent_ > kPingLimit) {
    Fail(session, "no answer to PING within " + base::LogText(kPingLimit));
  } else if (!ping_sent_ && commands_ready_) {
    ping_sent_ = now;
    bool sent = commands_->Command({"PING"}, [this, session](const redisReply* r) {
      if (session != session_) return;
      if (IsError(r)) return Fail(session, "PING: " + ErrorText(r));
      ping_sent_.reset();
    });
    if (!sent) ping_sent_.reset();
  }
  heartbeat_.expires_after(std::chrono::seconds(1));
  heartbeat_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec) Heartbeat();
  });
}

void RedisDirectory::ScheduleRefresh() {
  if (stopping_) return;
  refresh_.expires_after(settings_.registration_ttl / 3);
  refresh_.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    if (up_) RefreshAll();
    ScheduleRefresh();
  });
}

void RedisDirectory::RefreshAll() {
  std::string ttl_ms = std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(settings_.registration_ttl).count());
  std::string owner_ttl = std::to_string(settings_.owner_proof_ttl.count());
  for (const Hub::Held& h : hub_.HeldHere()) {
    Eval(*RefreshScript(), {RegKey(h.number), OwnerKey(h.number)},
         {Value(h.generation), ttl_ms, h.proof_digest, owner_ttl}, [this, h](const redisReply* r) {
           if (r != nullptr && r->type == REDIS_REPLY_INTEGER && r->integer == 0) {
             hub_.Displace(h.number, h.generation);  // another connection holds it now
           }
         });
  }
}

// "m<target>\n<text>": a message for a connection of this node. "k<number>\n<node>:<generation>":
// that registration lost its number to a connection on another node.
void RedisDirectory::Dispatch(const redisReply* payload) {
  auto text = Text(payload);
  if (!text || text->size() < 2) return;
  size_t line = text->find('\n');
  if (line == std::string::npos) return;
  std::string head = text->substr(1, line - 1);
  std::string rest = text->substr(line + 1);
  if ((*text)[0] == 'm') {
    hub_.DeliverHere(head, std::move(rest));
  } else if ((*text)[0] == 'k' && NodeOf(rest) == node_id_) {
    uint64_t generation = std::strtoull(rest.c_str() + node_id_.size() + 1, nullptr, 10);
    hub_.Displace(head, generation);
  }
}

bool RedisDirectory::Send(const std::vector<std::string>& args, RedisConnection::Callback done) {
  if (!up_ || !commands_ || in_flight_ >= kMaxInFlight) return false;
  ++in_flight_;
  bool queued = commands_->Command(args, [this, done = std::move(done)](const redisReply* r) {
    --in_flight_;
    if (done) done(r);
  });
  if (!queued) --in_flight_;
  return queued;
}

bool RedisDirectory::Eval(const RedisScript& script, std::vector<std::string> keys,
                          std::vector<std::string> args, RedisConnection::Callback done) {
  auto command = [&](const std::string& verb, const std::string& what) {
    std::vector<std::string> c{verb, what, std::to_string(keys.size())};
    c.insert(c.end(), keys.begin(), keys.end());
    c.insert(c.end(), args.begin(), args.end());
    return c;
  };
  std::vector<std::string> whole = command("EVAL", script.body);
  return Send(command("EVALSHA", script.sha),
              [this, whole = std::move(whole), done](const redisReply* r) {
                // Redis forgot the script (SCRIPT FLUSH): send it whole this once.
                if (r != nullptr && r->type == REDIS_REPLY_ERROR &&
                    std::string_view(r->str, r->len).starts_with("NOSCRIPT")) {
                  if (!Send(whole, done) && done) done(nullptr);
                  return;
                }
                if (done) done(r);
              });
}

// --- Directory; callers on any strand. ---

void RedisDirectory::Register(Directory::Claim claim,
                              std::function<void(std::optional<Verdict>)> done) {
  net::post(strand_, [this, claim = std::move(claim), done = std::move(done)]() mutable {
    Claim(std::move(claim), std::move(done), 0);
  });
}

void RedisDirectory::Claim(Directory::Claim claim, std::function<void(std::optional<Verdict>)> done,
                           int attempt) {
  std::string n = claim.number;
  bool sent = Send({"MGET", RegKey(n), OwnerKey(n)}, [this, claim, done,
                                                      attempt](const redisReply* r) {
    if (IsError(r) || r->type != REDIS_REPLY_ARRAY || r->elements != 2) return done(std::nullopt);
    std::optional<std::string> current = Text(r->element[0]), binding = Text(r->element[1]);
    // A value of this node that no live local connection holds is left over from a connection
    // that closed while Redis was away: it does not make the number live.
    bool live = claim.live_here || (current && NodeOf(*current) != node_id_);
    Verdict v = Decide(live, binding, claim.proof_digest, claim.allow_takeover);
    if (v != Verdict::kAccept) return done(v);
    std::string ttl_ms = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(settings_.registration_ttl).count());
    bool sent = Eval(*ClaimScript(), {RegKey(claim.number), OwnerKey(claim.number)},
                     {current.value_or(""), binding.value_or(""), Value(claim.generation), ttl_ms,
                      claim.proof_digest, std::to_string(settings_.owner_proof_ttl.count())},
                     [this, claim, done, attempt, current](const redisReply* r) {
                       if (r == nullptr || r->type != REDIS_REPLY_INTEGER)
                         return done(std::nullopt);
                       if (r->integer == 1) {
                         if (current && NodeOf(*current) != node_id_) {
                           Send({"PUBLISH", std::string(kChannelPrefix) + NodeOf(*current),
                                 "k" + claim.number + "\n" + *current},
                                nullptr);
                         }
                         return done(Verdict::kAccept);
                       }
                       // Another registration of the number came in between: look again.
                       if (attempt < 3) return Claim(claim, done, attempt + 1);
                       done(Verdict::kBusy);
                     });
    if (!sent) done(std::nullopt);
  });
  if (!sent) done(std::nullopt);
}

void RedisDirectory::Release(const std::string& number, uint64_t generation) {
  net::post(strand_, [this, number, generation] {
    Eval(*ReleaseScript(), {RegKey(number)}, {Value(generation)}, nullptr);
  });
}

void RedisDirectory::Route(const std::string& target, std::string text,
                           std::function<void(bool)> done) {
  net::post(strand_, [this, target, text = std::move(text), done = std::move(done)]() mutable {
    bool sent = Eval(*RouteScript(), {RegKey(target)},
                     {std::string(kChannelPrefix), "m" + target + "\n" + text},
                     [done](const redisReply* r) {
                       done(r != nullptr && r->type == REDIS_REPLY_INTEGER && r->integer > 0);
                     });
    if (!sent) done(false);
  });
}

void RedisDirectory::Online(const std::string& number,
                            std::function<void(std::optional<bool>)> done) {
  net::post(strand_, [this, number, done = std::move(done)]() mutable {
    bool sent = Send({"GET", RegKey(number)}, [this, number, done](const redisReply* r) {
      if (IsError(r)) return done(std::nullopt);
      auto current = Text(r);
      if (!current) return done(false);
      done(NodeOf(*current) == node_id_ ? hub_.OnlineHere(number) : true);
    });
    if (!sent) done(std::nullopt);
  });
}

}  // namespace signal_server
