// What watches an outbound attempt besides the session itself: the connection test, which logs
// every step of an ordinary attempt. The attempt reports each step here and takes no decision on
// what is logged; every method does nothing by default.
//
// Threads: every call comes on the session's queue, in the order the steps happened, except
// pingEcho, firstPicture and the first picturePath, which come on the queue that receives the
// attempt's pictures. An observer outlives
// the attempt that holds it (it is shared).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"
#include "p2p/data_channel.h"
#include "p2p/peer_states.h"
#include "session/picture_receiver.h"

namespace session {

class attemptObserver {
 public:
  virtual ~attemptObserver() = default;

  // A test attempt words its statuses as a test, takes no control of the remote computer, and
  // changes nothing in the recent strip.
  virtual bool isTest() const { return false; }

  // Refused before it started: a malformed access code, or no signaling connection.
  enum class refusal { badCode, noSignaling };
  virtual void refused(refusal) {}
  // A step of the set-up failed: "NewPeer: …" or "CreateOfferAndSetLocal: …".
  virtual void setupFailed(const std::string& /*step*/) {}
  // The session stopped before the attempt could take its place.
  virtual void abandoned() {}
  virtual void offerSet() {}
  // The "control" channel is open: `was_open` when it was open already when the attempt looked.
  virtual void channelOpen(const std::shared_ptr<p2p::DataChannel>& /*dc*/, bool /*was_open*/) {}
  virtual void offerNotSent(const base::Error& /*err*/) {}
  virtual void offerSent() {}
  virtual void iceState(p2p::ICEConnectionState) {}
  virtual void pcState(p2p::PeerConnectionState) {}
  virtual void connected() {}
  // The first picture of the attempt, of `bytes` bytes, from tiles or a whole JPEG frame, and what
  // the host made it as.
  virtual void firstPicture(bool /*tiles*/, size_t /*bytes*/, const pictureReceiver::facts&) {}
  // Which way the pictures come and with which codec: "канал данных, полные JPEG-кадры" or
  // "канал данных, плитки TL1" with the first picture on the channel, "видеодорожка VP8, первый
  // кадр 1920×1080" once a video track shows, "снова канал данных — <why>" when it ended.
  virtual void picturePath(const std::string& /*path*/) {}
  virtual void pingEcho(const std::string& /*msg*/,
                        std::chrono::steady_clock::time_point /*arrived*/) {}
  virtual void timedOut() {}
  // The peer connection went down (disconnected, failed or closed).
  virtual void ended() {}
};

}  // namespace session
