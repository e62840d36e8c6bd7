#include "p2p/rtc_runtime.h"

#include <atomic>

#include "api/peer_connection_interface.h"
#include "api/task_queue/default_task_queue_factory.h"
#include "api/transport/sctp_transport_factory_interface.h"
#include "media/sctp/dcsctp_transport.h"
#include "net/dcsctp/public/dcsctp_socket_factory.h"
#include "p2p/rtc_tuning.h"
#include "rtc_base/logging.h"
#include "rtc_base/ssl_adapter.h"
#include "system_wrappers/include/clock.h"

namespace p2p {
namespace {

std::atomic<size_t> sctp_send_buffer{kSctpSendBufferBytes};

// dcsctp sockets with a small send buffer of their own: what does not fit waits in the data
// channel's queue, where the buffered amount shows it and the sender's back-pressure acts on it.
class SmallBufferSocketFactory : public dcsctp::DcSctpSocketFactory {
 public:
  explicit SmallBufferSocketFactory(size_t bytes) : bytes_(bytes) {}

  std::unique_ptr<dcsctp::DcSctpSocketInterface> Create(
      absl::string_view log_prefix, dcsctp::DcSctpSocketCallbacks& callbacks,
      std::unique_ptr<dcsctp::PacketObserver> packet_observer,
      const dcsctp::DcSctpOptions& options) override {
    dcsctp::DcSctpOptions small = options;
    small.max_send_buffer_size = bytes_;
    small.total_buffered_amount_low_threshold = bytes_ / 2;
    return DcSctpSocketFactory::Create(log_prefix, callbacks, std::move(packet_observer), small);
  }

 private:
  size_t bytes_;
};

class SmallBufferSctpFactory : public webrtc::SctpTransportFactoryInterface {
 public:
  SmallBufferSctpFactory(rtc::Thread* network, size_t bytes) : network_(network), bytes_(bytes) {}

  std::unique_ptr<cricket::SctpTransportInternal> CreateSctpTransport(
      rtc::PacketTransportInternal* transport) override {
    return std::make_unique<webrtc::DcSctpTransport>(
        network_, transport, webrtc::Clock::GetRealTimeClock(),
        std::make_unique<SmallBufferSocketFactory>(bytes_));
  }

 private:
  rtc::Thread* network_;
  size_t bytes_;
};

std::unique_ptr<rtc::Thread> StartThread(std::unique_ptr<rtc::Thread> t, const char* name) {
  t->SetName(name, nullptr);
  t->Start();
  return t;
}

}  // namespace

namespace testing {
void OverrideSctpSendBuffer(size_t bytes) {
  sctp_send_buffer = bytes;
}
}  // namespace testing

namespace rtc_runtime {

Runtime& Runtime::Get() {
  static Runtime* runtime = new Runtime;  // never destroyed, see the header
  return *runtime;
}

Runtime::Runtime() {
  // The stack's own diagnostics go to standard error only, and even at its error level they
  // report routine events (every closed association); what matters reaches the program's log
  // through the state callbacks and returned errors.
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  rtc::InitializeSSL();
  network_ = StartThread(rtc::Thread::CreateWithSocketServer(), "webrtc-network");
  worker_ = StartThread(rtc::Thread::Create(), "webrtc-worker");
  signaling_ = StartThread(rtc::Thread::Create(), "webrtc-signaling");

  webrtc::PeerConnectionFactoryDependencies deps;
  deps.network_thread = network_.get();
  deps.worker_thread = worker_.get();
  deps.signaling_thread = signaling_.get();
  deps.task_queue_factory = webrtc::CreateDefaultTaskQueueFactory();
  deps.sctp_factory = std::make_unique<SmallBufferSctpFactory>(network_.get(), sctp_send_buffer);
  factory_ = webrtc::CreateModularPeerConnectionFactory(std::move(deps));

  // Loopback interfaces are ignored by default; gathering them lets two copies on one machine,
  // and peers in a loopback-only test network, reach each other.
  webrtc::PeerConnectionFactoryInterface::Options options;
  options.network_ignore_mask = 0;
  factory_->SetOptions(options);
}

void Runtime::RunOnSignaling(absl::AnyInvocable<void() &&> fn) {
  if (signaling_->IsCurrent()) {
    std::move(fn)();
  } else {
    signaling_->PostTask(std::move(fn));
  }
}

}  // namespace rtc_runtime
}  // namespace p2p
