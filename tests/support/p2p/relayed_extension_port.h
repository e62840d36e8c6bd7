// An extension port whose messages a test carries itself, as lines of text, in the place of the
// connection's extension channel: between a session driver process and the bench or test that
// runs it (over its command FIFO and its output), or between two copies in one test process
// (extension_port_pair.h). Send hands the message's JSON text to `out`; the carrier reports the
// other side's hello with Hello and each of its messages with Deliver.
//
// Reports go out on the port's own thread, one at a time in the order given, from Listen on.
// Thread-safe.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "p2p/extension_port.h"

namespace testsupport {

class RelayedExtensionPort final : public p2p::ExtensionPort {
 public:
  explicit RelayedExtensionPort(std::function<void(const std::string& json)> out);
  ~RelayedExtensionPort() override;

  bool Send(const base::json::Value& message) override;
  void Listen(Handlers handlers) override;

  // Both sides named the feature.
  void Hello();
  // One message of the other side; text that is not a JSON object is dropped.
  void Deliver(const std::string& json);

 private:
  void Post(std::function<void(const Handlers&)> report);
  void Run();

  const std::function<void(const std::string&)> out_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void(const Handlers&)>> queue_;
  Handlers handlers_;
  bool listening_ = false;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace testsupport
