#include "screen/jpeg_quality.h"

#include <jpeglib.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace screen {
namespace {

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// caller's setjmp. Nothing with a destructor lives between the setjmp and the jump.
struct ErrorJump {
  jpeg_error_mgr mgr;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

void JumpBack(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorJump*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->back, 1);
}

void Quiet(j_common_ptr, int) {}

using Table = std::array<unsigned, DCTSIZE2>;

// The picture's first (luminance) table, in natural order as libjpeg keeps it.
bool ReadTable(std::string_view data, Table& out, char (&message)[JMSG_LENGTH_MAX]) {
  jpeg_decompress_struct info;
  ErrorJump err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JumpBack;
  err.mgr.emit_message = Quiet;
  if (setjmp(err.back) != 0) {
    jpeg_destroy_decompress(&info);
    std::snprintf(message, sizeof message, "%s", err.message);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  bool found = info.quant_tbl_ptrs[0] != nullptr;
  if (found) {
    for (int i = 0; i < DCTSIZE2; ++i) out[size_t(i)] = info.quant_tbl_ptrs[0]->quantval[i];
  } else {
    std::snprintf(message, sizeof message, "no quantisation table");
  }
  jpeg_destroy_decompress(&info);
  return found;
}

// The luminance tables libjpeg makes for every quality, in the same order.
const std::array<Table, 101>& StandardTables() {
  static const std::array<Table, 101> tables = [] {
    std::array<Table, 101> t{};
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);  // setting up the tables of a compressor cannot fail
    jpeg_create_compress(&info);
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    for (int q = 1; q <= 100; ++q) {
      jpeg_set_quality(&info, q, TRUE);
      for (int i = 0; i < DCTSIZE2; ++i)
        t[size_t(q)][size_t(i)] = info.quant_tbl_ptrs[0]->quantval[i];
    }
    jpeg_destroy_compress(&info);
    return t;
  }();
  return tables;
}

}  // namespace

base::Result<int> EstimateJPEGQuality(std::string_view data) {
  Table seen{};
  char message[JMSG_LENGTH_MAX] = {};
  if (!ReadTable(data, seen, message)) return base::Failf("jpeg: {}", message);
  const auto& tables = StandardTables();
  int best = 0;
  long best_distance = std::numeric_limits<long>::max();
  for (int q = 1; q <= 100; ++q) {
    long distance = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
      distance += std::labs(long(seen[i]) - long(tables[size_t(q)][i]));
    }
    if (distance < best_distance) {
      best_distance = distance;
      best = q;
    }
  }
  return best;
}

}  // namespace screen
