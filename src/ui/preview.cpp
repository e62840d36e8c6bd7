/*
 * Builds and reads the strip's preview files and draws the placeholder monitor. A received JPEG is
 * decoded, shrunk to the blur size, enlarged to the preview size and re-encoded. WritePreview
 * stores the result under a name made from the peer id, and LoadPreviewJPEG reads it back. Every
 * decoded or scaled picture passes through Checked, so a picture outside ValidImageBounds ends the
 * chain with base::ErrInvalid.
 */
#include "ui/preview.h"

#include <algorithm>

#include "base/files.h"
#include "base/utf8.h"
#include "screen/jpeg.h"
#include "screen/scale.h"
#include "ui/remote_desktop.h"
#include "ui/screen_view.h"

namespace ui {
namespace {

constexpr uint32_t kPreviewFilePerm = 0644;
constexpr uint32_t kPreviewDirPerm = 0755;

struct Colour {
  uint8_t r, g, b;
};

// Fills columns [x0, x1) and rows [y0, y1), clipped to the image.
void FillRect(screen::RGBAImage& img, int x0, int y0, int x1, int y1, Colour c) {
  // Clipping first means an empty or inverted range leaves both loops empty. The coordinates are
  // relative to the image, while PixAt takes absolute ones, hence the rect() offsets for a
  // sub-image.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, img.Width());
  y1 = std::min(y1, img.Height());
  for (int y = y0; y < y1; ++y) {
    uint8_t* p = img.PixAt(img.rect().x0 + x0, img.rect().y0 + y);
    for (int x = x0; x < x1; ++x, p += 4) {
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 255;
    }
  }
}

// A failed result passes through with its own error; only a decoded picture is checked against the
// bounds.
base::Result<screen::RGBAImage> Checked(base::Result<screen::RGBAImage> img) {
  if (img && !ValidImageBounds(*img)) return base::Fail(base::ErrInvalid);
  return img;
}

}  // namespace

std::string sanitizePeerFileName(std::string_view peer_id) {
  std::string out;
  while (!peer_id.empty()) {
    base::Rune r = base::DecodeRune(peer_id);
    bool keep = (r.rune >= '0' && r.rune <= '9') || (r.rune >= 'a' && r.rune <= 'z') ||
                (r.rune >= 'A' && r.rune <= 'Z');
    out += keep ? char(r.rune) : '_';
    // At least one byte is consumed per step, so the loop still advances where the decoder reports
    // no size.
    peer_id.remove_prefix(size_t(std::max(r.size, 1)));
  }
  return out.empty() ? "peer" : out;
}

std::string PreviewPath(std::string_view dir, std::string_view peer_id) {
  return base::JoinPath(dir, sanitizePeerFileName(peer_id) + ".jpg");
}

base::Result<std::string> EncodeWallpaperPreview(std::string_view jpeg) {
  auto decoded = Checked(screen::DecodeJPEG(jpeg, kMaxRemotePixels));
  if (!decoded) return base::Fail(decoded.error());
  // Going down to 48 × 27 and back up throws away fine detail. Each step is checked, so a scaler
  // failure ends the chain.
  auto small = Checked(screen::ScaleLanczos(*decoded, kPreviewBlurWidth, kPreviewBlurHeight));
  if (!small) return base::Fail(small.error());
  auto preview = Checked(screen::ScaleLanczos(*small, kPreviewWidth, kPreviewHeight));
  if (!preview) return base::Fail(preview.error());
  return screen::EncodeJPEG(*preview, kPreviewQuality);
}

base::Status WritePreview(const std::string& dir, std::string_view peer_id, std::string_view jpeg) {
  // The folder is made before encoding. A picture that fails to encode writes nothing, so the
  // earlier preview stays in place.
  if (auto made = base::MkdirAll(dir, kPreviewDirPerm); !made) return made;
  auto bytes = EncodeWallpaperPreview(jpeg);
  if (!bytes) return base::Fail(bytes.error());
  std::string path = PreviewPath(dir, peer_id);
  return base::ReplaceFileContent(path, path + ".tmp", *bytes, kPreviewFilePerm);
}

base::Result<screen::RGBAImage> LoadPreviewJPEG(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) return base::Fail(bytes.error());
  return Checked(screen::DecodeJPEG(*bytes, kMaxRemotePixels));
}

uint8_t lerp8(uint8_t a, uint8_t b, double t) {
  return uint8_t(double(a) + (double(b) - double(a)) * t + 0.5);
}

void placeholderMonitorDraw(screen::RGBAImage& img) {
  const int W = img.Width(), H = img.Height();
  if (W <= 0 || H <= 0) return;
  for (int y = 0; y < H; ++y) {
    // With a single row t is 0, which avoids dividing by zero. For 180 rows t is y / 179, so row 0
    // is (244, 246, 250) and row 179 is (225, 230, 238).
    double t = H > 1 ? double(y) / double(H - 1) : 0;
    FillRect(img, 0, y, W, y + 1, {lerp8(244, 225, t), lerp8(246, 230, t), lerp8(250, 238, t)});
  }
  constexpr Colour kBezel{62, 68, 78}, kScreen{200, 214, 232}, kWindow{228, 236, 248};
  // For 320 × 180 the bezel covers columns 44 to 274 and rows 18 to 121; the exclusive ends are
  // 275 and 122.
  const int bx0 = W * 14 / 100, bx1 = W * 86 / 100, by0 = H * 10 / 100, by1 = H * 68 / 100;
  FillRect(img, bx0, by0, bx1, by1, kBezel);
  FillRect(img, bx0 + 6, by0 + 6, bx1 - 6, by1 - 6, kScreen);
  // For 320 × 180 the window's exclusive right edge is 44 + (231·45 − 540) / 100 + 6 = 148, and
  // its bottom is 18 + (104·35 − 420) / 100 + 6 = 56.
  FillRect(img, bx0 + 10, by0 + 10, bx0 + ((bx1 - bx0) * 45 - 540) / 100 + 6,
           by0 + ((by1 - by0) * 35 - 420) / 100 + 6, kWindow);
  const int foot_w = W * 28 / 100, foot_y = H * 88 / 100;
  FillRect(img, (W - foot_w) / 2, foot_y, (W - foot_w) / 2 + foot_w,
           std::min(H, foot_y + H * 8 / 100), kBezel);
  const int neck_w = W * 8 / 100;
  // The neck joins the bezel's bottom (by1) to the foot's top (foot_y). For 320 × 180 that is
  // columns 147 to 171.
  FillRect(img, (W - neck_w) / 2, by1, (W - neck_w) / 2 + neck_w, foot_y, kBezel);
}

screen::RGBAImage PlaceholderMonitorImage() {
  screen::RGBAImage img(kPreviewWidth, kPreviewHeight);
  placeholderMonitorDraw(img);
  return img;
}

}  // namespace ui
