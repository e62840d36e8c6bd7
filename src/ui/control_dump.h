// What the running window shows, written to a file for tests that drive the program from another
// process (a second copy, xdotool) and cannot reach the window's memory.
//
// Why a file named by an environment variable: such a test must know where to click and what the
// window says, and reading text out of screenshots would be fragile, while computing places from
// the layout's constants would repeat the layout in the test and break with every change to it.
// The frame already records each control's place for the in-process tests; this writes the same
// record out. Without $VELMIRA_TEST_CONTROLS nothing is created and nothing is written, so a
// user's program behaves as before; with it, the file is rewritten (through a temporary file and a
// rename, so a reader never sees half a record) whenever a frame differs from the last one written.
//
// The record (JSON, coordinates in pixels of the root window, each place as [x, y, width, height]):
//   {"window": [...], "status": "...", "dialogs": [{"title": "...", "text": "..."}, ...],
//    "controls": {"connect": [...], ...}, "slots": [{"label": "ID 123 456 789", "card": [...]}]}
// "dialogs" lists the open dialogs, the one on top last; the "dialog_*" controls belong to it.
// "slots" lists the visible cards of the recent strip in slot order.
//
// UI thread only.
#pragma once

#include <memory>
#include <string>

#include "ui/main_frame.h"
#include "ui/recent_strip_view.h"
#include "ui/window_state.h"

namespace ui {

inline constexpr char kControlsFileVariable[] = "VELMIRA_TEST_CONTROLS";

// The window's place on the root window, in pixels.
struct WindowPlace {
  int x = 0, y = 0, width = 0, height = 0;
};

// The record described above, for one frame. `recent` may be null.
std::string DescribeWindow(const MainFrame& frame, const MainWindowState& state,
                           const RecentStripView* recent, WindowPlace window);

class ControlDump {
 public:
  explicit ControlDump(std::string path) : path_(std::move(path)) {}
  // A dump to the file $VELMIRA_TEST_CONTROLS names; null when it is unset or empty.
  static std::unique_ptr<ControlDump> FromEnvironment();

  // Writes the record of the frame just drawn when it differs from the last one written. A write
  // that fails is tried again with the next frame.
  void Write(const MainFrame& frame, const MainWindowState& state, const RecentStripView* recent,
             WindowPlace window);

 private:
  std::string path_;
  std::string last_;
};

}  // namespace ui
