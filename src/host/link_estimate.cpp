/*
 * Folds each accepted sample into byte-decayed sums and turns their ratio into a transfer time.
 */
#include "host/link_estimate.h"

#include <cmath>

namespace host {

bool LinkEstimate::AddSample(int64_t bytes, std::chrono::nanoseconds took) {
  if (bytes < kMinSampleBytes || took.count() <= 0) return false;
  double seconds = std::chrono::duration<double>(took).count();
  // A 512 KiB sample scales the older sums by e⁻¹ ≈ 0.37, while a 24 KiB sample scales them by
  // about 0.95.
  double keep = std::exp(-double(bytes) / kMemoryBytes);
  bytes_ = bytes_ * keep + double(bytes);
  seconds_ = seconds_ * keep + seconds;
  return true;
}

std::chrono::nanoseconds LinkEstimate::TimeFor(double bytes) const {
  return std::chrono::nanoseconds(int64_t(bytes / BytesPerSecond() * 1e9));
}

}  // namespace host
