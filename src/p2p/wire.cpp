#include "p2p/wire.h"

namespace p2p {

void PutU16(std::string& out, uint16_t v) {
  out.push_back(char(v >> 8));
  out.push_back(char(v & 0xFF));
}

void PutU32(std::string& out, uint32_t v) {
  out.push_back(char(v >> 24));
  out.push_back(char((v >> 16) & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
  out.push_back(char(v & 0xFF));
}

uint16_t GetU16(std::string_view b, size_t offset) {
  return uint16_t(uint16_t(uint8_t(b[offset])) << 8 | uint8_t(b[offset + 1]));
}

uint32_t GetU32(std::string_view b, size_t offset) {
  return uint32_t(uint8_t(b[offset])) << 24 | uint32_t(uint8_t(b[offset + 1])) << 16 |
         uint32_t(uint8_t(b[offset + 2])) << 8 | uint32_t(uint8_t(b[offset + 3]));
}

base::Status ByteReader::Need(size_t n) const {
  if (Remaining() >= n) return {};
  // Nothing left is a clean end; a partial value is a cut-off one.
  return base::Fail(Remaining() == 0 ? "EOF" : "unexpected EOF");
}

base::Result<uint16_t> ByteReader::ReadU16() {
  if (auto ok = Need(2); !ok) return base::Fail(ok.error());
  uint16_t v = GetU16(data_, pos_);
  pos_ += 2;
  return v;
}

base::Result<uint32_t> ByteReader::ReadU32() {
  if (auto ok = Need(4); !ok) return base::Fail(ok.error());
  uint32_t v = GetU32(data_, pos_);
  pos_ += 4;
  return v;
}

base::Result<std::string_view> ByteReader::ReadBytes(size_t n) {
  if (n == 0) return std::string_view();
  if (auto ok = Need(n); !ok) return base::Fail(ok.error());
  std::string_view v = data_.substr(pos_, n);
  pos_ += n;
  return v;
}

}  // namespace p2p
