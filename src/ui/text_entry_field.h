// One-line text entries whose text the program may also write while the user edits them.
// UI thread.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>

namespace ui {

// A one-line entry as the handlers see it.
struct TextEntry {
  std::string text;
  // While set, a change of the text is not processed (the program is writing it itself).
  bool suppress = false;
  // Counts the program's own writes, so a focused entry takes the new text over.
  uint64_t revision = 0;
};

// Draws `e` as a Dear ImGui text field with placeholder `hint`. A write of the program (a new
// revision) replaces the text even while the field is being edited; `seen` is the revision the
// field shows, kept by the caller per field. With `limit_to` above zero the field keeps at most
// that many characters (code points), so a paste keeps its first ones. Returns true when the text
// changed in this frame, by the user or by taking a write over.
bool TextEntryField(const char* id, const char* hint, TextEntry& e, uint64_t& seen,
                    size_t limit_to = 0, ImGuiInputTextFlags flags = 0);

}  // namespace ui
