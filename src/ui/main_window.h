// The program's main window and its run: everything visible of the program.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/runtime.h"
#include "config/config.h"
#include "session/session.h"
#include "ui/app.h"
#include "ui/main_frame.h"

namespace ui {

inline constexpr char kWindowTitle[] = "Вельмира";
inline constexpr int kWindowWidth = 980;
inline constexpr int kWindowHeight = 660;

// Creates the session for the window: the program passes newSession; tests pass fakes. `cfg` and
// `ui` outlive the session. May return null: the window then runs without a session (actions
// that need one do nothing, presence answers no).
using SessionFactory = std::function<std::unique_ptr<session::session>(const config::AppConfig& cfg,
                                                                       session::SessionUi* ui)>;

// A factory that makes no session.
std::unique_ptr<session::session> NoSession(const config::AppConfig& cfg, session::SessionUi* ui);

// Loads config.json (config::LoadOrCreate of config::ConfigPath) and the program settings, opens
// the window "Вельмира" (980×660, centred) in the saved theme, creates the session with
// `make_session` and starts it, and runs the event loop until the window is closed; then stops the
// session, whatever the way out. Called once by the program entry, on the main thread, with the
// application and the runtime it created; both must outlive the call. The window's background
// work (file sends) runs on the runtime's I/O queue and is waited for before the session goes.
//
// Returns "конфиг: <reason>" (wrapping the configuration error) when config.json cannot be loaded
// or created; no window is shown then. The configuration is loaded before the display is opened,
// so a broken config.json is reported even on a machine without one. When there is no display or
// no usable OpenGL it returns at once with no error, after logging GLFW's reason: the caller's
// very-fast-exit rule explains that case to the user.
base::Status RunAppWith(App& app, base::Runtime& runtime, const SessionFactory& make_session);

namespace testing {
// For tests that drive the real window. UI thread; nothing while no window runs.
std::optional<ControlRect> LocateControl(const std::string& name);
MainWindowState* RunningWindowState();
}  // namespace testing

}  // namespace ui
