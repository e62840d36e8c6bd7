// A file receiver that follows the rule of older hosts: any message other than a file chunk that
// arrives during a transfer drops the partial file ("filexfer: ожидались FL1-чанки, сброс") and is
// then handled by the caller as usual. For tests that check our viewer against such hosts (it
// must not interleave input with the chunks of a file).
#pragma once

#include <string_view>

#include "base/log.h"
#include "p2p/host_file_receiver.h"
#include "p2p/messages.h"

namespace testsupport {

class OldRuleFileReceiver : public p2p::HostFileReceiver {
 public:
  using p2p::HostFileReceiver::HostFileReceiver;

  bool Feed(std::string_view msg) override {
    if (InProgress() && !p2p::HasPrefix(msg, p2p::kTagFile) &&
        !p2p::HasPrefix(msg, p2p::kTagFileMeta)) {
      base::Log("filexfer: ожидались FL1-чанки, сброс");
      Abort("старое правило");
      return false;
    }
    return p2p::HostFileReceiver::Feed(msg);
  }
};

}  // namespace testsupport
