// The program's long-lived threads, made and named in one place.
//
// The program entry creates one Runtime on the main thread before the window and hands it to
// everything that needs a queue; nothing else in the program creates a thread for its own work
// (the WebRTC stack, the signaling connection's network loop and the window's picture decoder keep
// threads of their own). The main thread is the UI thread; its queue is the window's
// (ui/ui_thread.h).
//
// Queues, with their thread names:
//   signaling()   "signaling"  the signaling connection's loop: dial, back-off, read.
//   session()     "session"    the connection controller's events: admission of offers, the steps
//                              and state changes of connections, messages to the signaling server.
//   io()          "io-1".."io-N"  blocking input and output: file sends, presence queries. At most
//                              N (Options::ioThreads) run at once; later ones wait their turn.
//   timers()      "timers"     every delayed callback of the program (one thread).
//   NewConnectionQueue(name)   one thread per queue, for the work of one connection (a viewer's
//                              picture stream, its messages); it ends when the queue goes.
//
// Threads: all methods may be called from any thread. Shutdown (also run by the destructor) must
// not be called from one of the runtime's threads; the owners of work on its queues end that work
// first (the session's Stop does).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/serial_executor.h"
#include "base/timer.h"
#include "base/worker_pool.h"

namespace base {

class Runtime {
 public:
  struct Options {
    // The bound on overlapping blocking waits of io().
    size_t ioThreads = 2;
  };

  Runtime();
  explicit Runtime(Options options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  SerialExecutor& signaling() { return signaling_; }
  SerialExecutor& session() { return session_; }
  WorkerPool& io() { return io_; }
  TimerService& timers() { return timers_; }

  // A serial queue of its own for one connection's work, on a thread named `name` (at most 15
  // bytes are kept); the thread ends when the queue is destroyed.
  std::unique_ptr<SerialExecutor> NewConnectionQueue(std::string name);

  // io().Post as a plain function, the form components below the runtime's owner take it in.
  // The runtime must outlive the function.
  std::function<void(std::function<void()>)> PostIO();

  // Stops the queues (io, session, signaling, then the timers), dropping work that has not
  // started, and joins their threads. Later calls do nothing.
  void Shutdown();

 private:
  SerialExecutor signaling_;
  SerialExecutor session_;
  WorkerPool io_;
  TimerService timers_;
};

}  // namespace base
