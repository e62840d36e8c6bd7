/*
 * Turns a peer connection's state reports into connected, resumed and ended calls. Report runs on
 * the session strand, and an interruption starts a grace timer posted to that same strand. end()
 * cancels that timer and fires ended once; graceOver checks its interruption number, so a timer
 * left from an earlier blip does nothing. controlChannel keeps the first "control" data channel
 * offered to it, under a mutex, so Closed can be asked while states are reported. channelGone is
 * the test on a channel's ready state that both rely on.
 */
#include "session/connection_states.h"

#include "base/log.h"
#include "base/on_queue.h"

namespace session {

// new is used because std::make_shared cannot reach the private constructor; the result must be a
// shared_ptr because Report hands shared_from_this to the grace timer.
std::shared_ptr<connectionStates> connectionStates::Make(base::Strand& events,
                                                         base::TimerService& timers,
                                                         std::chrono::milliseconds grace,
                                                         std::string who, handlers h,
                                                         std::function<bool()> channelClosed) {
  return std::shared_ptr<connectionStates>(new connectionStates(
      events, timers, grace, std::move(who), std::move(h), std::move(channelClosed)));
}

connectionStates::connectionStates(base::Strand& events, base::TimerService& timers,
                                   std::chrono::milliseconds grace, std::string who, handlers h,
                                   std::function<bool()> channelClosed)
    : events_(events),
      timers_(timers),
      grace_(grace),
      who_(std::move(who)),
      h_(std::move(h)),
      channelClosed_(std::move(channelClosed)) {}

// Drops a grace timer still pending, if there is one, from the timer service.
connectionStates::~connectionStates() {
  cancelTimer();
}

void connectionStates::Report(p2p::PeerConnectionState s) {
  VELMIRA_DCHECK_ON(events_);
  // Once ended, every later report is ignored, so a Closed after Failed, or a late Connected,
  // tells nothing twice.
  if (ended_) return;
  switch (s) {
    case p2p::PeerConnectionState::Connected:
      cancelTimer();
      // Connected after a blip ends the interruption either way; if the control channel closed
      // meanwhile, the connection ends instead of resuming.
      if (std::exchange(interrupted_, false)) {
        if (farSideGone()) return end();
        base::Log("связь с", who_, "восстановилась");
        if (h_.resumed) h_.resumed();
        return;
      }
      // connected fires only on the first Connected; a repeated Connected without a blip calls
      // nothing.
      if (!std::exchange(up_, true) && h_.connected) h_.connected();
      return;
    case p2p::PeerConnectionState::Disconnected:
      // A second Disconnected in the same grace period keeps the running timer rather than
      // starting another.
      if (interrupted_) return;
      // The far side closed the connection: its channel goes at once, while the connection
      // notices only seconds later that nothing arrives. That is no blip to wait out.
      if (farSideGone()) return end();
      interrupted_ = true;
      base::Log("связь с", who_, "прервалась — ждём восстановления", grace_);
      // The timer carries this interruption's number. For example, blip 1 resumes and blip 2
      // begins, and then blip 1's timer runs: graceOver sees 1 != 2 and returns.
      timer_ = events_.PostAfter(
          timers_, grace_,
          [self = shared_from_this(), n = ++interruptions_] { self->graceOver(n); });
      return;
    case p2p::PeerConnectionState::Failed:
    case p2p::PeerConnectionState::Closed:
      return end();
    // New and Connecting change nothing, even during a grace period.
    case p2p::PeerConnectionState::New:
    case p2p::PeerConnectionState::Connecting:
      return;
  }
}

void connectionStates::graceOver(uint64_t interruption) {
  VELMIRA_DCHECK_ON(events_);
  // Stale if the connection ended or resumed, or if a newer interruption began; only the current
  // interruption's timer ends it.
  if (ended_ || !interrupted_ || interruption != interruptions_) return;
  // The timer has fired, so its id is only cleared, not cancelled.
  timer_.reset();
  base::Log("связь с", who_, "не восстановилась за", grace_);
  end();
}

void connectionStates::end() {
  cancelTimer();
  interrupted_ = false;
  // ended_ is set before the handler runs, so any Report that comes later returns at once.
  ended_ = true;
  if (h_.ended) h_.ended();
}

void connectionStates::cancelTimer() {
  if (auto id = std::exchange(timer_, std::nullopt)) timers_.Cancel(*id);
}

void controlChannel::Offer(const std::shared_ptr<p2p::DataChannel>& dc) {
  // Only a non-null channel labelled "control" counts, and only the first one; later ones are
  // dropped.
  if (!dc || dc->Label() != "control") return;
  std::lock_guard lock(mu_);
  if (!dc_) dc_ = dc;
}

bool controlChannel::Closed() const {
  std::shared_ptr<p2p::DataChannel> dc;
  {
    std::lock_guard lock(mu_);
    // The pointer is copied under the lock, and the channel's state is read outside it.
    dc = dc_;
  }
  return dc && channelGone(*dc);
}

bool channelGone(const p2p::DataChannel& dc) {
  p2p::ReadyState state = dc.State();
  return state == p2p::ReadyState::Closing || state == p2p::ReadyState::Closed;
}

}  // namespace session
