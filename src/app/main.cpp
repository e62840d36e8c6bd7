// Вельмира: the program entry. The command line is not read; the exit status is always 0 (every
// failure is shown to the user instead).
#include "app/entry.h"
#include "session/session.h"
#include "ui/main_window.h"

int main() {
  return app::runEntry([](ui::App& app) {
    return ui::RunAppWith(app, [](const config::AppConfig& cfg, ui::SessionUi* ui) {
      return ui::newSession(cfg, ui);
    });
  });
}
