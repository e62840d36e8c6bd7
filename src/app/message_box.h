// A modal error box for start-up failures, outside any window of the program.
//
// One implementation per platform: Windows shows MessageBoxW; Linux runs zenity, else xmessage,
// else shows nothing (the caller has already put the text on standard error and into a file).
#pragma once

#include <string>

namespace app {

// Shows `text` under `caption` with an error icon and one OK button, and returns when the user has
// closed it. Shows nothing when a text holds a NUL character or no box can be shown. Any thread.
void ShowErrorBox(const std::string& caption, const std::string& text);

}  // namespace app
