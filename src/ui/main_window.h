// The program's main window and its run: everything visible of the program.
#pragma once

#include "base/error.h"
#include "ui/app.h"

namespace ui {

inline constexpr char kWindowTitle[] = "Вельмира";
inline constexpr int kWindowWidth = 980;
inline constexpr int kWindowHeight = 660;

// Loads config.json (config::LoadOrCreate of config::ConfigPath), opens the window "Вельмира"
// (980×660, centred) and runs the event loop until the window is closed. Called once by the
// program entry, on the main thread, with the application it created; `app` must outlive the call.
//
// Returns "конфиг: <reason>" (wrapping the configuration error) when config.json cannot be loaded
// or created; no window is shown then. The configuration is loaded before the display is opened,
// so a broken config.json is reported even on a machine without one. When there is no display or
// no usable OpenGL it returns at once with no error, after logging GLFW's reason: the caller's
// very-fast-exit rule explains that case to the user.
base::Status RunAppWith(App& app);

}  // namespace ui
