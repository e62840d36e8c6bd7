/*
 * Decodes image bytes into tightly packed RGBA with stb_image and turns any failure into an error
 * result.
 */
#include "ui/icon_image.h"

#include <stb_image.h>

#include <climits>
#include <memory>

namespace ui {

base::Result<IconPixels> DecodeIcon(std::span<const unsigned char> encoded) {
  if (encoded.empty()) return base::Fail("нет данных");
  // stb_image takes the length as an int, so input past INT_MAX is refused before the cast.
  if (encoded.size() > size_t(INT_MAX)) return base::Fail("слишком большой файл");
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(encoded.data(), int(encoded.size()), &w, &h, &channels, 4),
      stbi_image_free);
  if (!pixels) {
    const char* why = stbi_failure_reason();
    return base::Fail(why != nullptr ? why : "не удалось декодировать");
  }
  IconPixels out;
  out.width = w;
  out.height = h;
  out.rgba.assign(pixels.get(), pixels.get() + size_t(w) * size_t(h) * 4);
  return out;
}

}  // namespace ui
