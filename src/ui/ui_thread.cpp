#include "ui/ui_thread.h"

#include <cstdlib>
#include <thread>

#include "base/log.h"

namespace ui {
namespace {

// Dynamic initialisation of this object runs on the main thread before main().
const std::thread::id main_thread_id = std::this_thread::get_id();

}  // namespace

bool IsUiThread() {
  return std::this_thread::get_id() == main_thread_id;
}

void AssertUiThread() {
  if (IsUiThread()) return;
  base::Log("ошибка программы: обращение к окну не из UI-потока");
  std::abort();
}

UiQueue& ProcessUiQueue() {
  static UiQueue* queue = new UiQueue;  // never destroyed: other threads may post during exit
  return *queue;
}

bool Post(std::function<void()> fn) {
  return ProcessUiQueue().Post(std::move(fn));
}

bool PostAndWait(std::function<void()> fn) {
  return ProcessUiQueue().PostAndWait(std::move(fn), IsUiThread());
}

void UiQueue::Open(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  open_ = true;
  wake_ = std::move(wake);
}

void UiQueue::Close() {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(mu_);
    open_ = false;
    wake_ = nullptr;
    dropped.swap(items_);
    for (Item& item : dropped) {
      if (item.wait) item.wait->done = true;
    }
  }
  done_cv_.notify_all();
  // `dropped` (and whatever its functions captured) is destroyed here, outside the lock.
}

bool UiQueue::Enqueue(Item item) {
  std::lock_guard lock(mu_);
  if (!open_) return false;
  items_.push_back(std::move(item));
  if (wake_) wake_();
  return true;
}

bool UiQueue::Post(std::function<void()> fn) {
  if (!fn) return false;
  return Enqueue(Item{std::move(fn), nullptr});
}

bool UiQueue::PostAndWait(std::function<void()> fn, bool on_consumer) {
  if (!fn) return false;
  if (on_consumer) {
    fn();
    return true;
  }
  auto wait = std::make_shared<WaitState>();
  if (!Enqueue(Item{std::move(fn), wait})) return false;
  std::unique_lock lock(mu_);
  done_cv_.wait(lock, [&] { return wait->done; });
  return wait->ran;
}

void UiQueue::Finish(const std::shared_ptr<WaitState>& wait, bool ran) {
  if (!wait) return;
  {
    std::lock_guard lock(mu_);
    wait->done = true;
    wait->ran = ran;
  }
  done_cv_.notify_all();
}

size_t UiQueue::RunPending() {
  size_t budget;
  {
    std::lock_guard lock(mu_);
    budget = items_.size();
  }
  size_t ran = 0;
  for (; ran < budget; ++ran) {
    Item item;
    {
      std::lock_guard lock(mu_);
      if (items_.empty()) break;  // closed meanwhile
      item = std::move(items_.front());
      items_.pop_front();
    }
    // Releases the waiter even when fn throws, so nothing that joins it can hang on the way out.
    struct Release {
      UiQueue* queue;
      const std::shared_ptr<WaitState>& wait;
      bool ran = false;
      ~Release() { queue->Finish(wait, ran); }
    } release{this, item.wait};
    item.fn();
    release.ran = true;
  }
  return ran;
}

}  // namespace ui
