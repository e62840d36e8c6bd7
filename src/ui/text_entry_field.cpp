/*
 * Draws a text entry whose text the program may replace while the user edits it, and can cap its
 * length in code points. TextEntryField passes the entry, the caller's seen revision and the limit
 * to a callback that runs every frame the field is active.
 */
#include "ui/text_entry_field.h"

#include <imgui_stdlib.h>

#include <string_view>

#include "base/utf8.h"

namespace ui {
namespace {

struct EntryBinding {
  TextEntry* entry;
  uint64_t* seen;
  size_t limit_to;
};

int EntryCallback(ImGuiInputTextCallbackData* data) {
  auto* b = static_cast<EntryBinding*>(data->UserData);
  // While editing, the widget keeps its own buffer, so a newer revision is copied into it here.
  if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && *b->seen != b->entry->revision) {
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, b->entry->text.data(), b->entry->text.data() + b->entry->text.size());
    *b->seen = b->entry->revision;
  }
  if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit && b->limit_to > 0) {
    std::string_view text(data->Buf, size_t(data->BufTextLen));
    size_t keep = base::FirstRunes(text, b->limit_to).size();
    if (keep < text.size()) data->DeleteChars(int(keep), data->BufTextLen - int(keep));
  }
  return 0;
}

}  // namespace

bool TextEntryField(const char* id, const char* hint, TextEntry& e, uint64_t& seen, size_t limit_to,
                    ImGuiInputTextFlags flags) {
  EntryBinding binding{&e, &seen, limit_to};
  bool changed = ImGui::InputTextWithHint(
      id, hint, &e.text,
      flags | ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways, EntryCallback,
      &binding);
  if (!ImGui::IsItemActive()) seen = e.revision;
  return changed;
}

}  // namespace ui
