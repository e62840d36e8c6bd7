/*
 * Loads the program settings, or the defaults when loading fails.
 */
#include "ui/settings_access.h"

namespace ui {

storage::ProgramSettings loadSettingsOrDefault() {
  auto settings = storage::LoadProgramSettings();
  return settings ? *settings : storage::DefaultProgramSettings();
}

}  // namespace ui
