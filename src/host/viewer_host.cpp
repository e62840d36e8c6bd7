#include "host/viewer_host.h"

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "base/log.h"
#include "base/on_queue.h"
#include "base/strand.h"
#include "host/channel_intake.h"
#include "host/host_video.h"
#include "inputproto/event.h"
#include "p2p/host_file_receiver.h"
#include "p2p/messages.h"
#include "p2p/ping.h"
#include "remoteinput/handle_event.h"

namespace host {

// What the host's handlers and timers share. Everything that runs on the host's queues or the
// stack's thread reaches it weakly or through a strand that Close shuts before it goes.
struct ViewerHost::Shared : std::enable_shared_from_this<Shared> {
  Shared(base::Runtime& rt, Platform& platform, ScreenSenderConfig s, std::stop_token c,
         HostTimings t)
      : runtime(rt),
        settings(std::move(s)),
        ctx(std::move(c)),
        timings(t),
        capturer(platform.Capturer()),
        injector(platform.Injector()),
        files(platform.FileSaver()),
        frames(rt.NewConnectionQueue("host-frames")),
        inbox(rt.NewConnectionQueue("host-inbox")),
        messages(std::make_shared<base::Strand>(*inbox)) {}

  base::Runtime& runtime;
  const ScreenSenderConfig settings;
  const std::stop_token ctx;
  const HostTimings timings;
  const std::shared_ptr<screen::Capturer> capturer;
  const std::shared_ptr<remoteinput::Injector> injector;
  p2p::HostFileReceiver files;  // the inbox queue only
  const std::unique_ptr<base::SerialExecutor> frames, inbox;
  const std::shared_ptr<base::Strand> messages;  // over `inbox`
  ChannelIntake intake;

  std::mutex mu;
  bool closed = false;
  std::shared_ptr<p2p::DataChannel> channel;  // once taken
  // Once open; destroyed only after the joins, or on the frames queue when replaced.
  std::shared_ptr<PictureStream> stream;
  HostVideoLink video_link;
  std::unique_ptr<HostVideo> video;  // the message strand only; once the channel is open
  std::optional<base::TimerService::Id> channel_timer;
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
    std::weak_ptr<base::Strand> weak_messages = messages;
    channel->OnMessage([weak_messages, self = this](const p2p::DataChannelMessage& m) {
      auto strand = weak_messages.lock();
      if (!strand) return;
      // Only the inbox touches `self`, and Close shuts the strand before `self` can go.
      strand->Post([self, msg = std::string(m.data), binary = m.binary] {
        self->HandleMessage(msg, binary);
      });
    });
    stream->Start();
    if (settings.Video && video_link.video && video_link.ports) {
      messages->Post([self = this] { self->StartVideo(); });
    }
  }

  StreamContext Context() const {
    return StreamContext{channel, capturer, frames.get(), &runtime.timers(), ctx};
  }

  // On the message strand, once the channel is open: the video's port and its reports, which
  // arrive here in order with the viewer's other messages.
  void StartVideo() {
    VELMIRA_DCHECK_ON(*inbox);
    std::shared_ptr<p2p::DataChannel> dc;
    HostVideoLink link;
    {
      std::lock_guard lock(mu);
      if (closed) return;
      dc = channel;
      link = video_link;
    }
    auto port = link.ports(dc);
    if (!port) return;
    HostVideo::Switch sw;
    sw.toVideo = [this](std::shared_ptr<p2p::VideoTrackSender> track) {
      Replace(NewVideoStream(std::move(track), Context(), timings.video));
    };
    sw.toPictures = [this] { Replace(NewPictureStream(settings, Context(), timings.frameInterval)); };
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
  // queue, after a pass it may be running.
  void Replace(std::unique_ptr<PictureStream> next) {
    std::shared_ptr<PictureStream> old;
    {
      std::lock_guard lock(mu);
      if (closed) return;
      old = std::exchange(stream, std::move(next));
      if (old) old->Stop();
      stream->Start();
    }
    frames->Post([old] {});
  }

  // On the inbox queue, one message at a time in arrival order.
  void HandleMessage(const std::string& msg, bool binary) {
    VELMIRA_DCHECK_ON(*inbox);
    // Text messages: the place where extension messages will be read. Today they are ignored.
    if (!binary) return;
    if (p2p::IsPingMessage(msg)) {
      if (auto sent = channel->Send(msg); !sent) base::Log("ping echo:", sent.error());
      return;
    }
    if (files.Feed(msg)) return;
    if (settings.IgnoreRemoteInput || !p2p::HasPrefix(msg, p2p::kTagInput)) return;
    auto ev = inputproto::Decode(std::string_view(msg).substr(p2p::kTagInput.size()));
    if (!ev) return;  // undecodable events are dropped without a log line
    remoteinput::HandleEvent({*injector, *capturer}, *ev);
    // Quick feedback after clicks, wheel turns and keys; pointer moves do not raise the rate.
    if (ev->T == "mm") return;
    std::lock_guard lock(mu);
    if (stream) stream->Kick();
  }

  void Close() {
    std::shared_ptr<p2p::DataChannel> dc;
    std::optional<base::TimerService::Id> timer;
    {
      std::lock_guard lock(mu);
      if (closed) return;
      closed = true;
      dc = channel;
      timer = std::exchange(channel_timer, std::nullopt);
      on_ctx.reset();  // its callback takes no lock of ours
      if (stream) stream->Stop();
    }
    if (timer) runtime.timers().Cancel(*timer);
    intake.StopWaiting();
    if (dc) {
      dc->OnMessage(nullptr);
      dc->Close();  // a picture waiting for room in the channel gives up
    }
    messages->Close();
    inbox->Stop();
    frames->Stop();
    video.reset();
    std::lock_guard lock(mu);
    stream.reset();
  }
};

ViewerHost::ViewerHost(base::Runtime& runtime, Platform& platform, ScreenSenderConfig settings,
                       std::stop_token ctx, HostTimings timings)
    : shared_(std::make_shared<Shared>(runtime, platform, std::move(settings), std::move(ctx),
                                       timings)) {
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

void ViewerHost::Close() {
  shared_->Close();
}

}  // namespace host
