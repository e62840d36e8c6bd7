// A session that records what the window asks of it and answers as the test says. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "session/session.h"

namespace testsupport {

// Each override records its call under mu_, the setters choose what it answers, and the getters
// return copies taken under the same lock, so a test can read them while another thread keeps
// calling.
class FakeSession : public ::session::session {
 public:
  // One connectOutbound call; the observer is kept only as whether one was passed.
  struct Connect {
    std::string typed;
    bool has_observer = false;
    std::string code;
    bool remember = false;
    bool operator==(const Connect&) const = default;
  };
  struct Diagnostics {
    std::string typed;
    std::string code;
    bool operator==(const Diagnostics&) const = default;
  };
  struct SentFile {
    std::string name;
    std::string bytes;
    bool operator==(const SentFile&) const = default;
  };

  void Start() override {
    std::lock_guard lock(mu_);
    ++starts_;
  }
  void Stop() override {
    std::lock_guard lock(mu_);
    ++stops_;
  }
  // Records each peer id asked about, duplicates included, and answers online_, which starts
  // false.
  bool QueryPeerOnline(const std::string& peer_id) override {
    std::lock_guard lock(mu_);
    queried_.push_back(peer_id);
    return online_;
  }
  void connectOutbound(const std::string& typed,
                       std::shared_ptr<::session::attemptObserver> observer,
                       const std::string& code, bool remember) override {
    std::lock_guard lock(mu_);
    connects_.push_back({typed, observer != nullptr, code, remember});
  }
  void DisconnectOutbound() override {
    std::lock_guard lock(mu_);
    ++disconnects_;
  }
  base::Result<::session::fileReceipt> SendOutboundFile(const std::string& name,
                                                        std::string bytes,
                                                        ::session::fileProgress progress) override {
    std::lock_guard lock(mu_);
    // Progress is reported as complete at once, and the callback runs with mu_ held, so it must
    // not call back into this object.
    if (progress) progress(bytes.size(), bytes.size());
    // The file is recorded even when the send is set to fail.
    files_.push_back({name, std::move(bytes)});
    // A failing send_result_ is returned as its error; otherwise the receipt set by SetReceipt is
    // returned.
    if (!send_result_) return tl::unexpected(send_result_.error());
    return receipt_;
  }
  void CancelOutboundFile() override {
    std::lock_guard lock(mu_);
    ++cancels_;
  }
  void LocalClipboardChanged(const std::string& text) override {
    std::lock_guard lock(mu_);
    clips_.push_back(text);
  }
  void RunDiagnostics(const std::string& typed, const std::string& code) override {
    std::lock_guard lock(mu_);
    diagnostics_.push_back({typed, code});
  }

  void SetOnline(bool online) {
    std::lock_guard lock(mu_);
    online_ = online;
  }
  void SetSendResult(base::Status result) {
    std::lock_guard lock(mu_);
    send_result_ = std::move(result);
  }
  void SetReceipt(::session::fileReceipt receipt) {
    std::lock_guard lock(mu_);
    receipt_ = std::move(receipt);
  }

 private:
  // Runs f under mu_ and returns its result by value, so each getter hands out a snapshot rather
  // than a reference into guarded state.
  template <class F>
  auto Locked(F f) const {
    std::lock_guard lock(mu_);
    return f();
  }

 public:
  int starts() const {
    return Locked([&] { return starts_; });
  }
  int stops() const {
    return Locked([&] { return stops_; });
  }
  int disconnects() const {
    return Locked([&] { return disconnects_; });
  }
  int cancels() const {
    return Locked([&] { return cancels_; });
  }
  std::vector<Connect> connects() const {
    return Locked([&] { return connects_; });
  }
  std::vector<Diagnostics> diagnostics() const {
    return Locked([&] { return diagnostics_; });
  }
  std::vector<SentFile> files() const {
    return Locked([&] { return files_; });
  }
  std::vector<std::string> queried() const {
    return Locked([&] { return queried_; });
  }
  std::vector<std::string> clips() const {
    return Locked([&] { return clips_; });
  }

 private:
  // Mutable so that the const getters can lock it.
  mutable std::mutex mu_;
  int starts_ = 0, stops_ = 0, disconnects_ = 0, cancels_ = 0;
  bool online_ = false;
  base::Status send_result_;
  ::session::fileReceipt receipt_;
  std::vector<Connect> connects_;
  std::vector<Diagnostics> diagnostics_;
  std::vector<SentFile> files_;
  std::vector<std::string> queried_;
  std::vector<std::string> clips_;
};

// A session for a factory that must hand over ownership while the test keeps watching: forwards
// every call to a FakeSession the test holds.
class FakeSessionHandle : public ::session::session {
 public:
  // The shared_ptr keeps the FakeSession alive after a factory's owner destroys this handle, so
  // the test can still inspect it.
  explicit FakeSessionHandle(std::shared_ptr<FakeSession> fake) : fake_(std::move(fake)) {}
  void Start() override { fake_->Start(); }
  void Stop() override { fake_->Stop(); }
  bool QueryPeerOnline(const std::string& id) override { return fake_->QueryPeerOnline(id); }
  void connectOutbound(const std::string& typed,
                       std::shared_ptr<::session::attemptObserver> observer,
                       const std::string& code, bool remember) override {
    // The observer is passed on, though FakeSession keeps only whether it was non-null.
    fake_->connectOutbound(typed, std::move(observer), code, remember);
  }
  void DisconnectOutbound() override { fake_->DisconnectOutbound(); }
  base::Result<::session::fileReceipt> SendOutboundFile(const std::string& name,
                                                        std::string bytes,
                                                        ::session::fileProgress progress) override {
    return fake_->SendOutboundFile(name, std::move(bytes), std::move(progress));
  }
  void CancelOutboundFile() override { fake_->CancelOutboundFile(); }
  void LocalClipboardChanged(const std::string& text) override {
    fake_->LocalClipboardChanged(text);
  }
  void RunDiagnostics(const std::string& typed, const std::string& code) override {
    fake_->RunDiagnostics(typed, code);
  }

 private:
  std::shared_ptr<FakeSession> fake_;
};

}  // namespace testsupport
