// What a peer connection needs of the signaling connection: a way to send its local ICE
// candidates to the remote peer. The signaling Client implements it; tests substitute their own.
#pragma once

#include <string>

#include "base/error.h"

namespace signaling {

class CandidateSender {
 public:
  virtual ~CandidateSender() = default;
  // Sends one "ice" message with the payload {"candidate": candidate} to `target`. Safe to call
  // from any thread, concurrently with other sends.
  virtual base::Status SendICE(const std::string& target, const std::string& candidate) = 0;
};

}  // namespace signaling
