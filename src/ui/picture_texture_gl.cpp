#include <GLFW/glfw3.h>

#include "ui/picture_texture.h"

// Windows ships the OpenGL 1.1 header only; the edge clamp came with 1.2 and every driver has it.
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace ui {
namespace {

class GlPictureTexture : public PictureTexture {
 public:
  ~GlPictureTexture() override {
    if (name_ != 0) glDeleteTextures(1, &name_);
  }

  void Upload(const screen::RGBAImage& img) override {
    if (img.Empty()) {
      empty_ = true;
      return;
    }
    if (name_ == 0) {
      glGenTextures(1, &name_);
      glBindTexture(GL_TEXTURE_2D, name_);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
      glBindTexture(GL_TEXTURE_2D, name_);
    }
    // Rows may be padded (a sub-image of a larger picture): the stride tells GL where each starts.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, img.stride() / 4);
    const uint8_t* pixels = img.Row(img.rect().y0);
    if (img.Width() == width_ && img.Height() == height_) {
      // Same size as before (every frame of one stream): no reallocation of the texture.
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    } else {
      width_ = img.Width();
      height_ = img.Height();
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   pixels);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    empty_ = false;
  }

  ImTextureID Id() const override {
    return empty_ || name_ == 0 ? nullptr : reinterpret_cast<ImTextureID>(intptr_t(name_));
  }

 private:
  GLuint name_ = 0;
  int width_ = 0, height_ = 0;
  bool empty_ = true;
};

}  // namespace

std::unique_ptr<PictureTexture> NewGlPictureTexture() {
  return std::make_unique<GlPictureTexture>();
}

}  // namespace ui
