// Admission of incoming offers: whether a viewer is let in (silently, when it presented this
// computer's access code; otherwise only after the person at this computer allowed it), and, once
// it is, the host side of its connection: the host object with the stream settings chosen now, the
// answering peer, the answer.
//
// Threads: every step runs on the session queue. Waiting for the person's answer holds no thread:
// the dialog's answer comes back as a new event, and several offers may wait for theirs at once.
// The settings and the signaling client of the moment the offer arrived stay with it.
#pragma once

#include <memory>
#include <string>

#include "signaling/client.h"
#include "storage/program_settings.h"

namespace session {

class controller;

class admission {
 public:
  explicit admission(controller& c) : c_(c) {}

  // An offer from `remote` with its SDP and the access code it presented (may be empty).
  void handleIncomingOffer(const std::string& remote, const std::string& offerSDP,
                           const std::string& offeredCode);

 private:
  struct offer {
    std::string remote, sdp;
    storage::ProgramSettings settings;
    std::shared_ptr<signaling::Client> client;
  };
  void admit(const offer& o);

  controller& c_;
};

}  // namespace session
