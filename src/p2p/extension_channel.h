// Extension messages on the "control" channel: what two copies of this program say to each other
// beyond the binary protocol, which copies of the original program never notice (they ignore text
// messages). docs/extensions.md is the reference of the format; this is its one implementation.
//
// Each side sends one hello right after the channel opens, naming the features it supports:
//   {"ext":"hello","v":1,"features":["clipboard","file-confirm",...]}
// A feature is used only when both hellos named it (Both). A peer that never says hello is an
// original copy: Send refuses everything for it, so it gets nothing but our hello. Every other
// message is one JSON object with an "ext" member naming its type; each type belongs to a feature,
// and a message of a feature that is not agreed, of an unknown type, or that is not such an
// object, is ignored (logged once per connection and kind). A message larger than one text
// message may be (16384 bytes, as the binary chunks) travels as "part" messages and is put
// together before it is handled; at most 12 MiB.
//
// How a feature uses it (the clipboard, file confirmations, the monitor choice, and whatever comes
// next, such as a video track negotiated with "video-offer"/"video-answer"):
//   ext.Handle("video", "video-offer", [](const base::json::Value& m) { ... });   // before Feed
//   ext.OnHello([&] { if (ext.Both("video")) ... });
//   ext.Send("video", "video-answer", {{"sdp", sdp}});
// and "video" goes into the features the channel is made with.
//
// Threads: Feed is called by one task at a time (the connection's message queue); handlers and
// hello callbacks run there. Send, Both, PeerSaidHello and PeerFeatures may be called from any
// thread; Send never waits for the peer (it queues on the channel). Handle and OnHello may be
// called at any time. Close drops the handlers (they often hold their owner) and makes Send fail.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/remote_text.h"
#include "p2p/data_channel.h"
#include "p2p/messages.h"

namespace p2p {

inline constexpr int kExtensionVersion = 1;
// The largest text message sent or accepted, as for the binary messages on the wire.
inline constexpr size_t kMaxTextMessage = kChunkHeaderSize + kChunkPieceSize;
// The largest extension message put together from parts, as for a picture.
inline constexpr size_t kMaxExtensionMessage = kMaxFrameBytes;
// Bytes of a message carried by one "part" (Base64 in the part: 16000 characters).
inline constexpr size_t kExtensionPartBytes = 12000;

class ExtensionChannel {
 public:
  // Gets the whole message, its "ext" member included.
  using Handler = std::function<void(const base::json::Value& message)>;

  // `features`: what this side supports and lets the peer use; named in the hello.
  ExtensionChannel(std::shared_ptr<DataChannel> dc, std::vector<std::string> features);
  ExtensionChannel(const ExtensionChannel&) = delete;
  ExtensionChannel& operator=(const ExtensionChannel&) = delete;

  // Messages of type `type` go to `handler` when both sides named `feature`. A later call for the
  // same type replaces the handler.
  void Handle(std::string feature, std::string type, Handler handler);
  // `fn` runs once the peer's hello has been read (on the task that calls Feed); when it has been
  // read already, `fn` runs at once on the calling thread.
  void OnHello(std::function<void()> fn);

  // This side's hello; once, when the channel is open. A failure is logged.
  void SendHello();

  // One text message received on the channel.
  void Feed(std::string_view text);

  bool PeerSaidHello() const;
  // Both hellos named `feature`.
  bool Both(std::string_view feature) const;
  // The features the peer named, as it wrote them; empty before its hello.
  std::vector<std::string> PeerFeatures() const;

  // Sends {"ext": type, ...members of `body`} (an object), as one text message or as parts.
  // Fails, sending nothing, unless both sides named `feature`, and when the channel refuses it.
  base::Status Send(std::string_view feature, std::string_view type,
                    base::json::Value body = base::json::Value::object());

  void Close();

 private:
  struct handler {
    std::string feature;
    Handler fn;
  };
  void Dispatch(std::string_view text, bool from_parts);
  void ReadHello(const base::json::Value& msg);
  void FeedPart(const base::json::Value& msg);
  // Logs `what` once per connection and kind.
  void Ignored(const char* kind, std::string_view what);

  const std::shared_ptr<DataChannel> dc_;
  const std::vector<std::string> features_;

  mutable std::mutex mu_;
  bool closed_ = false;
  std::optional<std::vector<std::string>> peer_features_;  // set by the peer's first hello
  std::map<std::string, handler, std::less<>> handlers_;
  std::vector<std::function<void()>> on_hello_;

  std::mutex send_mu_;  // the parts of one message go out one after another

  // The Feed task only.
  std::string parts_;  // the message being put together
  size_t next_part_ = 0, part_count_ = 0;
  std::map<std::string, bool, std::less<>> logged_;
  bool hello_read_ = false;  // PeerSaidHello() turns true only after the hello's log line
};

}  // namespace p2p
