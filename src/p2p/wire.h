// Big-endian numbers in the program's binary message formats, and a reader over a received
// payload whose errors read like Go's io errors ("EOF", "unexpected EOF").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace p2p {

void PutU16(std::string& out, uint16_t v);
void PutU32(std::string& out, uint32_t v);
uint16_t GetU16(std::string_view b, size_t offset);  // caller checks the length
uint32_t GetU32(std::string_view b, size_t offset);

class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}

  base::Result<uint16_t> ReadU16();
  base::Result<uint32_t> ReadU32();
  // Exactly n bytes (a view into the data).
  base::Result<std::string_view> ReadBytes(size_t n);
  size_t Remaining() const { return data_.size() - pos_; }

 private:
  base::Status Need(size_t n) const;
  std::string_view data_;
  size_t pos_ = 0;
};

}  // namespace p2p
