// The system's file-open dialog (ui::PickFile): IFileOpenDialog on Windows, zenity on Linux/X11.
//
// The dialog runs on a worker thread of its own, so the window keeps drawing; its result is
// handed to the callback on that worker thread (the caller posts it to the UI thread).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

struct GLFWwindow;

namespace ui {

// The chosen file's path; nothing when the user cancelled; an error when the dialog failed.
using PickResult = base::Result<std::optional<std::string>>;

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // Opens the dialog (one at a time: while one is open further calls report an error). UI thread.
  virtual void PickFile(std::function<void(PickResult)> done) = 0;
};

// `owner` is the window the dialog belongs to. Destroying the picker closes a dialog that is still
// open (reported to nobody) and joins its worker.
std::unique_ptr<FilePicker> NewFilePicker(GLFWwindow* owner);

}  // namespace ui
