#include "p2p/rtc_runtime.h"

#include <atomic>
#include <mutex>

#include "api/audio_codecs/builtin_audio_decoder_factory.h"
#include "api/audio_codecs/builtin_audio_encoder_factory.h"
#include "api/call/call_factory_interface.h"
#include "api/field_trials.h"
#include "api/peer_connection_interface.h"
#include "api/rtc_event_log/rtc_event_log_factory.h"
#include "api/task_queue/default_task_queue_factory.h"
#include "api/transport/sctp_transport_factory_interface.h"
#include "api/video_codecs/builtin_video_decoder_factory.h"
#include "api/video_codecs/builtin_video_encoder_factory.h"
#include "api/video_codecs/video_decoder.h"
#include "media/engine/webrtc_media_engine.h"
#include "media/sctp/dcsctp_transport.h"
#include "modules/audio_device/include/audio_device_default.h"
#include "modules/video_coding/include/video_error_codes.h"
#include "net/dcsctp/public/dcsctp_socket_factory.h"
#include "p2p/rtc_lazy_task_queue.h"
#include "p2p/rtc_screen_vp8.h"
#include "p2p/rtc_tuning.h"
#include "rtc_base/logging.h"
#include "rtc_base/ssl_adapter.h"
#include "system_wrappers/include/clock.h"

namespace p2p {
namespace {

std::atomic<size_t> sctp_send_buffer{kSctpSendBufferBytes};
std::atomic<bool> decoding_broken{false};
std::atomic<bool> library_vp8{false};

std::mutex tuning_mu;
VideoTuning video_tuning = kVideoTuning;  // guarded by tuning_mu
std::string field_trials = kFieldTrials;  // guarded by tuning_mu; read once, by the runtime
testing::EncodeTrace encode_trace;        // guarded by tuning_mu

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

// An audio device that does nothing: the program sends and plays no sound, and the voice half of
// the media engine must not open the machine's sound devices.
using SilentAudioDevice = webrtc::webrtc_impl::AudioDeviceModuleDefault<webrtc::AudioDeviceModule>;

// A decoder that refuses every picture: what BreakVideoDecoding makes of every new decoder.
class BrokenDecoder : public webrtc::VideoDecoder {
 public:
  bool Configure(const Settings&) override { return true; }
  int32_t Decode(const webrtc::EncodedImage&, bool, int64_t) override {
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  int32_t RegisterDecodeCompleteCallback(webrtc::DecodedImageCallback*) override {
    return WEBRTC_VIDEO_CODEC_OK;
  }
  int32_t Release() override { return WEBRTC_VIDEO_CODEC_OK; }
};

// The library's decoders, unless a test broke them.
class Decoders : public webrtc::VideoDecoderFactory {
 public:
  Decoders() : real_(webrtc::CreateBuiltinVideoDecoderFactory()) {}
  std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override {
    return real_->GetSupportedFormats();
  }
  std::unique_ptr<webrtc::VideoDecoder> CreateVideoDecoder(
      const webrtc::SdpVideoFormat& format) override {
    if (decoding_broken) return std::make_unique<BrokenDecoder>();
    return real_->CreateVideoDecoder(format);
  }

 private:
  const std::unique_ptr<webrtc::VideoDecoderFactory> real_;
};

std::unique_ptr<rtc::Thread> StartThread(std::unique_ptr<rtc::Thread> t, const char* name) {
  t->SetName(name, nullptr);
  t->Start();
  return t;
}

}  // namespace

size_t SctpSendBufferBytes() {
  return sctp_send_buffer;
}

namespace testing {
void OverrideSctpSendBuffer(size_t bytes) {
  sctp_send_buffer = bytes;
}
void UseLibraryVp8Encoder(bool library) {
  library_vp8 = library;
}
void OverrideVideoTuning(const VideoTuning& tuning) {
  std::lock_guard lock(tuning_mu);
  video_tuning = tuning;
}
void OverrideFieldTrials(const std::string& trials) {
  std::lock_guard lock(tuning_mu);
  field_trials = trials;
}
void BreakVideoDecoding(bool broken) {
  decoding_broken = broken;
}
void SetEncodeTrace(EncodeTrace trace) {
  std::lock_guard lock(tuning_mu);
  encode_trace = std::move(trace);
}
}  // namespace testing

namespace rtc_runtime {

testing::EncodeTrace CurrentEncodeTrace() {
  std::lock_guard lock(tuning_mu);
  return encode_trace;
}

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
  // Lazy queues: a call's pacer and send controller start their threads only with a video track.
  deps.task_queue_factory = NewLazyTaskQueueFactory(webrtc::CreateDefaultTaskQueueFactory());
  deps.sctp_factory = std::make_unique<SmallBufferSctpFactory>(network_.get(), sctp_send_buffer);
  {
    std::lock_guard lock(tuning_mu);
    // The one FieldTrials object of the process (it also sets the library's global string).
    deps.trials = std::make_unique<webrtc::FieldTrials>(field_trials);
  }
  // The media engine serves only the video track between two copies: a connection without one
  // (every connection with a copy of the original program) negotiates the data channel alone,
  // exactly as without an engine.
  cricket::MediaEngineDependencies media;
  media.task_queue_factory = deps.task_queue_factory.get();
  media.adm = rtc::make_ref_counted<SilentAudioDevice>();
  media.audio_encoder_factory = webrtc::CreateBuiltinAudioEncoderFactory();
  media.audio_decoder_factory = webrtc::CreateBuiltinAudioDecoderFactory();
  media.video_encoder_factory =
      library_vp8 ? webrtc::CreateBuiltinVideoEncoderFactory() : NewScreenEncoderFactory();
  media.video_decoder_factory = std::make_unique<Decoders>();
  media.trials = deps.trials.get();
  deps.media_engine = cricket::CreateMediaEngine(std::move(media));
  deps.call_factory = webrtc::CreateCallFactory();
  deps.event_log_factory =
      std::make_unique<webrtc::RtcEventLogFactory>(deps.task_queue_factory.get());
  factory_ = webrtc::CreateModularPeerConnectionFactory(std::move(deps));

  // Loopback interfaces are ignored by default; gathering them lets two copies on one machine,
  // and peers in a loopback-only test network, reach each other.
  webrtc::PeerConnectionFactoryInterface::Options options;
  options.network_ignore_mask = 0;
  factory_->SetOptions(options);
}

VideoTuning Runtime::Tuning() const {
  std::lock_guard lock(tuning_mu);
  return video_tuning;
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
