#include "host/pacing_ladder.h"

#include <algorithm>
#include <iterator>

namespace host {
namespace {

// Bytes of a 1920×1080 frame at each quality over those at 85: the mean of a desktop with a photo
// and two text windows and of a plain document desktop, which agreed within 5 %.
struct QualityFactor {
  int quality;
  double factor;
};
constexpr QualityFactor kFactors[] = {{30, 0.49}, {40, 0.56}, {45, 0.59}, {50, 0.62}, {55, 0.65},
                                      {60, 0.68}, {65, 0.72}, {70, 0.77}, {75, 0.82}, {80, 0.90},
                                      {85, 1.00}, {90, 1.17}, {95, 1.52}, {98, 1.95}, {100, 2.50}};

// Scaled pictures hold about as many bytes per pixel as full-size ones (measured: 1536 wide 0.62,
// 1280 wide 0.44 of 1920, against areas of 0.64 and 0.44).
double AreaFactor(int width, int full_width) {
  double r = double(width) / double(full_width);
  return r * r;
}

}  // namespace

double JPEGSizeFactor(int quality) {
  if (quality <= kFactors[0].quality) return kFactors[0].factor;
  for (size_t i = 1; i < std::size(kFactors); ++i) {
    const QualityFactor& hi = kFactors[i];
    if (quality <= hi.quality) {
      const QualityFactor& lo = kFactors[i - 1];
      double t = double(quality - lo.quality) / double(hi.quality - lo.quality);
      return lo.factor + t * (hi.factor - lo.factor);
    }
  }
  return kFactors[std::size(kFactors) - 1].factor;
}

PacingLadder::PacingLadder(int quality, int max_width, int screen_width, bool scale_width) {
  // The width pictures really have at step 0: capture never scales up.
  const int full = screen_width > 0 ? std::min(max_width, screen_width) : max_width;
  auto add = [&](int q, int width, int effective) {
    steps_.push_back(PictureSetting{q, width});
    relative_.push_back(JPEGSizeFactor(q) / JPEGSizeFactor(quality) * AreaFactor(effective, full));
  };
  add(quality, max_width, full);
  int q = quality;
  for (int next = (quality - 1) / 5 * 5; next >= kPacingMinQuality; next -= 5) {
    q = next;
    add(q, max_width, full);
  }
  if (!scale_width) return;
  for (int w = full; w > kPacingMinWidth;) {
    w = std::max(kPacingMinWidth, w * 4 / 5 / 16 * 16);
    add(q, w, w);
  }
}

}  // namespace host
