// Handing work to the UI thread.
//
// The UI thread is the process's main thread: it runs RunAppWith, the event loop and every widget
// callback, and only it touches widgets or Dear ImGui state. Other threads reach the window only
// through Post (and, for the one task that must wait for the user, PostAndWait).
//
// Posted work runs between frames, in the order it was posted: posts made by one thread run in
// the order that thread made them. Work is accepted from the moment RunAppWith has its window
// until its event loop ends; work posted outside that span is dropped, and so is work still queued
// when the loop ends.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ui {

// Queues `fn` to run on the UI thread and returns at once. Any thread. Returns false (and drops
// `fn`) when no event loop accepts work.
bool Post(std::function<void()> fn);

// Runs `fn` on the UI thread and waits until it has run. Any thread; on the UI thread itself `fn`
// runs at once. Returns false, without running `fn`, when no event loop accepts work or the loop
// ends before `fn` had its turn; the caller must not wait on anything `fn` would have done.
bool PostAndWait(std::function<void()> fn);

// Whether the caller runs on the UI thread (the process's main thread).
bool IsUiThread();

// Ends the process through the crash path when called off the UI thread. Widget code calls it at
// its entry points: touching widgets from another thread corrupts them silently, so the check stays
// on in every build (it costs one thread-id comparison).
void AssertUiThread();

// The queue behind Post and PostAndWait. RunAppWith drives the process-wide instance; tests may
// drive their own.
class UiQueue {
 public:
  UiQueue() = default;
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;
  ~UiQueue() { Close(); }

  // Starts accepting work. `wake` is called after every accepted post, under the queue's lock, to
  // wake the consumer from its wait (glfwPostEmptyEvent for the event loop); it must not post.
  void Open(std::function<void()> wake);
  // Stops accepting work, drops what is queued and releases every PostAndWait caller with false.
  // Idempotent. Once Close returns, `wake` is no longer called.
  void Close();

  bool Post(std::function<void()> fn);
  // `on_consumer` tells whether the caller is the consuming thread; it then runs `fn` at once.
  bool PostAndWait(std::function<void()> fn, bool on_consumer);

  // Consumer side: runs the work queued before the call, oldest first, and returns how much ran.
  // Work posted meanwhile waits for the next call, so a busy poster cannot starve a frame. An
  // exception from `fn` propagates; the PostAndWait caller of that item is released with false.
  size_t RunPending();

 private:
  struct WaitState {
    bool done = false;
    bool ran = false;
  };
  struct Item {
    std::function<void()> fn;
    std::shared_ptr<WaitState> wait;  // set for PostAndWait
  };
  bool Enqueue(Item item);
  void Finish(const std::shared_ptr<WaitState>& wait, bool ran);

  std::mutex mu_;
  std::condition_variable done_cv_;
  bool open_ = false;
  std::function<void()> wake_;
  std::deque<Item> items_;
};

// The process-wide queue used by Post and PostAndWait.
UiQueue& ProcessUiQueue();

}  // namespace ui
