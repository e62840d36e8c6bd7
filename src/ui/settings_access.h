// The window's rule for reading the program settings: read them afresh every time, and use the
// defaults when they cannot be read. Any thread.
#pragma once

#include "storage/program_settings.h"

namespace ui {

storage::ProgramSettings loadSettingsOrDefault();

}  // namespace ui
