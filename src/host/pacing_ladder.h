// The picture settings a host's picture stream steps through to fit its link: the configured JPEG
// quality and width first, then lower qualities, then smaller widths, with the size a picture is
// expected to have at each step relative to the first.
//
// Plain values; no threads, no clock.
#pragma once

#include <cstddef>
#include <vector>

namespace host {

// The floor of the steps: quality and width never go below these (unless configured lower).
inline constexpr int kPacingMinQuality = 40;
inline constexpr int kPacingMinWidth = 1280;

struct PictureSetting {
  int quality = 0;  // JPEG quality 1..100
  int width = 0;    // the maximum width handed to capture (aspect kept there)
  bool operator==(const PictureSetting&) const = default;
};

// The expected size of a JPEG at `quality` relative to the same picture at quality 85, measured
// with the program's encoder (TurboJPEG, 4:2:0) on desktops of text and photos. Clamped to the
// measured range 30..100.
double JPEGSizeFactor(int quality);

class PacingLadder {
 public:
  // `quality` and `max_width` are the configured (completed) values and make step 0, so a link
  // that never needs a lower step sees exactly today's pictures. Lower steps: the quality at every
  // multiple of 5 below it down to 40, then, at that quality and only when `scale_width`, the
  // width by a fifth at a time (a multiple of 16) down to 1280. `screen_width` is the width of the
  // captured screen (0: unknown, taken as at least `max_width`); widths at or above it would not
  // scale, so the steps start below it.
  PacingLadder(int quality, int max_width, int screen_width, bool scale_width);

  size_t size() const { return steps_.size(); }
  const PictureSetting& operator[](size_t i) const { return steps_[i]; }
  // The expected bytes of a picture at step `i` over those of the same screen at step 0.
  double RelativeSize(size_t i) const { return relative_[i]; }

 private:
  std::vector<PictureSetting> steps_;
  std::vector<double> relative_;
};

}  // namespace host
