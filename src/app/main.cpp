// Вельмира: the program entry. The command line is not read; the exit status is always 0 (every
// failure is shown to the user instead).
#include "app/entry.h"
#include "ui/main_window.h"

int main() {
  // The connection controller joins here once it exists (ui::newSession); until then the window
  // runs without one.
  return app::runEntry([](ui::App& app) { return ui::RunAppWith(app, ui::NoSession); });
}
