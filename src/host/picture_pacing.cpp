#include "host/picture_pacing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/log.h"

namespace host {

PicturePacing::PicturePacing(Config cfg)
    : cfg_(std::move(cfg)),
      ladder_(cfg_.quality, cfg_.max_width, cfg_.screen_width, cfg_.scale_width),
      logged_(ladder_[0]) {}

std::optional<PicturePacing::Reason> PicturePacing::Tick(Clock::time_point now) {
  FlushLog(now);
  if (in_flight_ || (kick_waiting_ && now < kick_due_) ||
      (!kick_waiting_ && tick_at_ && now < *tick_at_)) {
    tick_skipped_ = true;
    return std::nullopt;
  }
  if (kick_waiting_) {
    // The kick's picture was due (TickDue): it goes as the kick's.
    kick_waiting_ = false;
    tick_skipped_ = false;
    answered_at_ = now;
    return Reason::kKick;
  }
  tick_skipped_ = false;
  answered_at_ = now;
  return Reason::kTick;
}

std::optional<PicturePacing::Reason> PicturePacing::Kick(Clock::time_point now) {
  FlushLog(now);
  if (!kicked_at_) kicked_at_ = now;
  if (in_flight_) {
    kick_waiting_ = true;
    return std::nullopt;
  }
  // Drained, but the link still carries the rest of the last picture: the kick's picture is made
  // so that it is ready when the link is predicted free, as after a drain. Made now it would
  // reach the viewer no sooner, show an older screen, and hold up what is sent meanwhile.
  if (link_free_at_ && *link_free_at_ - making_ > now) {
    if (!kick_waiting_) kick_due_ = *link_free_at_ - making_;
    kick_waiting_ = true;
    return std::nullopt;
  }
  kick_waiting_ = false;
  answered_at_ = now;
  return Reason::kKick;
}

bool PicturePacing::SendUnchanged(Clock::time_point now, Reason why) const {
  return why == Reason::kKick || !last_queued_at_ || now - *last_queued_at_ >= kUnchangedEvery;
}

bool PicturePacing::HoldKick(Clock::time_point now) {
  if (in_flight_ || !kicked_at_) return false;
  // A link that carries a picture in less than a poll's time loses nothing by a missed repaint.
  const Duration bound = std::min(kRepaintWait, Predicted(level_));
  if (bound < kRepaintPoll) return false;
  const Clock::time_point until = *kicked_at_ + bound;
  if (now >= until) return false;
  kick_waiting_ = true;
  kick_due_ = std::min(now + kRepaintPoll, until);
  return true;
}

std::optional<PicturePacing::Clock::time_point> PicturePacing::TickDue() const {
  if (in_flight_) return std::nullopt;
  if (kick_waiting_) return kick_due_;
  if (!tick_skipped_) return std::nullopt;
  return tick_at_.value_or(queued_at_);
}

void PicturePacing::Queued(Clock::time_point now, int64_t picture_bytes, int64_t backlog_bytes) {
  last_queued_at_ = now;
  kicked_at_.reset();
  if (answered_at_) {
    making_ = now - *answered_at_;
    answered_at_.reset();
  }
  tick_skipped_ = false;  // this picture shows the screen the skipped ticks would have
  double at_step0 = double(picture_bytes) / ladder_.RelativeSize(level_);
  if (size_ > 0) size_ *= std::exp2(-std::chrono::duration<double>(now - size_at_) / kSizeHalfLife);
  size_ = std::max(size_, at_step0);
  size_at_ = now;
  if (in_flight_) {
    // Against the contract (no answer says to send while one is in flight), but harmless: both
    // drain together, timed from the first.
    picture_bytes_ += picture_bytes;
    backlog_bytes_ = std::max(backlog_bytes_, backlog_bytes);
    return;
  }
  in_flight_ = true;
  queued_at_ = now;
  picture_bytes_ = picture_bytes;
  backlog_bytes_ = backlog_bytes;
}

std::optional<PicturePacing::Reason> PicturePacing::Drained(Clock::time_point now) {
  if (!in_flight_) return std::nullopt;  // the low mark reached again by other traffic
  in_flight_ = false;
  const Duration took = now - queued_at_;
  // A picture queued while the link still carried the one before (a kick right after a drain)
  // waited for it first: that time says nothing of this picture's bytes.
  Clock::time_point timed_from = queued_at_;
  if (link_free_at_ && *link_free_at_ > timed_from && *link_free_at_ < now) {
    timed_from = *link_free_at_;
  }
  // A backlog the transport's own buffer can hold, drained within kFreeDrain, met that buffer
  // emptying: the link did not carry it meanwhile, and as a sample it would read as a link many
  // times faster than it is. A larger one drained that fast did cross the link.
  const bool measured = took > kFreeDrain || backlog_bytes_ > cfg_.transport_buffer_bytes;
  if (measured && estimate_.AddSample(backlog_bytes_ - cfg_.low_mark_bytes, now - timed_from)) {
    free_since_.reset();
    Adapt(now);
  } else if (took <= kFreeDrain && Sizeable(picture_bytes_)) {
    Probe(now);
  }
  // Behind what the link still carried of the picture before, if anything.
  const Clock::time_point from = link_free_at_ ? std::max(queued_at_, *link_free_at_) : queued_at_;
  const Duration on_link =
      std::chrono::duration_cast<Duration>(estimate_.TimeFor(double(picture_bytes_)));
  link_free_at_ = from + on_link;
  // The next tick's picture is queued when the link has had this one for kLinkShare of the time
  // since its start on it: made from then on, minus the time the last one took to make.
  tick_at_ = from + std::chrono::duration_cast<Duration>(on_link / kLinkShare) - making_;
  FlushLog(now);
  if (!kick_waiting_) return std::nullopt;
  // The kick's picture is made so that it is ready when the link is predicted free: made at the
  // drain it would only wait behind the rest of the last picture, and show an older screen.
  kick_due_ = std::max(now, *link_free_at_ - making_);
  if (kick_due_ > now) return std::nullopt;
  kick_waiting_ = false;
  answered_at_ = now;
  return Reason::kKick;
}

PicturePacing::Duration PicturePacing::Predicted(size_t level) const {
  return std::chrono::duration_cast<Duration>(
      estimate_.TimeFor(size_ * ladder_.RelativeSize(level)));
}

bool PicturePacing::Sizeable(int64_t picture_bytes) const {
  double whole = size_ * ladder_.RelativeSize(level_);
  return picture_bytes >= std::min<double>(double(kProbeMinBytes), whole / 2);
}

void PicturePacing::Adapt(Clock::time_point now) {
  ForgetOldRise(now);
  if (Predicted(level_) > kDownAbove) {
    size_t to = level_;
    while (to + 1 < ladder_.size()) {
      ++to;
      if (Predicted(to) <= kTarget) break;
    }
    Change(now, to);
    return;
  }
  size_t up = 0;
  while (up < level_ && Predicted(up) > kUpBelow) ++up;
  if (up == level_) {
    up_since_.reset();
    return;
  }
  if (!up_since_) up_since_ = now;
  if (now - *up_since_ >= rise_wait_) Change(now, up);
}

void PicturePacing::Probe(Clock::time_point now) {
  ForgetOldRise(now);
  if (!free_since_) {
    free_since_ = now;
    return;
  }
  if (now - *free_since_ < rise_wait_) return;
  // The link has taken pictures without a measurable wait for a while: whatever was measured
  // before (a stall, a slower link) no longer holds, and a fast link gives no samples to correct
  // it. The estimate starts again from its optimistic guess, or the ticks would go on waiting for
  // the link time it predicts.
  estimate_ = LinkEstimate();
  if (level_ > 0) {
    Change(now, level_ - 1);
  } else {
    free_since_.reset();
  }
}

void PicturePacing::ForgetOldRise(Clock::time_point now) {
  if (risen_at_ && now - *risen_at_ >= kRiseFailWindow) {
    risen_at_.reset();
    rise_wait_ = kRiseWait;
  }
}

void PicturePacing::Change(Clock::time_point now, size_t level) {
  if (level == level_) return;
  if (level < level_) {
    risen_at_ = now;
  } else if (risen_at_) {
    rise_wait_ = std::min<Duration>(rise_wait_ * 2, kMaxRiseWait);
    risen_at_.reset();
  }
  level_ = level;
  up_since_.reset();
  free_since_.reset();
  FlushLog(now);
}

void PicturePacing::FlushLog(Clock::time_point now) {
  PictureSetting s = Setting();
  if (s == logged_ || (logged_at_ && now - *logged_at_ < kLogEvery)) return;
  std::string line = fmt::format(
      "картинка под канал ≈{:.1f} Мбит/с: качество {} → {}, ширина {} → {}",
      estimate_.BytesPerSecond() * 8 / 1e6, logged_.quality, s.quality, logged_.width, s.width);
  if (cfg_.log) {
    cfg_.log(line);
  } else {
    base::LogMessage(line);
  }
  logged_ = s;
  logged_at_ = now;
}

}  // namespace host
