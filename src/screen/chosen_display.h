// One viewer's choice of monitor over the host's shared capturer: a Capturer whose display 0 is
// the display the viewer chose, so that everything that captures or points at display 0 (the
// picture streams, the input events) follows the choice without knowing of it.
//
// Until a choice is made, and for a viewer that can never make one (an original copy), display 0
// is the underlying capturer's display 0 and every call is passed through unchanged. Other display
// indexes and Monitors() are the underlying capturer's, unchanged: the list a viewer chooses from
// numbers the displays as the platform does.
//
// When the chosen display no longer exists (a monitor was unplugged), display 0 is the underlying
// display 0 again at once; FallBackIfGone makes that the choice.
//
// Threads: every method may be called from any thread (the choice is one atomic value); the
// underlying capturer is thread-safe and outlives this object (it is held shared).
#pragma once

#include <atomic>
#include <memory>

#include "screen/capturer.h"

namespace screen {

class ChosenDisplay final : public Capturer {
 public:
  explicit ChosenDisplay(std::shared_ptr<Capturer> all);

  // Makes display `index` of the underlying capturer display 0 from now on. False, with nothing
  // changed, when no such display exists now.
  bool Choose(int index);
  int Chosen() const { return chosen_.load(); }
  // After a change of the layout to `count` displays: a choice of a display that is gone falls
  // back to display 0. True when it did.
  bool FallBackIfGone(int count);

  int NumActiveDisplays() override { return all_->NumActiveDisplays(); }
  base::Result<Rect> DisplayBounds(int index) override;
  std::vector<Monitor> Monitors() override { return all_->Monitors(); }
  base::Result<RGBAImage> CaptureRect(Rect area) override { return all_->CaptureRect(area); }
  base::Status CaptureView(Rect area, const std::function<void(const PixelView&)>& use) override {
    return all_->CaptureView(area, use);
  }

 private:
  const std::shared_ptr<Capturer> all_;
  std::atomic<int> chosen_{0};
};

}  // namespace screen
