// One feature's extension port (extension_port.h) over the connection's extension channel
// (extension_channel.h). The port registers its message types and its hello callback with the
// channel when it is made, so it must be made before the channel is fed (for the host, before its
// messages flow; for the viewer, before its channel opens): what arrives before Listen is kept
// and handed over, in order, when Listen is called. The features report comes once the peer's
// hello has been read, and never for a peer that does not say hello.
//
// Threads: the channel's handlers run on the task that feeds it; reports go to the port's handlers
// there, or on the thread that calls Listen for what was kept until then (never both at once, and
// in arrival order). Send from any thread. The port holds the channel weakly and the channel's
// handlers hold the port's state weakly: they may go in either order (Send then fails).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "p2p/extension_channel.h"
#include "p2p/extension_port.h"

namespace p2p {

// The port of `feature` (which the channel must have been made with, to be named in its hello),
// delivering the messages of `types`. Null without a channel.
std::shared_ptr<ExtensionPort> NewExtensionPort(std::shared_ptr<ExtensionChannel> channel,
                                                std::string feature,
                                                std::vector<std::string> types);

// The ports of the feature "video" with its three message types (video_messages.h).
ExtensionPortFactory VideoPortsOverExtensions();

}  // namespace p2p
