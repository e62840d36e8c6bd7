#include "screen/chosen_display.h"

#include <utility>

namespace screen {

ChosenDisplay::ChosenDisplay(std::shared_ptr<Capturer> all) : all_(std::move(all)) {}

bool ChosenDisplay::Choose(int index) {
  if (index < 0 || !all_->DisplayBounds(index)) return false;
  chosen_.store(index);
  return true;
}

bool ChosenDisplay::FallBackIfGone(int count) {
  int chosen = chosen_.load();
  while (chosen >= count && chosen != 0) {
    if (chosen_.compare_exchange_weak(chosen, 0)) return true;
  }
  return false;
}

base::Result<Rect> ChosenDisplay::DisplayBounds(int index) {
  const int chosen = chosen_.load();
  if (index != 0 || chosen == 0) return all_->DisplayBounds(index);
  auto bounds = all_->DisplayBounds(chosen);
  // Gone since it was chosen: the primary display, as for a viewer that never chose.
  return bounds ? bounds : all_->DisplayBounds(0);
}

}  // namespace screen
