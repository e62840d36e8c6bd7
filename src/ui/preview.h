// The strip's screen previews: one small, deliberately blurred JPEG per recent computer, kept in
// the previews folder as "<peer number>.jpg" (320 × 180, quality 82), and the stylised monitor
// shown while a computer has none. Pure functions and file operations; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "screen/image.h"

namespace ui {

inline constexpr int kPreviewWidth = 320;
inline constexpr int kPreviewHeight = 180;
// The detour that blurs the preview so that no text on it can be read.
inline constexpr int kPreviewBlurWidth = 48;
inline constexpr int kPreviewBlurHeight = 27;
inline constexpr int kPreviewQuality = 82;

// ASCII letters and digits of `peer_id` kept, every other character (each code point) turned into
// "_"; "peer" when nothing is left.
std::string sanitizePeerFileName(std::string_view peer_id);
// `dir` joined with sanitizePeerFileName(peer_id) + ".jpg".
std::string PreviewPath(std::string_view dir, std::string_view peer_id);

// The preview of one received picture: decoded, resampled with Lanczos-3 to 48 × 27 and then to
// 320 × 180 (the aspect ratio is not kept), encoded at quality 82. A picture that does not decode
// fails with the decoder's error; one outside ValidImageBounds with base::ErrInvalid.
base::Result<std::string> EncodeWallpaperPreview(std::string_view jpeg);
// Makes the preview of `jpeg` and puts it at PreviewPath(dir, peer_id) with permission bits 0644,
// replacing the earlier one whole (readers never see half a file); creates `dir` (0755).
base::Status WritePreview(const std::string& dir, std::string_view peer_id, std::string_view jpeg);
// Reads and decodes a preview file; a picture outside ValidImageBounds fails with base::ErrInvalid.
base::Result<screen::RGBAImage> LoadPreviewJPEG(const std::string& path);

// The 320 × 180 placeholder: a stylised monitor on a soft vertical gradient.
screen::RGBAImage PlaceholderMonitorImage();
// Draws the placeholder into `img` (any size; the geometry scales with it).
void placeholderMonitorDraw(screen::RGBAImage& img);
// a + (b − a)·t, rounded half up, for t in [0, 1].
uint8_t lerp8(uint8_t a, uint8_t b, double t);

}  // namespace ui
