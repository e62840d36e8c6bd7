/*
 * Hands outgoing messages as JSON text to a test-supplied function, and queues incoming reports
 * for a worker thread started in the constructor. Hello and Deliver enqueue closures through Post,
 * and Run calls them one at a time. The destructor sets closed_ and joins that thread.
 */
#include "relayed_extension_port.h"

namespace testsupport {

RelayedExtensionPort::RelayedExtensionPort(std::function<void(const std::string& json)> out)
    : out_(std::move(out)) {
  thread_ = std::thread([this] { Run(); });
}

RelayedExtensionPort::~RelayedExtensionPort() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

bool RelayedExtensionPort::Send(const base::json::Value& message) {
  out_(base::json::Marshal(message));
  return true;
}

void RelayedExtensionPort::Listen(Handlers handlers) {
  {
    std::lock_guard lock(mu_);
    handlers_ = std::move(handlers);
    listening_ = true;
  }
  cv_.notify_all();
}

void RelayedExtensionPort::Hello() {
  Post([](const Handlers& h) {
    if (h.features) h.features(true);
  });
}

void RelayedExtensionPort::Deliver(const std::string& json) {
  auto v = base::json::Unmarshal(json);
  if (!v || !v->is_object()) return;
  Post([m = std::move(*v)](const Handlers& h) {
    if (h.message) h.message(m);
  });
}

void RelayedExtensionPort::Post(std::function<void(const Handlers&)> report) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(report));
  }
  cv_.notify_all();
}

void RelayedExtensionPort::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    // Reports wait until Listen has stored handlers; closed_ is checked first, so reports still
    // queued at destruction are never given.
    cv_.wait(lock, [&] { return closed_ || (listening_ && !queue_.empty()); });
    if (closed_) return;
    auto report = std::move(queue_.front());
    queue_.pop_front();
    // A copy of the handlers is taken so they run with the lock released and Listen or Post can
    // proceed meanwhile.
    Handlers h = handlers_;
    lock.unlock();
    report(h);
    lock.lock();
  }
}

}  // namespace testsupport
