/*
 * Compares the display's monitors with the last list reported and, on a change, builds the
 * viewer's list and lets the chosen display fall back to index 0 when the chosen monitor is gone.
 * Choose passes the viewer's index to the chosen display and reports whether the shown monitor
 * changed.
 */
#include "host/monitor_share.h"

#include <string>

#include "base/log.h"
#include "base/utf8.h"

namespace host {

MonitorShare::MonitorShare(screen::ChosenDisplay& display) : display_(display) {}

std::optional<MonitorShare::Layout> MonitorShare::Poll() {
  std::vector<screen::Monitor> now = display_.Monitors();
  // An empty list is neither reported nor remembered, so when the same monitors come back nothing
  // is reported.
  if (now.empty() || (known_ && *known_ == now)) return std::nullopt;
  known_ = now;
  Layout out{ListOf(now), display_.FallBackIfGone(int(now.size()))};
  if (out.fell_back)
    base::Log("монитор: выбранного монитора больше нет — показываем монитор с индексом 0");
  return out;
}

bool MonitorShare::Choose(int index) {
  const int before = display_.Chosen();
  if (!display_.Choose(index)) {
    bad_choices_.Log("monitor", "монитор: зритель выбрал монитор с индексом", index,
                     "— такого нет, пропущено");
    return false;
  }
  // Choosing the monitor already shown is accepted but asks for no restart.
  if (index == before) return false;
  // After a choice, index 0 stands for the chosen monitor, so its bounds are the ones logged.
  auto bounds = display_.DisplayBounds(0);
  if (bounds) {
    base::Logf("монитор: показываем монитор с индексом {} ({}×{})", index, bounds->Dx(),
               bounds->Dy());
  }
  return true;
}

std::vector<p2p::ext::MonitorInfo> MonitorShare::ListOf(
    const std::vector<screen::Monitor>& monitors) {
  std::vector<p2p::ext::MonitorInfo> out;
  for (const screen::Monitor& m : monitors) {
    if (out.size() == p2p::ext::kMaxMonitors) break;
    // A name that is not valid UTF-8 is sent as an empty string.
    std::string name = base::ValidUTF8(m.name) ? p2p::ext::CutUTF8(m.name, p2p::ext::kMaxShownText)
                                               : std::string();
    out.push_back({int(out.size()), std::move(name), m.bounds.Dx(), m.bounds.Dy(), m.primary});
  }
  return out;
}

}  // namespace host
