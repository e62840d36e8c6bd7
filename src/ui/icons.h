// The small icons of the recent strip, drawn with Dear ImGui shapes in the theme's text colour.
// Each draws at the cursor and reserves a square of `size` pixels. UI thread, inside a frame.
#pragma once

namespace ui {

// A ringed "i": the legend's information mark.
void InfoIcon(float size);
// A monitor on a stand: marks a computer.
void DesktopIcon(float size);

}  // namespace ui
