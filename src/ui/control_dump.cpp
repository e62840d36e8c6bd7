/*
 * Builds the JSON record of one drawn frame and writes it to the test-controls file.
 * DescribeWindow turns each place the frame recorded relative to the window into root-window
 * pixels by adding the window's corner. ControlDump keeps the last text written, so an unchanged
 * frame costs no file write. A text is remembered only once its rename has succeeded.
 */
#include "ui/control_dump.h"

#include <cmath>
#include <cstdlib>

#include "base/files.h"
#include "base/json.h"

namespace ui {
namespace {

using base::json::Value;

// Rounds each value to the nearest pixel, so 10.5 becomes 11 and a width of 99.4 becomes 99.
Value Place(float x, float y, float w, float h) {
  return Value::array(
      {int(std::lround(x)), int(std::lround(y)), int(std::lround(w)), int(std::lround(h))});
}

}  // namespace

std::string DescribeWindow(const MainFrame& frame, const MainWindowState& state,
                           const RecentStripView* recent, WindowPlace window) {
  const float ox = float(window.x), oy = float(window.y);
  Value v = Value::object();
  v["window"] = Place(ox, oy, float(window.width), float(window.height));
  v["status"] = state.status;
  Value dialogs = Value::array();
  for (const Dialog& d : state.dialogs) {
    dialogs.push_back(Value{{"title", d.title}, {"text", d.text}});
  }
  v["dialogs"] = std::move(dialogs);
  Value controls = Value::object();
  for (const auto& [name, r] : frame.Controls()) {
    controls[name] = Place(ox + r.x, oy + r.y, r.w, r.h);
  }
  v["controls"] = std::move(controls);
  Value slots = Value::array();
  // A null strip leaves "slots" an empty array. Hidden slots are skipped, and so is every slot
  // while the strip is not shown, so array positions need not match slot numbers.
  for (size_t i = 0; recent != nullptr && i < kRecentSlots; ++i) {
    RecentStripView::SlotView slot = recent->Slot(i);
    if (!slot.visible || !recent->StripShown()) continue;
    slots.push_back(Value{
        {"label", slot.label},
        {"card", Place(ox + slot.card_min.x, oy + slot.card_min.y,
                       slot.card_max.x - slot.card_min.x, slot.card_max.y - slot.card_min.y)}});
  }
  v["slots"] = std::move(slots);
  return base::json::Marshal(v) + "\n";
}

std::unique_ptr<ControlDump> ControlDump::FromEnvironment() {
  const char* path = std::getenv(kControlsFileVariable);
  if (path == nullptr || *path == '\0') return nullptr;
  return std::make_unique<ControlDump>(path);
}

void ControlDump::Write(const MainFrame& frame, const MainWindowState& state,
                        const RecentStripView* recent, WindowPlace window) {
  std::string text = DescribeWindow(frame, state, recent, window);
  if (text == last_) return;
  std::string tmp = path_ + ".tmp";
  if (!base::WriteFile(tmp, text, 0644) || !base::Rename(tmp, path_)) return;
  last_ = std::move(text);
}

}  // namespace ui
