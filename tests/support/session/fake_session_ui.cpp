#include "fake_session_ui.h"

#include <algorithm>

namespace testsupport {

FakeSessionUi::FakeSessionUi(Dialogs dialogs) : dialogs_(dialogs) {
  thread_ = std::thread([this] { Run(); });
  // Stored under mu_ because RunOnUi compares it under mu_ from other threads.
  std::lock_guard lock(mu_);
  ui_thread_id_ = thread_.get_id();
}

FakeSessionUi::~FakeSessionUi() {
  CloseUi();
  thread_.join();
}

bool FakeSessionUi::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    queue_.push_back({std::move(fn), nullptr});
  }
  cv_.notify_all();
  return true;
}

bool FakeSessionUi::RunOnUi(const std::function<void()>& fn) {
  // Shared so that both the queued item and this caller hold the promise, and CloseUi can fulfil
  // it with false.
  auto done = std::make_shared<std::promise<bool>>();
  auto result = done->get_future();
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    // A call from the UI thread runs inline: queuing it would make the thread wait on itself
    // forever.
    if (std::this_thread::get_id() == ui_thread_id_) {
      done = nullptr;
    } else {
      queue_.push_back({fn, done});
    }
  }
  if (!done) {
    fn();
    return true;
  }
  cv_.notify_all();
  // True after Run has finished fn, false when CloseUi dropped the item; callers' by-reference
  // lambdas are done either way.
  return result.get();
}

void FakeSessionUi::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    // CloseUi empties the queue under the same lock, so nothing is skipped here.
    if (closed_) return;
    item it = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    it.fn();
    if (it.done) it.done->set_value(true);
    lock.lock();
  }
}

void FakeSessionUi::CloseUi() {
  std::deque<item> dropped;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    // The dropped items' promises are fulfilled outside the lock.
    dropped.swap(queue_);
  }
  cv_.notify_all();
  for (item& it : dropped) {
    if (it.done) it.done->set_value(false);
  }
}

void FakeSessionUi::MarkStopped() {
  std::lock_guard lock(mu_);
  stopped_ = true;
}

void FakeSessionUi::Record(std::string event) {
  {
    std::lock_guard lock(mu_);
    // E.g. "status ready" after MarkStopped is stored as "late status ready".
    if (stopped_) event = "late " + event;
    events_.push_back(event);
  }
  changed_.notify_all();
  // on_event runs on the recording thread, without the lock.
  if (on_event) on_event(event);
}

void FakeSessionUi::LateIfStopped(const std::string& event) {
  bool stopped;
  {
    std::lock_guard lock(mu_);
    stopped = stopped_;
  }
  // Posts to a closed UI thread are dropped, as the window drops them; after Stop there must be
  // none at all.
  if (stopped) Record(event);
}

void FakeSessionUi::PostStatus(std::string text) {
  std::string event = "status " + text;
  // Recorded on the UI thread; a closed UI leaves a trace only once stopped.
  if (!Post([this, event] { Record(event); })) LateIfStopped(event);
}

uint64_t FakeSessionUi::ShowPermissionDialog(session::PermissionRequest request,
                                             std::function<void(bool)> answer) {
  // Held by pointer so the refusal below can still call it when the UI never ran the lambda.
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(answer));
  size_t index = 0;
  // Blocks until the UI thread has run this, so `index` is set; e.g. the third dialog gets index 2
  // and id 3.
  bool shown = RunOnUi([&] {
    {
      std::lock_guard lock(mu_);
      index = open_.size();
      open_.push_back({*shared, false});
    }
    Record("dialog " + request.title + "|" + request.text + "|" + request.confirm + "|" +
           request.dismiss);
    if (dialogs_ != Dialogs::Wait) {
      bool allow = dialogs_ == Dialogs::Allow;
      // Posted, so the automatic answer runs after this item has returned on the UI thread.
      Post([this, index, allow] { Answer(index, allow); });
    }
  });
  // No UI to ask: refused, as the window does.
  if (!shown) {
    if (*shared) (*shared)(false);
    return 0;
  }
  return index + 1;
}

void FakeSessionUi::ClosePermissionDialog(uint64_t id) {
  if (id == 0) return;
  // E.g. id 3 refers to open_[2].
  size_t index = size_t(id - 1);
  bool posted = Post([this, index] {
    {
      std::lock_guard lock(mu_);
      // A dialog already answered closes with no event.
      if (index >= open_.size() || open_[index].answered) return;
    }
    Record("dialog closed " + std::to_string(index));
    Answer(index, false);
  });
  if (!posted) LateIfStopped("dialog closed " + std::to_string(index));
}

void FakeSessionUi::Answer(size_t index, bool allow) {
  std::function<void(bool)> answer;
  {
    std::lock_guard lock(mu_);
    // The flag lets only the first of the test, the automatic answer or a close reach the
    // callback, which is moved out and called unlocked.
    if (index >= open_.size() || open_[index].answered) return;
    open_[index].answered = true;
    answer = std::move(open_[index].answer);
  }
  if (answer) answer(allow);
}

bool FakeSessionUi::AnswerDialog(size_t index, bool allow) {
  {
    std::lock_guard lock(mu_);
    if (index >= open_.size() || open_[index].answered) return false;
  }
  // False when already answered or the UI is closed; true once Answer ran, even if another answer
  // won in between.
  return RunOnUi([this, index, allow] { Answer(index, allow); });
}

void FakeSessionUi::SetRemoteInput(std::function<void(std::string)> send) {
  std::string event = send ? "input on" : "input off";
  bool posted = Post([this, event, send = std::move(send)]() mutable {
    // input_ is touched only on the UI thread, so it needs no lock.
    input_ = std::move(send);
    Record(event);
  });
  if (!posted) LateIfStopped(event);
}

bool FakeSessionUi::SendInput(const std::string& event_json) {
  bool had = false;
  RunOnUi([&] {
    // `had` stays false when no sender is set or the UI is closed.
    if (!input_) return;
    had = true;
    input_(event_json);
  });
  return had;
}

bool FakeSessionUi::SendInputs(const std::vector<std::string>& events) {
  bool had = false;
  RunOnUi([&] {
    if (!input_) return;
    had = true;
    for (const std::string& e : events) input_(e);
  });
  return had;
}

void FakeSessionUi::ClearRemotePicture() {
  if (!Post([this] { Record("clear"); })) LateIfStopped("clear");
}

void FakeSessionUi::OfferRemoteJPEG(std::string jpeg) {
  bool late;
  {
    std::lock_guard lock(mu_);
    late = stopped_;
    // Pictures are counted on the caller's thread rather than posted; they appear as events only
    // as "late picture".
    ++pictures_;
    last_picture_ = jpeg;
  }
  changed_.notify_all();
  if (late) Record("picture");
  if (on_picture) on_picture(jpeg);
}

void FakeSessionUi::OfferRemotePicture(screen::RGBAImage picture) {
  bool late;
  {
    std::lock_guard lock(mu_);
    late = stopped_;
    ++pictures_;
    // A decoded picture counts in both pictures_ and decoded_pictures_.
    ++decoded_pictures_;
    last_decoded_ = picture;
  }
  changed_.notify_all();
  if (late) Record("picture");
  if (on_decoded) on_decoded(picture);
}

void FakeSessionUi::AfterOutboundConnect(const std::string& peer_id, const std::string& code,
                                         bool remember) {
  Record("remember " + peer_id + " " + code + " " + (remember ? "1" : "0"));
}

void FakeSessionUi::OnOutboundFrame(const std::string&, const std::string&) {
  bool late;
  {
    std::lock_guard lock(mu_);
    late = stopped_;
    // Only counted; the frame's contents are ignored.
    ++outbound_frames_;
  }
  if (late) Record("outbound frame");
}

std::vector<std::string> FakeSessionUi::Events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<std::string> FakeSessionUi::Statuses() const {
  std::vector<std::string> out;
  for (const std::string& e : Events()) {
    // Strips the 7-character prefix; "late status" events do not match and are left out.
    if (e.rfind("status ", 0) == 0) out.push_back(e.substr(7));
  }
  return out;
}

size_t FakeSessionUi::DialogCount() const {
  std::lock_guard lock(mu_);
  return open_.size();
}

size_t FakeSessionUi::OpenDialogs() const {
  std::lock_guard lock(mu_);
  // Only unanswered dialogs; DialogCount counts every dialog ever shown.
  return size_t(
      std::count_if(open_.begin(), open_.end(), [](const dialog& d) { return !d.answered; }));
}

size_t FakeSessionUi::Pictures() const {
  std::lock_guard lock(mu_);
  return pictures_;
}

std::string FakeSessionUi::LastPicture() const {
  std::lock_guard lock(mu_);
  return last_picture_;
}

size_t FakeSessionUi::DecodedPictures() const {
  std::lock_guard lock(mu_);
  return decoded_pictures_;
}

screen::RGBAImage FakeSessionUi::LastDecodedPicture() const {
  std::lock_guard lock(mu_);
  return last_decoded_;
}

bool FakeSessionUi::WaitForDecodedPictures(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return decoded_pictures_ >= count; });
}

size_t FakeSessionUi::OutboundFrames() const {
  std::lock_guard lock(mu_);
  return outbound_frames_;
}

bool FakeSessionUi::WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                            std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // `done` runs with mu_ held, so it must not call back into this object.
  return changed_.wait_for(lock, timeout, [&] { return done(events_); });
}

bool FakeSessionUi::WaitForEvent(const std::string& event, std::chrono::milliseconds timeout) {
  return WaitFor(
      [&](const std::vector<std::string>& events) {
        return std::find(events.begin(), events.end(), event) != events.end();
      },
      timeout);
}

bool FakeSessionUi::WaitForPictures(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return pictures_ >= count; });
}

}  // namespace testsupport
