/*
 * Builds JPEG test inputs with libjpeg and the program's encoder: an arithmetic-coded all-black
 * image, a cut-off baseline one, and any stream lengthened by a comment segment.
 */
#include "hostile_jpeg.h"

// jpeglib.h needs the standard types declared first.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "screen/jpeg.h"

namespace testsupport {

std::string ArithmeticBlackJPEG(int w, int h) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);  // errors exit: these are fixed, valid parameters
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  c.arith_code = TRUE;
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  // One all-zero RGB row, three bytes per pixel, written again for every scanline.
  std::vector<JSAMPLE> row(size_t(w) * 3, 0);
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string jpeg(reinterpret_cast<const char*>(out), size);
  // jpeg_mem_dest allocated the buffer with malloc, so it is released with free after the copy.
  std::free(out);
  return jpeg;
}

std::string TruncatedBaselineJPEG(int w, int h, size_t keep) {
  screen::RGBAImage black(w, h);
  std::string jpeg = *screen::EncodeJPEG(black, 90);
  jpeg.resize(std::min(keep, jpeg.size()));
  return jpeg;
}

std::string PaddedJPEG(const std::string& jpeg, size_t total) {
  if (total < jpeg.size() + 4) return jpeg;
  // Total minus input size, capped at the 65535 the length field can hold plus the 2 marker bytes:
  // with 212 bytes in and total 1000 it is 788, so FF FE, length 786 and 784 spaces give 1000
  // bytes.
  size_t segment = std::min<size_t>(total - jpeg.size(), 65535 + 2);  // marker + length + text
  std::string com = "\xFF\xFE";
  com += char((segment - 2) >> 8);
  com += char((segment - 2) & 0xFF);
  com.append(segment - 4, ' ');
  return jpeg.substr(0, 2) + com + jpeg.substr(2);
}

}  // namespace testsupport
