/*
 * Wraps a task-queue factory so that each queue it returns creates its real queue, and with it a
 * thread, only when the first task is posted. Every Post call goes through Started, which creates
 * the real queue once under a mutex. The task is then forwarded, wrapped so that it runs with the
 * lazy queue as the current one. Delete destroys the real queue before deleting itself.
 */
#include "p2p/rtc_lazy_task_queue.h"

#include <mutex>
#include <string>
#include <utility>

#include "api/task_queue/task_queue_base.h"

namespace p2p::rtc_runtime {
namespace {

using Real = std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter>;

class LazyTaskQueue final : public webrtc::TaskQueueBase {
 public:
  LazyTaskQueue(const webrtc::TaskQueueFactory& factory, std::string name,
                webrtc::TaskQueueFactory::Priority priority)
      : factory_(factory), name_(std::move(name)), priority_(priority) {}

  void Delete() override {
    Real real;
    {
      std::lock_guard lock(mu_);
      // Reset outside mu_, because destroying the real queue waits for a running task, and that
      // task may take mu_ by posting.
      real = std::move(real_);
    }
    real.reset();  // its thread ends here; no task of ours runs after
    delete this;
  }

  void PostTask(absl::AnyInvocable<void() &&> task) override {
    Started().PostTask(Wrap(std::move(task)));
  }
  void PostDelayedTask(absl::AnyInvocable<void() &&> task, webrtc::TimeDelta delay) override {
    Started().PostDelayedTask(Wrap(std::move(task)), delay);
  }
  void PostDelayedHighPrecisionTask(absl::AnyInvocable<void() &&> task,
                                    webrtc::TimeDelta delay) override {
    Started().PostDelayedHighPrecisionTask(Wrap(std::move(task)), delay);
  }

 private:
  // Private, so a queue can only be ended through Delete, which is what TaskQueueDeleter calls.
  ~LazyTaskQueue() override = default;

  webrtc::TaskQueueBase& Started() {
    std::lock_guard lock(mu_);
    // A queue that is never given a task never creates its real queue or its thread.
    if (!real_) real_ = factory_.CreateTaskQueue(name_, priority_);
    return *real_;
  }

  // The task runs with this queue as the current one: the stack's checks of which queue it is on
  // compare with the queue it was given.
  absl::AnyInvocable<void() &&> Wrap(absl::AnyInvocable<void() &&> task) {
    return [this, task = std::move(task)]() mutable {
      CurrentTaskQueueSetter current(this);
      std::move(task)();
    };
  }

  const webrtc::TaskQueueFactory& factory_;
  const std::string name_;
  const webrtc::TaskQueueFactory::Priority priority_;
  std::mutex mu_;
  Real real_;
};

class LazyFactory final : public webrtc::TaskQueueFactory {
 public:
  explicit LazyFactory(std::unique_ptr<webrtc::TaskQueueFactory> real) : real_(std::move(real)) {}
  std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> CreateTaskQueue(
      absl::string_view name, Priority priority) const override {
    // No real queue is created here; only the name and priority are kept until Started needs them.
    return Real(new LazyTaskQueue(*real_, std::string(name), priority));
  }

 private:
  const std::unique_ptr<webrtc::TaskQueueFactory> real_;
};

}  // namespace

std::unique_ptr<webrtc::TaskQueueFactory> NewLazyTaskQueueFactory(
    std::unique_ptr<webrtc::TaskQueueFactory> real) {
  return std::make_unique<LazyFactory>(std::move(real));
}

}  // namespace p2p::rtc_runtime
