// The connection's extension messages as one feature sees them: a way to send a JSON object to
// the other copy, and the reports of what arrives for the feature.
//
// The extension channel itself (text messages on the "control" channel, each one JSON object with
// an "ext" member, after a hello that names the features of each side) lives elsewhere; a feature
// is written against this port, so it is tested with an in-memory pair of ports and reaches the
// real channel through a thin adapter (extension_port_adapter.h). A peer that never says hello (every copy of the original
// program) never reports features, so a feature that waits for them never starts.
//
// Threads: Send from any thread, never waiting for the other side. The handlers given to Listen
// run one at a time, in arrival order, on a thread that may wait for the WebRTC stack (never the
// stack's own thread); a port delivers nothing before Listen, and keeps what arrived until then.
#pragma once

#include <functional>
#include <memory>

#include "base/json.h"
#include "p2p/extension_channel.h"

namespace p2p {

class ExtensionPort {
 public:
  struct Handlers {
    // Both hellos are in: whether both sides named the feature this port serves.
    std::function<void(bool both_named)> features;
    // One message of the feature's types (its "ext" member is one of them), already parsed.
    std::function<void(const base::json::Value& message)> message;
  };

  virtual ~ExtensionPort() = default;

  // Sends one message: a JSON object whose "ext" member names its type. False when it could not
  // be handed to the channel (closed, or its queue full).
  virtual bool Send(const base::json::Value& message) = 0;

  // Where this connection's reports go from now on. Called once.
  virtual void Listen(Handlers handlers) = 0;
};

// Makes the port of a feature for one connection from its extension channel, when this side names
// the feature in its hello; called before the channel is fed. Null: no port for this connection.
using ExtensionPortFactory =
    std::function<std::shared_ptr<ExtensionPort>(const std::shared_ptr<ExtensionChannel>& ext)>;

}  // namespace p2p
