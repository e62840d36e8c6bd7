// Admission of incoming offers: whether a viewer is let in (silently, when it presented this
// computer's access code; otherwise only after the person at this computer allowed it), and, once
// it is, the host side of its connection: the host object with the stream settings chosen now, the
// answering peer, the answer.
//
// Limits, so that a flood of offers costs the host nothing it keeps: at most one permission
// request per remote number and kMaxRequests in all wait for the person; an offer beyond that is
// refused at once. A request left unanswered for the session's permission time (60 s) is refused
// and its dialog taken off the screen. Wrong access codes pause and then close a number's offers
// (offer_gate.h); the status line says once when codes from a number are closed. Refusals are
// logged at most once a minute per number. A refused offer gets no reply, as one the person
// refused: the viewer's own time limit ends its attempt.
//
// Threads: every step runs on the session queue, and so does everything this object holds.
// Waiting for the person's answer holds no thread: the dialog's answer and the time limit come
// back as new events. The settings and the signaling client of the moment the offer arrived stay
// with it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/remote_text.h"
#include "base/timer.h"
#include "session/offer_gate.h"
#include "signaling/client.h"
#include "storage/program_settings.h"

namespace session {

class controller;

class admission {
 public:
  static constexpr size_t kMaxRequests = 3;

  explicit admission(controller& c);

  // An offer from `remote` with its SDP and the access code it presented (may be empty). Every
  // offer the controller hands over ends with exactly one controller::offerDone(remote).
  void handleIncomingOffer(const std::string& remote, const std::string& offerSDP,
                           const std::string& offeredCode);

  // Permission requests waiting for the person now.
  size_t waitingRequests() const { return waiting_.size(); }

 private:
  struct offer {
    std::string remote, sdp;
    storage::ProgramSettings settings;
    std::shared_ptr<signaling::Client> client;
  };
  struct request {
    uint64_t token = 0;   // tells this request from a later one of the same number
    uint64_t dialog = 0;  // the window's id of its dialog
    base::TimerService::Id timer = 0;
    offer o;
  };

  void ask(offer o);
  void answered(const std::string& remote, uint64_t token, bool allowed);
  void timedOut(const std::string& remote, uint64_t token);
  // Ends the waiting request of `remote`, if any, and takes its dialog off the screen.
  void withdraw(const std::string& remote);
  void admit(const offer& o);
  // Refuses an offer unread: one log line a minute per number.
  void refuse(const std::string& remote, std::string_view why);
  offerGate::Clock::time_point now() const;

  controller& c_;
  offerGate gate_;
  std::map<std::string, request> waiting_;
  uint64_t nextToken_ = 1;
  base::LogRateLimiter refusals_;
};

}  // namespace session
