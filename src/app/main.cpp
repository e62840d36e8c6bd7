// Вельмира: the program entry. The command line is not read; the exit status is always 0 (every
// failure is shown to the user instead).
//
// The runtime (the program's queues and timers) and the host platform (screen, input, files)
// are made here, once, and outlive the window and the session that use them.
#include "app/entry.h"
#include "base/runtime.h"
#include "host/platform.h"
#include "session/session.h"
#include "ui/main_window.h"

int main() {
  return app::runEntry([](ui::App& app) {
    base::Runtime runtime;
    auto platform = host::NewPlatform();
    return ui::RunAppWith(app, runtime, [&](const config::AppConfig& cfg, session::SessionUi* ui) {
      return session::newSession(cfg, ui, runtime, *platform);
    });
  });
}
