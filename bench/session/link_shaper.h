// The bandwidth limit of the link benchmarks: a token bucket on the loopback interface of the
// benchmark's own network namespace, which every packet between two connection ends on one
// machine crosses (in both directions).
//
// Never outside a private namespace: the limit would slow every program of the machine that talks
// over loopback, and the benchmark's peers must not reach any other address.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace benchsupport {

// Empty when this process runs in a network namespace of its own (not the one of process 1)
// that holds the loopback interface alone, up; otherwise what is wrong.
std::string PrivateNamespaceProblem();

// `tc qdisc replace dev lo root tbf rate <mbit>mbit burst 64kbit latency 200ms`; 0 removes the
// limit. Fails with tc's own words.
base::Status LimitLoopback(double mbit);

// `tc qdisc show dev lo`, for the record.
std::string LoopbackQdisc();

// Packets the limit has dropped so far (its queue was full: the sender's congestion window ran
// ahead of the link), from `tc -s qdisc show dev lo`; 0 without a limit.
uint64_t LoopbackDrops();

}  // namespace benchsupport
