// The connection test: a header with the local settings and the peer's presence, then an ordinary
// outbound attempt that this observer follows, logging every step, three pings with their round
// trips, the first picture and the verdict into connection_test.log (outbound_diag.h).
//
// Threads: as attemptObserver. The pings go out on the session queue (through the strand given),
// 500 ms apart, from the moment the channel is open.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/strand.h"
#include "base/timer.h"
#include "config/config.h"
#include "session/attempt_observer.h"
#include "session/outbound_diag.h"
#include "signaling/client.h"

namespace session {

class connectionTest final : public attemptObserver,
                             public std::enable_shared_from_this<connectionTest> {
 public:
  // `events` and `timers` outlive the test's pings (the session's strand and the runtime's timers).
  connectionTest(std::unique_ptr<outboundDiag> diag, base::Strand& events,
                 base::TimerService& timers, std::chrono::milliseconds ping_interval);

  outboundDiag& diag() { return *diag_; }

  bool isTest() const override { return true; }
  void refused(refusal r) override;
  void setupFailed(const std::string& step) override;
  void abandoned() override;
  void offerSet() override;
  void channelOpen(const std::shared_ptr<p2p::DataChannel>& dc, bool was_open) override;
  void offerNotSent(const base::Error& err) override;
  void offerSent() override;
  void iceState(p2p::ICEConnectionState s) override;
  void pcState(p2p::PeerConnectionState s) override;
  void connected() override;
  void firstPicture(bool tiles, size_t bytes, const pictureReceiver::facts& facts) override;
  void picturePath(const std::string& path) override;
  void pingEcho(const std::string& msg, std::chrono::steady_clock::time_point arrived) override;
  void timedOut() override;
  void ended() override;

 private:
  void sendPing(const std::shared_ptr<p2p::DataChannel>& dc, int64_t seq);

  const std::unique_ptr<outboundDiag> diag_;
  base::Strand& events_;
  base::TimerService& timers_;
  const std::chrono::milliseconds ping_interval_;
};

// The header of a test of `remote`, line by line; the presence line only with a client (asked on
// the calling thread).
void writeDiagHeader(outboundDiag& diag, const config::AppConfig& cfg, const std::string& remote,
                     signaling::Client* client);

}  // namespace session
