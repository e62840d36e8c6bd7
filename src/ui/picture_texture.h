// A picture held by the graphics card for drawing with Dear ImGui.
//
// The remote view and the recent strip keep their pictures as RGBAImages on the UI thread and
// upload them here; drawing then refers to the texture by its ImTextureID. The window's OpenGL
// textures are one implementation; tests of drawing without a window use a stand-in.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>

#include "screen/image.h"

namespace ui {

class PictureTexture {
 public:
  virtual ~PictureTexture() = default;
  // Replaces the texture's content by `img` (any size; an empty image leaves nothing to draw).
  // UI thread, with the window's OpenGL context current.
  virtual void Upload(const screen::RGBAImage& img) = 0;
  // What ImGui draws the picture with; null while nothing was uploaded.
  virtual ImTextureID Id() const = 0;
};

// Makes one texture. Textures are made and destroyed on the UI thread while the window's OpenGL
// context is current, so whoever holds them must go before the window does.
using TextureFactory = std::function<std::unique_ptr<PictureTexture>()>;

// An OpenGL texture of the current context, with linear filtering for the scaled picture.
std::unique_ptr<PictureTexture> NewGlPictureTexture();

}  // namespace ui
