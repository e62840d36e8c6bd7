// A task-queue factory whose queues start their thread with their first task.
//
// Every peer connection gets a call from the media engine, and the call makes its pacer's and its
// send controller's queues (a thread each) when the connection is made; it posts to them only once
// a media stream exists. With these queues a connection that carries the data channel alone (every
// connection with a copy of the original program, and between copies with video off) starts
// neither thread; one that gets a video track starts them with the track.
//
// Threads: as any task queue: Post* from any thread; a task sees its lazy queue as the current
// one. Delete (the queue's owner) waits for a running task, as the underlying queue's does.
//
// Internal to the peer: included only by files compiled with DCHECK_ALWAYS_ON.
#pragma once

#include <memory>

#include "api/task_queue/task_queue_factory.h"

namespace p2p::rtc_runtime {

// `real` makes the queues once they are needed; it outlives the factory's queues.
std::unique_ptr<webrtc::TaskQueueFactory> NewLazyTaskQueueFactory(
    std::unique_ptr<webrtc::TaskQueueFactory> real);

}  // namespace p2p::rtc_runtime
