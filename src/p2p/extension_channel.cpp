/*
 * Carries extension messages as JSON text over a DataChannel. SendHello and Send write text, or,
 * above one text message, numbered Base64 "part" messages under send_mu_. Feed runs every received
 * text through Dispatch, which reads the hello, rebuilds parts in FeedPart or hands a typed
 * message to its registered handler. mu_ guards what other threads touch: the closed flag, the
 * peer's features, the handlers and the hello callbacks. The reassembly buffer, the once-per-kind
 * log marks and hello_read_ belong to the single Feed task and go unlocked. Handlers and hello
 * callbacks run only after mu_ is released, so they may call back into the channel.
 */
#include "p2p/extension_channel.h"

#include <algorithm>
#include <utility>

#include "base/crypto.h"
#include "base/log.h"
#include "base/remote_text.h"

namespace p2p {
namespace {

constexpr std::string_view kHello = "hello";
constexpr std::string_view kPart = "part";
// Room for members a later version adds: each object of a message from outside may have this many
// before it is refused unread.
constexpr base::json::MemberLimits kMemberLimits{32, 32};
// A hello names at most this many features of at most this many bytes; the others are dropped.
constexpr size_t kMaxFeatures = 64;
constexpr size_t kMaxFeatureName = 64;
// Ceiling division gives the most parts a message of kMaxExtensionMessage bytes can need; a
// 24001-byte limit, for example, would give (24001 + 11999) / 12000 = 3.
constexpr size_t kMaxParts = (kMaxExtensionMessage + kExtensionPartBytes - 1) / kExtensionPartBytes;

// Builds a list for the log. Names from the peer go through base::QuoteRemote with a limit of 80,
// and this side's own names are written as they are. An empty list gives a fixed placeholder
// instead of an empty string.
std::string Join(const std::vector<std::string>& names, bool remote) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += remote ? base::QuoteRemote(n, 80) : n;
  }
  return out.empty() ? "(ничего)" : out;
}

// A member of an object, its name matched without regard to ASCII case as in every format the
// program reads; nullptr when absent or null.
const base::json::Value* Member(const base::json::Value& v, std::string_view key) {
  auto reader = base::json::ObjectReader::Open(v, "ext");
  if (!reader) return nullptr;
  const base::json::Value* m = reader->Find(key);
  return m == nullptr || m->is_null() ? nullptr : m;
}

// The pointer points into `v`, so it is valid only while that value lives. A member that is not a
// string counts as absent.
const std::string* StringMember(const base::json::Value& v, std::string_view key) {
  const base::json::Value* m = Member(v, key);
  if (m == nullptr || !m->is_string()) return nullptr;
  return &m->get_ref<const std::string&>();
}

}  // namespace

ExtensionChannel::ExtensionChannel(std::shared_ptr<DataChannel> dc,
                                   std::vector<std::string> features)
    : dc_(std::move(dc)), features_(std::move(features)) {}

// After Close nothing more is registered, so a late caller cannot hand back a handler that holds
// its owner.
void ExtensionChannel::Handle(std::string feature, std::string type, Handler handler) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  handlers_[std::move(type)] = {std::move(feature), std::move(handler)};
}

// When the hello has been read already, `fn` runs after the lock is released, because it may call
// Both or PeerFeatures, which take mu_ themselves.
void ExtensionChannel::OnHello(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    if (!peer_features_) {
      on_hello_.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

// `features_` goes out as a JSON array in its own order. A refused send is only logged; the caller
// learns nothing of it.
void ExtensionChannel::SendHello() {
  base::json::Value hello = base::json::Value::object();
  hello["ext"] = kHello;
  hello["v"] = kExtensionVersion;
  hello["features"] = features_;
  if (auto sent = dc_->SendText(base::json::Marshal(hello)); !sent) {
    base::Log("расширения: hello не отправлен:", sent.error());
  }
}

bool ExtensionChannel::PeerSaidHello() const {
  std::lock_guard lock(mu_);
  return peer_features_.has_value();
}

// This side's list is const and is read without the lock; only the peer's list, which ReadHello
// sets, needs mu_.
bool ExtensionChannel::Both(std::string_view feature) const {
  if (std::find(features_.begin(), features_.end(), feature) == features_.end()) return false;
  std::lock_guard lock(mu_);
  return peer_features_ && std::find(peer_features_->begin(), peer_features_->end(), feature) !=
                               peer_features_->end();
}

std::vector<std::string> ExtensionChannel::PeerFeatures() const {
  std::lock_guard lock(mu_);
  return peer_features_.value_or(std::vector<std::string>{});
}

// Once closed_ is set, Handle and OnHello do nothing and Send fails. Hello callbacks still waiting
// here never run.
void ExtensionChannel::Close() {
  std::vector<std::function<void()>> callbacks;
  std::map<std::string, handler, std::less<>> handlers;
  std::lock_guard lock(mu_);
  closed_ = true;
  // Destroyed after the lock: they may hold the last reference to their owner.
  callbacks.swap(on_hello_);
  handlers.swap(handlers_);
}

// `kind` is the key, not the text: after the first message of a kind, every later one is dropped
// without a line, whatever its details. Only the Feed task calls this, so logged_ is unlocked.
void ExtensionChannel::Ignored(const char* kind, std::string_view what) {
  if (std::exchange(logged_[kind], true)) return;
  base::Logf("расширения: {} — пропущено (дальше в этом соединении без записи)", what);
}

// The size limit applies to a text as received. A message rebuilt from parts goes to Dispatch
// directly and may be larger.
void ExtensionChannel::Feed(std::string_view text) {
  if (text.size() > kMaxTextMessage) {
    Ignored("big", fmt::format("текстовое сообщение больше {} байт", kMaxTextMessage));
    return;
  }
  Dispatch(text, false);
}

// `from_parts` is true for a reassembled message. Such a message may not itself be a part, so
// parts never nest.
void ExtensionChannel::Dispatch(std::string_view text, bool from_parts) {
  auto msg = base::json::Unmarshal(text, kMemberLimits);
  const std::string* type = msg && msg->is_object() ? StringMember(*msg, "ext") : nullptr;
  if (type == nullptr) {
    Ignored("malformed", "текст без объекта JSON с полем \"ext\": " + base::QuoteRemote(text, 80));
    return;
  }
  if (*type == kHello) {
    ReadHello(*msg);
    return;
  }
  if (*type == kPart) {
    if (from_parts) {
      Ignored("malformed", "часть внутри составного сообщения");
      return;
    }
    FeedPart(*msg);
    return;
  }
  // The handler is copied under mu_ and called without it, so it may call Send, Handle or Close. A
  // type with no handler is logged as unknown before its feature is checked.
  handler h;
  {
    std::lock_guard lock(mu_);
    auto it = handlers_.find(*type);
    if (it != handlers_.end()) h = it->second;
  }
  if (!h.fn) {
    Ignored("unknown", "неизвестный тип " + base::QuoteRemote(*type, 80));
    return;
  }
  if (!Both(h.feature)) {
    Ignored("unagreed", "сообщение " + base::QuoteRemote(*type, 80) +
                            " без согласованной функции " + h.feature);
    return;
  }
  h.fn(*msg);
}

// The version only has to be an integer of at least 1, so a later version is read like this one.
// Members the hello does not use are ignored.
void ExtensionChannel::ReadHello(const base::json::Value& msg) {
  const base::json::Value* v = Member(msg, "v");
  const base::json::Value* features = Member(msg, "features");
  if (v == nullptr || !v->is_number_integer() || v->get<int64_t>() < 1 || features == nullptr ||
      !features->is_array()) {
    Ignored("malformed", "hello без версии или списка функций");
    return;
  }
  std::vector<std::string> named;
  for (const auto& f : *features) {
    // The cap counts only the names kept: entries that are dropped (not strings, empty, or over
    // kMaxFeatureName bytes) do not use it up.
    if (named.size() >= kMaxFeatures) break;
    if (f.is_string() && !f.get_ref<const std::string&>().empty() &&
        f.get_ref<const std::string&>().size() <= kMaxFeatureName) {
      named.push_back(f.get<std::string>());
    }
  }
  // This check comes after validation, so a malformed second hello is logged as malformed rather
  // than as a repeat.
  if (hello_read_) {
    // Features are agreed once per connection: what both sides already use stays agreed.
    Ignored("hello", "повторный hello");
    return;
  }
  hello_read_ = true;
  // Written before the features are published (and outside the lock), so whoever sees
  // PeerSaidHello() also finds this line already in the log.
  base::Logf("расширения: собеседник поддерживает v{}: {}; эта сторона: {}", v->get<int64_t>(),
             Join(named, true), Join(features_, false));
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mu_);
    peer_features_ = std::move(named);
    callbacks.swap(on_hello_);
  }
  for (auto& fn : callbacks) fn();
}

// Parts must arrive as i = 0, 1, …, n-1, all with the same n. For n = 3, next_part_ goes to 1, 2
// and 3, and the third part dispatches the joined bytes. Any fault discards the whole message.
void ExtensionChannel::FeedPart(const base::json::Value& msg) {
  const base::json::Value* i = Member(msg, "i");
  const base::json::Value* n = Member(msg, "n");
  const std::string* data = StringMember(msg, "data");
  // shrink_to_fit frees a buffer that may have grown up to kMaxExtensionMessage bytes.
  auto drop = [&](std::string_view why) {
    parts_.clear();
    parts_.shrink_to_fit();
    next_part_ = part_count_ = 0;
    Ignored("part", fmt::format("составное сообщение: {}", why));
  };
  if (i == nullptr || n == nullptr || !i->is_number_unsigned() || !n->is_number_unsigned() ||
      data == nullptr) {
    drop("часть без номера, числа частей или данных");
    return;
  }
  uint64_t index = i->get<uint64_t>(), count = n->get<uint64_t>();
  // A part 0 always starts over, and any unfinished message is abandoned without a log line.
  if (index == 0) {
    if (count < 2 || count > kMaxParts) {
      drop(fmt::format("{} частей", count));
      return;
    }
    parts_.clear();
    part_count_ = size_t(count);
    next_part_ = 0;
  }
  // part_count_ == 0 means no message is in progress, so a later part that arrives without its
  // part 0 is refused.
  if (part_count_ == 0 || index != next_part_ || count != part_count_) {
    drop("части не по порядку");
    return;
  }
  auto bytes = base::Base64Decode(*data);
  // The running total is checked on every part, so a stream of parts can never make the buffer
  // exceed kMaxExtensionMessage.
  if (!bytes || bytes->size() > kExtensionPartBytes ||
      parts_.size() + bytes->size() > kMaxExtensionMessage) {
    drop("неверные данные части");
    return;
  }
  parts_ += *bytes;
  if (++next_part_ < part_count_) return;
  // The buffer is moved out and then cleared, because the contents of a moved-from string are
  // unspecified.
  std::string whole = std::move(parts_);
  parts_.clear();
  next_part_ = part_count_ = 0;
  Dispatch(whole, true);
}

base::Status ExtensionChannel::Send(std::string_view feature, std::string_view type,
                                    base::json::Value body) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return base::Fail("расширения: канал закрыт");
  }
  if (!Both(feature)) {
    return base::Failf("расширения: функция {} не согласована с собеседником", feature);
  }
  base::json::Value msg = base::json::Value::object();
  msg["ext"] = type;
  // An "ext" member inside `body` is skipped, so it cannot override the type.
  for (auto& [key, value] : body.items()) {
    if (key != "ext") msg[key] = std::move(value);
  }
  std::string text = base::json::Marshal(msg);
  if (text.size() > kMaxExtensionMessage) {
    return base::Failf("расширения: сообщение {} больше {} байт", type, kMaxExtensionMessage);
  }
  if (text.size() <= kMaxTextMessage) return dc_->SendText(text);
  // send_mu_ keeps the parts of one message together on the channel. Parts from two senders would
  // mix otherwise, and the receiver's in-order check would drop both messages.
  std::lock_guard lock(send_mu_);
  // Ceiling division: a 30000-byte text gives 3 parts of 12000, 12000 and 6000 bytes.
  size_t count = (text.size() + kExtensionPartBytes - 1) / kExtensionPartBytes;
  for (size_t index = 0; index < count; ++index) {
    base::json::Value part = base::json::Value::object();
    part["ext"] = kPart;
    part["i"] = index;
    part["n"] = count;
    part["data"] = base::Base64Encode(
        std::string_view(text).substr(index * kExtensionPartBytes, kExtensionPartBytes));
    // A refused part stops the send and returns the failure. The parts already sent stay
    // unfinished at the receiver until its next part 0 or a mismatch discards them.
    if (auto sent = dc_->SendText(base::json::Marshal(part)); !sent) return sent;
  }
  return {};
}

}  // namespace p2p
