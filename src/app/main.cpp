// Вельмира: the program entry. The command line is not read; the exit status is always 0 (every
// failure is shown to the user instead).
#include "app/entry.h"
#include "ui/main_window.h"

int main() {
  return app::runEntry(ui::RunAppWith);
}
