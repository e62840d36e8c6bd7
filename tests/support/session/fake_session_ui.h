// A SessionUi for tests of the session, in the window's place: a "UI thread" of its own that runs
// posts one at a time in the order they were made, permission dialogs that the test answers (or
// that are answered at once), and a record of everything the session showed.
//
// Records, in the order the UI thread ran them: "status <text>", "dialog <title>|<text>|<confirm>|
// <dismiss>", "dialog closed <index>" (the session took an unanswered dialog off the screen),
// "input on", "input off", "clear", "remember <peer> <code> <0|1>". Pictures are
// counted rather than recorded. Anything the session shows after MarkStopped is recorded with the
// prefix "late ", which a test of Stop expects never to see. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/session_ui.h"

namespace testsupport {

class FakeSessionUi : public session::SessionUi {
 public:
  enum class Dialogs { Wait, Allow, Deny };

  explicit FakeSessionUi(Dialogs dialogs = Dialogs::Wait);
  ~FakeSessionUi() override;
  FakeSessionUi(const FakeSessionUi&) = delete;
  FakeSessionUi& operator=(const FakeSessionUi&) = delete;

  void PostStatus(std::string text) override;
  // The id of a dialog is its index + 1.
  uint64_t ShowPermissionDialog(session::PermissionRequest request,
                                std::function<void(bool)> answer) override;
  void ClosePermissionDialog(uint64_t id) override;
  void SetRemoteInput(std::function<void(std::string event_json)> send) override;
  void ClearRemotePicture() override;
  void OfferRemoteJPEG(std::string jpeg) override;
  // Counted with the JPEG pictures; the last one is kept for LastDecodedPicture.
  void OfferRemotePicture(screen::RGBAImage picture) override;
  void AfterOutboundConnect(const std::string& peer_id, const std::string& code,
                            bool remember) override;
  void OnOutboundFrame(const std::string& peer_id, const std::string& jpeg) override;

  // Runs `fn` on the UI thread and waits for it (at once when called there). False, without
  // running it, once the UI thread is closed.
  bool RunOnUi(const std::function<void()>& fn);
  // Like the window at its end: stops running posts and releases every caller waiting for the UI
  // thread. Open dialogs stay unanswered.
  void CloseUi();
  // From now on every call from the session is recorded as late.
  void MarkStopped();

  // Answers dialog `index` (0 = the first shown), on the UI thread. False when there is no such
  // dialog or it was answered already.
  bool AnswerDialog(size_t index, bool allow);
  // Calls the remote view's input callback with `event_json` on the UI thread, as a click on the
  // remote picture would. False when no callback is set.
  bool SendInput(const std::string& event_json);
  // Hands all of `events` to the input callback in one turn of the UI thread; false when the view
  // sends no input.
  bool SendInputs(const std::vector<std::string>& events);

  std::vector<std::string> Events() const;
  std::vector<std::string> Statuses() const;
  // Dialogs shown so far; those not answered or closed yet.
  size_t DialogCount() const;
  size_t OpenDialogs() const;
  size_t Pictures() const;
  std::string LastPicture() const;
  // The decoded pictures (of a video track) so far, and the last of them.
  size_t DecodedPictures() const;
  screen::RGBAImage LastDecodedPicture() const;
  bool WaitForDecodedPictures(size_t count, std::chrono::milliseconds timeout);
  size_t OutboundFrames() const;
  // Waits until `done` holds for the events so far.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
               std::chrono::milliseconds timeout);
  bool WaitForEvent(const std::string& event, std::chrono::milliseconds timeout);
  bool WaitForPictures(size_t count, std::chrono::milliseconds timeout);

  // Called (off the lock) with every recorded event and every picture; set before the session
  // starts.
  std::function<void(const std::string& event)> on_event;
  std::function<void(const std::string& jpeg)> on_picture;
  std::function<void(const screen::RGBAImage& picture)> on_decoded;

 private:
  struct item {
    std::function<void()> fn;
    std::shared_ptr<std::promise<bool>> done;
  };
  struct dialog {
    std::function<void(bool)> answer;
    bool answered = false;
  };
  bool Post(std::function<void()> fn);
  void Run();
  void Record(std::string event);
  void LateIfStopped(const std::string& event);
  void Answer(size_t index, bool allow);

  const Dialogs dialogs_;
  mutable std::mutex mu_;
  std::condition_variable cv_;        // the queue
  std::condition_variable changed_;   // the record
  std::deque<item> queue_;
  bool closed_ = false;
  bool stopped_ = false;
  std::vector<std::string> events_;
  std::vector<dialog> open_;
  std::function<void(std::string)> input_;  // UI thread only
  size_t pictures_ = 0;
  size_t outbound_frames_ = 0;
  std::string last_picture_;
  size_t decoded_pictures_ = 0;
  screen::RGBAImage last_decoded_;
  std::thread::id ui_thread_id_;
  std::thread thread_;
};

}  // namespace testsupport
