// Stand-in peers for unit tests of the session's tables, routing and admission: they record what
// the session asks of them, fail on demand, and report the closed state through their callbacks
// the way a real peer does when it is closed. Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "p2p/peer.h"

namespace testsupport {

class FakePeer : public p2p::Peer {
 public:
  explicit FakePeer(p2p::PeerCallbacks callbacks = {}) : callbacks_(std::move(callbacks)) {}

  base::Result<std::string> HandleOfferAndCreateAnswer(const std::string& offer) override {
    Add("offer " + offer);
    return std::string("answer-sdp");
  }
  base::Result<std::string> CreateOfferAndSetLocal() override {
    Add("create offer");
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
    // A real peer reports the closed state before Close returns.
    if (callbacks_.OnDisconnected) callbacks_.OnDisconnected();
    return {};
  }
  std::shared_ptr<p2p::DataChannel> DataChannel() const override {
    std::lock_guard lock(mu_);
    return channel_;
  }
  // What DataChannel returns from now on (none at first).
  void SetDataChannel(std::shared_ptr<p2p::DataChannel> dc) {
    std::lock_guard lock(mu_);
    channel_ = std::move(dc);
  }
  bool HasPC() const override {
    std::lock_guard lock(mu_);
    return closes_ == 0;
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
  std::function<void(const std::string&)> on_add_ice_;
  int closes_ = 0;
  std::shared_ptr<p2p::DataChannel> channel_;
};

}  // namespace testsupport
