// Stand-in peers for unit tests of the session's tables, routing, admission and attempts: they
// record what the session asks of them, fail on demand, report the states the test gives them and
// the closed state through their callbacks the way a real peer does when it is closed. The
// offering side gets a stand-in "control" channel that is still connecting; the test opens it.
// Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fake_data_channel.h"
#include "p2p/peer.h"
#include "p2p/peer_states.h"

namespace testsupport {

class FakePeer : public p2p::Peer {
 public:
  explicit FakePeer(p2p::PeerCallbacks callbacks = {}) : callbacks_(std::move(callbacks)) {}

  base::Result<std::string> HandleOfferAndCreateAnswer(const std::string& offer) override {
    Add("offer " + offer);
    std::lock_guard lock(mu_);
    if (!offer_error_.empty()) return base::Fail(offer_error_);
    return std::string("answer-sdp");
  }
  base::Result<std::string> CreateOfferAndSetLocal() override {
    Add("create offer");
    std::lock_guard lock(mu_);
    dc_ = std::make_shared<FakeDataChannel>(p2p::ReadyState::Connecting);
    return std::string("offer-sdp");
  }
  base::Status ApplyAnswer(const std::string& sdp) override {
    Add("answer " + sdp);
    std::lock_guard lock(mu_);
    if (!answer_error_.empty()) return base::Fail(answer_error_);
    return {};
  }
  base::Status AddRemoteICE(const std::string& candidate) override {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(mu_);
      hook = on_add_ice_;
    }
    if (hook) hook(candidate);
    std::lock_guard lock(mu_);
    if (refused_.count(candidate) > 0) return base::Fail("refused " + candidate);
    calls_.push_back("ice " + candidate);
    return {};
  }
  base::Status Close() override {
    {
      std::lock_guard lock(mu_);
      ++closes_;
      if (closes_ > 1) return {};
      calls_.push_back("close");
    }
    // A real peer reports the closed state before Close returns, and its channel closes.
    p2p::reportPeerConnectionState(callbacks_, p2p::PeerConnectionState::Closed);
    if (auto dc = Channel()) dc->SetState(p2p::ReadyState::Closed);
    return {};
  }
  std::shared_ptr<p2p::DataChannel> DataChannel() const override { return Channel(); }
  bool HasPC() const override {
    std::lock_guard lock(mu_);
    return closes_ == 0;
  }

  // The offering side's stand-in "control" channel (after CreateOfferAndSetLocal), else null.
  std::shared_ptr<FakeDataChannel> Channel() const {
    std::lock_guard lock(mu_);
    return dc_;
  }
  // Reports a state of the peer connection as the stack would, on the calling thread.
  void Report(p2p::PeerConnectionState s) { p2p::reportPeerConnectionState(callbacks_, s); }
  // Hands the answering side a channel the viewer opened.
  void RemoteChannel(std::shared_ptr<p2p::DataChannel> dc) {
    if (callbacks_.OnDataChannel) callbacks_.OnDataChannel(std::move(dc));
  }

  // AddRemoteICE fails for `candidate` from now on.
  void Refuse(const std::string& candidate) {
    std::lock_guard lock(mu_);
    refused_.insert(candidate);
  }
  void FailAnswers(const std::string& error) {
    std::lock_guard lock(mu_);
    answer_error_ = error;
  }
  void FailOffers(const std::string& error) {
    std::lock_guard lock(mu_);
    offer_error_ = error;
  }
  // Runs at the start of every AddRemoteICE, on the caller's thread.
  void OnAddICE(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mu_);
    on_add_ice_ = std::move(hook);
  }
  // "answer <sdp>", "ice <candidate>" (added ones only), "close", "offer <sdp>", "create offer".
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  int Closes() const {
    std::lock_guard lock(mu_);
    return closes_;
  }
  const p2p::PeerCallbacks& Callbacks() const { return callbacks_; }

 private:
  void Add(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  const p2p::PeerCallbacks callbacks_;
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
  std::set<std::string> refused_;
  std::string answer_error_;
  std::string offer_error_;
  std::function<void(const std::string&)> on_add_ice_;
  std::shared_ptr<FakeDataChannel> dc_;
  int closes_ = 0;
};

}  // namespace testsupport
