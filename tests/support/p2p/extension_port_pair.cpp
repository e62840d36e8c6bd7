#include "extension_port_pair.h"

#include <algorithm>

namespace testsupport {

namespace {
int Index(ExtensionPortPair::Side s) {
  return s == ExtensionPortPair::Side::Host ? 0 : 1;
}
}  // namespace

// One side's port: its reports wait in a queue until Listen, then go out on its own thread.
class ExtensionPortPair::Port final : public p2p::ExtensionPort {
 public:
  Port(ExtensionPortPair* pair, Side side) : pair_(pair), side_(side) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Port() override {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  bool Send(const base::json::Value& message) override {
    pair_->Deliver(side_, message);
    return true;
  }
  void Listen(Handlers handlers) override {
    {
      std::lock_guard lock(mu_);
      handlers_ = std::move(handlers);
      listening_ = true;
    }
    cv_.notify_all();
  }
  void Post(std::function<void(const Handlers&)> report) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(report));
    }
    cv_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return closed_ || (listening_ && !queue_.empty()); });
      if (closed_) return;
      auto report = std::move(queue_.front());
      queue_.pop_front();
      Handlers h = handlers_;
      lock.unlock();
      report(h);
      lock.lock();
    }
  }

  ExtensionPortPair* const pair_;
  const Side side_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void(const Handlers&)>> queue_;
  Handlers handlers_;
  bool listening_ = false;
  bool closed_ = false;
  std::thread thread_;
};

ExtensionPortPair::ExtensionPortPair() = default;

// The ports' threads end before the pair: a port a copy still holds outlives nothing it reports
// to (its handlers belong to the copy, which the test stops first).
ExtensionPortPair::~ExtensionPortPair() = default;

p2p::ExtensionPortFactory ExtensionPortPair::Factory(Side side) {
  return [this,
          side](const std::shared_ptr<p2p::ExtensionChannel>&) -> std::shared_ptr<p2p::ExtensionPort> {
    std::shared_ptr<Port> port;
    bool joined = false;
    {
      std::lock_guard lock(mu_);
      ++made_[Index(side)];
      if (silent_[Index(side)] || ports_[Index(side)]) return nullptr;
      port = std::make_shared<Port>(this, side);
      ports_[Index(side)] = port;
      joined = ports_[0] && ports_[1];
    }
    changed_.notify_all();
    if (joined) Joined();
    return port;
  };
}

void ExtensionPortPair::MakeSilent(Side side) {
  std::lock_guard lock(mu_);
  silent_[Index(side)] = true;
}

void ExtensionPortPair::Drop(Side side, std::string ext) {
  std::lock_guard lock(mu_);
  dropped_[Index(side)].push_back(std::move(ext));
}

// Both hellos are in: each side hears that both named the feature.
void ExtensionPortPair::Joined() {
  std::shared_ptr<Port> host, viewer;
  {
    std::lock_guard lock(mu_);
    host = ports_[0];
    viewer = ports_[1];
  }
  for (auto& p : {host, viewer}) {
    p->Post([](const p2p::ExtensionPort::Handlers& h) {
      if (h.features) h.features(true);
    });
  }
}

void ExtensionPortPair::Deliver(Side from, const base::json::Value& message) {
  std::string text = base::json::Marshal(message);
  std::shared_ptr<Port> to;
  bool drop = false;
  {
    std::lock_guard lock(mu_);
    sent_.push_back((from == Side::Host ? "host→viewer " : "viewer→host ") + text);
    to = ports_[1 - Index(from)];
    const base::json::Value* ext =
        message.is_object() && message.contains("ext") ? &message["ext"] : nullptr;
    if (ext && ext->is_string()) {
      auto& d = dropped_[Index(from)];
      drop = std::find(d.begin(), d.end(), ext->get<std::string>()) != d.end();
    }
  }
  changed_.notify_all();
  if (!to || drop) return;
  auto parsed = base::json::Unmarshal(text);
  if (!parsed) return;
  to->Post([m = std::move(*parsed)](const p2p::ExtensionPort::Handlers& h) {
    if (h.message) h.message(m);
  });
}

std::vector<std::string> ExtensionPortPair::Sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

bool ExtensionPortPair::WaitSent(const std::string& needle,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] {
    return std::any_of(sent_.begin(), sent_.end(),
                       [&](const std::string& s) { return s.find(needle) != std::string::npos; });
  });
}

int ExtensionPortPair::Made(Side side) const {
  std::lock_guard lock(mu_);
  return made_[Index(side)];
}

}  // namespace testsupport
