#include "host/viewer_host.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "base/byte_budget.h"
#include "base/log.h"
#include "base/on_queue.h"
#include "base/strand.h"
#include "host/channel_intake.h"
#include "host/host_video.h"
#include "host/monitor_share.h"
#include "inputproto/event.h"
#include "p2p/extension_channel.h"
#include "p2p/extension_messages.h"
#include "p2p/host_file_receiver.h"
#include "p2p/messages.h"
#include "p2p/ping.h"
#include "p2p/video_messages.h"
#include "remoteinput/handle_event.h"

namespace host {
namespace {

// How often the host looks at its monitors for a change of layout. The X11 capturer keeps the list
// and renews it on RandR events or at most once a second, so a look costs a lock and a comparison.
constexpr std::chrono::seconds kMonitorPoll{2};

}  // namespace

// What the host's handlers and timers share. Everything that runs on the host's queues or the
// stack's thread reaches it weakly or through a strand that Close shuts before it goes.
struct ViewerHost::Shared : std::enable_shared_from_this<Shared> {
  Shared(base::Runtime& rt, Platform& platform, ScreenSenderConfig s, std::stop_token c,
         HostTimings t, HostExtras e)
      : runtime(rt),
        extras(std::move(e)),
        settings(std::move(s)),
        ctx(std::move(c)),
        timings(t),
        display(std::make_shared<screen::ChosenDisplay>(platform.Capturer())),
        monitors(*display),
        injector(platform.Injector()),
        files(platform.NewFileReceiver()),
        frames(rt.NewConnectionQueue("host-frames")),
        inbox(rt.NewConnectionQueue("host-inbox")),
        messages(std::make_shared<base::Strand>(*inbox)),
        endConnection(std::move(extras.endConnection)) {}

  base::Runtime& runtime;
  const HostExtras extras;
  const ScreenSenderConfig settings;
  const std::stop_token ctx;
  const HostTimings timings;
  // The platform's capturer as this viewer sees it: display 0 is the monitor it chose.
  const std::shared_ptr<screen::ChosenDisplay> display;
  MonitorShare monitors;  // the inbox queue only
  const std::shared_ptr<remoteinput::Injector> injector;
  const std::unique_ptr<p2p::HostFileReceiver> files;  // the inbox queue only
  const std::unique_ptr<base::SerialExecutor> frames, inbox;
  const std::shared_ptr<base::Strand> messages;  // over `inbox`
  const std::function<void()> endConnection;
  ChannelIntake intake;

  // What the inbox holds, shared with the channel's handler (which must not reach `this`).
  struct InboxBound {
    base::ByteBudget bytes{p2p::kMaxInboxBytes};
    std::atomic<bool> overrun{false};
  };
  const std::shared_ptr<InboxBound> bound = std::make_shared<InboxBound>();

  std::mutex mu;
  bool closed = false;
  std::shared_ptr<p2p::DataChannel> channel;  // once taken
  // Once open; destroyed only after the joins, or on the frames queue when replaced. Null while an
  // offer of video waits for its answer.
  std::shared_ptr<PictureStream> stream;
  HostVideoLink video_link;
  std::shared_ptr<p2p::ExtensionPort> video_port;  // once open, when this side offers video
  std::unique_ptr<HostVideo> video;  // the message strand only; once the channel is open
  // Once open. Fed on the inbox; its handlers run there.
  std::shared_ptr<p2p::ExtensionChannel> ext;
  std::optional<base::TimerService::Id> channel_timer;
  std::optional<base::TimerService::Id> monitor_timer;  // the next look at the monitors
  std::optional<std::stop_callback<std::function<void()>>> on_ctx;

  void StartWaiting() {
    std::weak_ptr<Shared> weak = weak_from_this();
    auto id = runtime.timers().After(timings.channelWait, [weak] {
      auto self = weak.lock();
      if (self && self->intake.StopWaiting()) {
        base::Log("DataChannel от клиента не получен (таймаут)");
      }
    });
    std::lock_guard lock(mu);
    channel_timer = id;
    // The session ending while the host waits for the channel ends the wait silently.
    on_ctx.emplace(ctx, [weak] {
      if (auto self = weak.lock()) self->intake.StopWaiting();
    });
  }

  void Take(std::shared_ptr<p2p::DataChannel> dc) {
    {
      std::lock_guard lock(mu);
      if (closed) return;
      channel = dc;
    }
    std::weak_ptr<Shared> weak = weak_from_this();
    dc->OnOpen([weak] {
      if (auto self = weak.lock()) self->Opened();
    });
  }

  // The channel's open handler, on the stack's thread.
  void Opened() {
    std::lock_guard lock(mu);
    if (closed || stream || !channel) return;
    stream = NewPictureStream(settings, Context(), timings.frameInterval);
    ext = std::make_shared<p2p::ExtensionChannel>(channel, HostFeatures());
    // Before the channel's messages flow, so the viewer's hello and answer reach the port.
    if (OffersVideo()) video_port = video_link.ports(ext);
    ListenToExtensions();
    std::weak_ptr<base::Strand> weak_messages = messages;
    std::weak_ptr<Shared> weak = weak_from_this();
    std::weak_ptr<p2p::DataChannel> weak_dc = channel;
    // Messages that arrived before the channel opened may be handed over right here, under `mu`.
    channel->OnMessage([weak_messages, weak, weak_dc, bound = bound,
                        self = this](const p2p::DataChannelMessage& m) {
      if (bound->overrun) return;
      const size_t cost = m.data.size() + base::kQueuedMessageOverhead;
      if (!bound->bytes.TryTake(cost)) {
        if (bound->overrun.exchange(true)) return;
        base::Log("host-inbox: очередь сообщений зрителя больше 16 МиБ — соединение закрыто");
        if (auto dc = weak_dc.lock()) dc->Close();
        if (auto shared = weak.lock(); shared && shared->endConnection) shared->endConnection();
        return;
      }
      auto strand = weak_messages.lock();
      // Only the inbox touches `self`, and Close shuts the strand before `self` can go.
      bool queued =
          strand && strand->Post([self, bound, cost, msg = std::string(m.data), binary = m.binary] {
            self->HandleMessage(msg, binary);
            bound->bytes.Give(cost);
          });
      if (!queued) bound->bytes.Give(cost);
    });
    ext->SendHello();
    stream->Start();
    if (video_port) {
      messages->Post([self = this] { self->StartVideo(); });
    }
  }

  StreamContext Context() const {
    return StreamContext{channel, display, frames.get(), &runtime.timers(), ctx};
  }

  // On the message strand, once the channel is open: the video's port and its reports, which
  // arrive here in order with the viewer's other messages.
  void StartVideo() {
    VELMIRA_DCHECK_ON(*inbox);
    HostVideoLink link;
    std::shared_ptr<p2p::ExtensionPort> port;
    {
      std::lock_guard lock(mu);
      if (closed) return;
      link = video_link;
      port = video_port;
    }
    HostVideo::Switch sw;
    sw.toVideo = [this](std::shared_ptr<p2p::VideoTrackSender> track) {
      Replace(NewVideoStream(std::move(track), Context(), timings.video));
    };
    sw.holdPictures = [this] { Replace(nullptr); };
    sw.toPictures = [this] {
      Replace(NewPictureStream(settings, Context(), timings.frameInterval));
    };
    std::weak_ptr<base::Strand> weak_messages = messages;
    sw.after = [this, weak_messages](std::chrono::nanoseconds delay, std::function<void()> fn) {
      if (auto strand = weak_messages.lock()) strand->PostAfter(runtime.timers(), delay, fn);
    };
    video = std::make_unique<HostVideo>(
        link.video, port,
        p2p::VideoTrackOptions{.codec = settings.VideoCodec, .maxWidth = settings.MaxWidth},
        timings.videoAnswerWait, std::move(sw));
    // Only the strand touches `video`, and Close shuts the strand before it goes.
    port->Listen({.features =
                      [weak_messages, self = this](bool both_named) {
                        if (auto strand = weak_messages.lock()) {
                          strand->Post([self, both_named] { self->video->OnFeatures(both_named); });
                        }
                      },
                  .message =
                      [weak_messages, self = this](const base::json::Value& m) {
                        if (auto strand = weak_messages.lock()) {
                          strand->Post([self, m] { self->video->OnMessage(m); });
                        }
                      }});
  }

  // The connection's pictures change kind: the old stream stops at once and goes on the frames
  // queue, after a pass it may be running. Null: no pictures until the next Replace.
  void Replace(std::unique_ptr<PictureStream> next) {
    std::shared_ptr<PictureStream> old;
    {
      std::lock_guard lock(mu);
      if (closed) return;
      old = std::exchange(stream, std::move(next));
      if (old) old->Stop();
      if (stream) stream->Start();
    }
    frames->Post([old] {});
  }

  std::vector<std::string> HostFeatures() const {
    std::vector<std::string> f{std::string(p2p::ext::kFileConfirm),
                               std::string(p2p::ext::kMonitors)};
    if (SharesClipboard()) f.emplace_back(p2p::ext::kClipboard);
    if (OffersVideo()) f.emplace_back(p2p::kVideoFeature);
    return f;
  }

  // The setting allows video and the connection can carry a track.
  bool OffersVideo() const { return settings.Video && video_link.video && video_link.ports; }

  bool SharesClipboard() const {
    return extras.clipboard && extras.onClipboard && !settings.IgnoreRemoteInput;
  }

  void SendClipboard(const std::string& text) {
    std::shared_ptr<p2p::ExtensionChannel> e;
    {
      std::lock_guard lock(mu);
      if (closed) return;
      e = ext;
    }
    if (!e || !e->Both(p2p::ext::kClipboard)) return;
    auto sent = e->Send(p2p::ext::kClipboard, p2p::ext::kClip, p2p::ext::EncodeClip(text));
    if (!sent) base::Log("расширения: clip:", sent.error());
  }

  // Before the channel's messages flow: the handlers and the file outcomes run on the inbox.
  void ListenToExtensions() {
    if (SharesClipboard()) {
      ext->Handle(std::string(p2p::ext::kClipboard), std::string(p2p::ext::kClip),
                  [this](const base::json::Value& m) {
                    auto text = p2p::ext::DecodeClip(m);
                    if (!text) {
                      base::Log("расширения: clip:", text.error());
                      return;
                    }
                    extras.onClipboard(std::move(*text));
                  });
    }
    ext->Handle(std::string(p2p::ext::kFileConfirm), std::string(p2p::ext::kFileCancel),
                [this](const base::json::Value&) {
                  VELMIRA_DCHECK_ON(*inbox);
                  files->Abort("отменено отправителем");
                });
    ext->Handle(std::string(p2p::ext::kMonitors), std::string(p2p::ext::kMonitorChoice),
                [this](const base::json::Value& m) {
                  VELMIRA_DCHECK_ON(*inbox);
                  auto index = p2p::ext::DecodeMonitorChoice(m);
                  if (!index) {
                    base::Log("расширения: monitor:", index.error());
                    return;
                  }
                  if (monitors.Choose(*index)) RestartPicture();
                });
    // The viewer hears of the monitors once it has said it understands them, then at every change.
    ext->OnHello([this] {
      VELMIRA_DCHECK_ON(*inbox);
      if (ext->Both(p2p::ext::kMonitors)) LookAtMonitors();
    });
    files->OnOutcome([this](const p2p::FileOutcome& o) {
      VELMIRA_DCHECK_ON(*inbox);
      if (!ext->Both(p2p::ext::kFileConfirm)) return;
      auto sent = o.saved ? ext->Send(p2p::ext::kFileConfirm, p2p::ext::kFileSaved,
                                      p2p::ext::EncodeFileSaved({o.name, o.size, o.sha256}))
                          : ext->Send(p2p::ext::kFileConfirm, p2p::ext::kFileFailed,
                                      p2p::ext::EncodeFileFailed(o.error));
      if (!sent) base::Log("filexfer: подтверждение не отправлено:", sent.error());
    });
  }

  // On the inbox queue: tells the viewer of a new layout, then looks again in kMonitorPoll.
  void LookAtMonitors() {
    VELMIRA_DCHECK_ON(*inbox);
    if (auto layout = monitors.Poll()) {
      auto sent = ext->Send(p2p::ext::kMonitors, p2p::ext::kMonitorList,
                            p2p::ext::EncodeMonitorList(layout->list));
      if (!sent) base::Log("расширения: monitors:", sent.error());
      if (layout->fell_back) RestartPicture();
    }
    std::weak_ptr<base::Strand> weak_messages = messages;
    auto id = runtime.timers().After(kMonitorPoll, [weak_messages, self = this] {
      // Close shuts the strand before `self` can go, and cancels this timer.
      if (auto strand = weak_messages.lock()) strand->Post([self] { self->LookAtMonitors(); });
    });
    std::lock_guard lock(mu);
    if (closed) {
      runtime.timers().Cancel(id);
      return;
    }
    monitor_timer = id;
  }

  void RestartPicture() {
    std::lock_guard lock(mu);
    if (stream) stream->Restart();
  }

  // On the inbox queue, one message at a time in arrival order.
  void HandleMessage(const std::string& msg, bool binary) {
    VELMIRA_DCHECK_ON(*inbox);
    if (!binary) {
      ext->Feed(msg);
      return;
    }
    if (p2p::IsPingMessage(msg)) {
      if (auto sent = channel->Send(msg); !sent) base::Log("ping echo:", sent.error());
      return;
    }
    if (files->Feed(msg)) return;
    if (settings.IgnoreRemoteInput || !p2p::HasPrefix(msg, p2p::kTagInput)) return;
    auto ev = inputproto::Decode(std::string_view(msg).substr(p2p::kTagInput.size()));
    if (!ev) return;  // undecodable events are dropped without a log line
    remoteinput::HandleEvent({*injector, *display}, *ev);
    // Quick feedback after clicks, wheel turns and keys; pointer moves do not raise the rate.
    if (ev->T == "mm") return;
    std::lock_guard lock(mu);
    if (!stream) return;
    // A button's answer is usually drawn under the pointer.
    if (ev->T == "md" || ev->T == "mu") {
      stream->KickAt(ev->X, ev->Y);
    } else {
      stream->Kick();
    }
  }

  void Close() {
    std::shared_ptr<p2p::DataChannel> dc;
    std::shared_ptr<p2p::ExtensionChannel> extensions;
    std::optional<base::TimerService::Id> timer, monitors_timer;
    {
      std::lock_guard lock(mu);
      if (closed) return;
      closed = true;
      dc = channel;
      extensions = ext;
      timer = std::exchange(channel_timer, std::nullopt);
      monitors_timer = std::exchange(monitor_timer, std::nullopt);
      on_ctx.reset();  // its callback takes no lock of ours
      if (stream) stream->Stop();
    }
    if (timer) runtime.timers().Cancel(*timer);
    if (monitors_timer) runtime.timers().Cancel(*monitors_timer);
    intake.StopWaiting();
    if (dc) {
      dc->OnMessage(nullptr);
      dc->Close();  // a picture waiting for room in the channel gives up
    }
    messages->Close();
    inbox->Stop();
    frames->Stop();
    video.reset();
    if (extensions) extensions->Close();
    std::lock_guard lock(mu);
    stream.reset();
  }
};

ViewerHost::ViewerHost(base::Runtime& runtime, Platform& platform, ScreenSenderConfig settings,
                       std::stop_token ctx, HostTimings timings, HostExtras extras)
    : shared_(std::make_shared<Shared>(runtime, platform, std::move(settings), std::move(ctx),
                                       timings, std::move(extras))) {
  shared_->StartWaiting();
}

ViewerHost::~ViewerHost() {
  Close();
}

void ViewerHost::AttachVideo(HostVideoLink link) {
  std::lock_guard lock(shared_->mu);
  shared_->video_link = std::move(link);
}

void ViewerHost::OnRemoteChannel(std::shared_ptr<p2p::DataChannel> dc) {
  if (auto taken = shared_->intake.Offer(std::move(dc))) shared_->Take(std::move(taken));
}

void ViewerHost::SendClipboard(const std::string& text) {
  shared_->SendClipboard(text);
}

void ViewerHost::Close() {
  shared_->Close();
}

}  // namespace host
