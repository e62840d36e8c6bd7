// The host's half of the "monitors" extension for one viewer: which monitors this computer has,
// told again whenever that changes, and the viewer's choice of the one it sees.
//
// The choice lives in a screen::ChosenDisplay that the connection's picture stream captures from
// and its input events point into; this object only reads the layout and changes the choice. A
// viewer that never chooses (an original copy, or one that never named "monitors") sees display 0
// as before: nothing here runs for it.
//
// Not synchronised: the connection's message queue calls it (the viewer's messages and the
// periodic look at the layout both run there).
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "base/remote_text.h"
#include "p2p/extension_messages.h"
#include "screen/chosen_display.h"

namespace host {

class MonitorShare {
 public:
  // `display` outlives this object.
  explicit MonitorShare(screen::ChosenDisplay& display);

  struct Layout {
    std::vector<p2p::ext::MonitorInfo> list;  // to send to the viewer
    // The chosen monitor is gone: display 0 is shown again (the picture restarts).
    bool fell_back = false;
  };
  // The monitors now, when they differ from what the last call returned (the first call always
  // returns them); nothing while they are the same, or while there is no display at all.
  std::optional<Layout> Poll();

  // The viewer's {"ext":"monitor","index":n}: true when the picture now shows another monitor
  // (the stream must restart). An index that names no monitor now is ignored with a log line.
  bool Choose(int index);

  // The list as the viewer gets it: indexes in display order, names cut to what is shown and
  // left out unless UTF-8, at most kMaxMonitors entries.
  static std::vector<p2p::ext::MonitorInfo> ListOf(const std::vector<screen::Monitor>& monitors);

 private:
  screen::ChosenDisplay& display_;
  // The index is the viewer's: one that sends nothing else gets a few lines a minute.
  base::LogRateLimiter bad_choices_{5, std::chrono::minutes(1)};
  std::optional<std::vector<screen::Monitor>> known_;
};

}  // namespace host
