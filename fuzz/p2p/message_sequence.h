// Splits fuzzer input into a sequence of data-channel messages: each is a big-endian 16-bit
// length followed by that many bytes (fewer at the end of the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzzing {

inline std::vector<std::string_view> MessageSequence(const uint8_t* data, size_t size) {
  std::vector<std::string_view> out;
  const char* p = reinterpret_cast<const char*>(data);
  size_t pos = 0;
  while (pos + 2 <= size) {
    size_t len = size_t(data[pos]) << 8 | data[pos + 1];
    pos += 2;
    len = std::min(len, size - pos);
    out.emplace_back(p + pos, len);
    pos += len;
  }
  return out;
}

}  // namespace fuzzing
