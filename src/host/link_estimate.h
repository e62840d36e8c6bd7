// How many bytes per second the link to one viewer carries, learnt from how fast pictures leave
// the control channel's queue.
//
// A sample is a number of bytes and the time the channel's queue took to hand them to the
// transport while it never ran empty: during that time the link was busy with them, so bytes over
// time is its throughput. Pictures that the transport swallowed whole (its own send buffer was
// empty enough) show no such wait and give no sample.
//
// The estimate is the ratio of decayed sums of bytes and of time. The decay goes by bytes, not by
// samples: the estimate covers roughly the last kMemoryBytes measured, so one large picture is
// not outvoted by the many small ones around it (whose times carry the fixed delay of learning of
// the drain), and after a change of link it takes about that many bytes to follow. Before the
// first sample the estimate is an optimistic guess, so a connection starts at the configured
// picture settings and learns otherwise from its first picture, which then replaces the guess.
//
// Plain value; not synchronised.
#pragma once

#include <chrono>
#include <cstdint>

namespace host {

class LinkEstimate {
 public:
  // 100 Mbit/s: faster than any link that needs a lower picture setting.
  static constexpr double kOptimisticBytesPerSecond = 12.5e6;
  // Samples smaller than this are dominated by the time it takes to learn of the drain.
  static constexpr int64_t kMinSampleBytes = 24 * 1024;
  // Older samples weigh e⁻¹ as much once this many newer bytes were measured: about two
  // whole-frame pictures.
  static constexpr double kMemoryBytes = 512 * 1024;

  explicit LinkEstimate(double optimistic_bytes_per_second = kOptimisticBytesPerSecond)
      : optimistic_(optimistic_bytes_per_second) {}

  // `bytes` left the queue in `took`, which stayed non-empty meanwhile. False (and nothing learnt)
  // for fewer than kMinSampleBytes or a duration that is not positive.
  bool AddSample(int64_t bytes, std::chrono::nanoseconds took);

  bool Measured() const { return seconds_ > 0; }
  double BytesPerSecond() const { return Measured() ? bytes_ / seconds_ : optimistic_; }
  // The time the link needs for `bytes` at the estimate.
  std::chrono::nanoseconds TimeFor(double bytes) const;

 private:
  double optimistic_;
  double bytes_ = 0;    // decayed sum
  double seconds_ = 0;  // decayed sum; 0 until the first sample
};

}  // namespace host
