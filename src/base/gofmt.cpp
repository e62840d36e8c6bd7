/*
 * Produces the text forms declared in gofmt.h. Durations are built from the lowest unit upwards by
 * prepending the fraction, seconds, minutes and hours. Quoting walks the text rune by rune with
 * DecodeRune. JSON floats come from std::to_chars, and RFC 3339 local time from strftime plus the
 * zone offset of ToLocalTime. None of it keeps state.
 */
#include "base/gofmt.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "base/local_time.h"
#include "base/utf8.h"

namespace base {
namespace {

// Writes the fraction digits of v / 10^prec (without trailing zeros, and without the point when
// the fraction is zero) in front of `tail`; returns v / 10^prec.
uint64_t PrependFraction(std::string& tail, uint64_t v, int prec) {
  // Digits are taken from the lowest place up, and print turns on at the first nonzero one, so
  // trailing zeros are dropped but inner ones kept. v=1005, prec=3 gives ".005" and returns 1;
  // v=1500 gives ".5" and returns 1.
  std::string digits;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    int digit = int(v % 10);
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), char('0' + digit));
    v /= 10;
  }
  if (print) tail.insert(0, "." + digits);
  return v;
}

// A fixed subset counts as not printable: C0 and C1 controls, U+00A0, the soft hyphen, the listed
// space and format characters, surrogates and private use, the byte order mark and specials, and
// everything from U+F0000. All else is copied as is.
bool IsPrintable(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r <= 0xA0) || r == 0xAD) return false;
  if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F)) return false;
  if ((r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF) return false;
  if ((r >= 0xD800 && r <= 0xF8FF) || (r >= 0xFFF9 && r <= 0xFFFB) || r == 0xFFFE || r == 0xFFFF)
    return false;
  if (r >= 0xF0000) return false;
  return true;
}

// Writes exactly `width` lowercase hex digits, highest first: v=0x7F with width 2 gives "7f". Bits
// above the width are not written.
void AppendHex(std::string& out, uint32_t v, int width) {
  static const char* kHex = "0123456789abcdef";
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t signed_ns = d.count();
  bool neg = signed_ns < 0;
  // Negating in uint64 keeps the minimum int64 duration representable.
  uint64_t u = neg ? uint64_t(0) - uint64_t(signed_ns) : uint64_t(signed_ns);
  std::string out;
  if (u < 1000000000ULL) {
    if (u == 0) return "0s";
    int prec;
    std::string unit;
    if (u < 1000ULL) {
      prec = 0;
      unit = "ns";
    } else if (u < 1000000ULL) {
      prec = 3;
      unit = "µs";
    } else {
      prec = 6;
      unit = "ms";
    }
    out = unit;
    u = PrependFraction(out, u, prec);
    out.insert(0, std::to_string(u));
  } else {
    // For 63250ms, u=63250000000: the fraction gives ".25" and u=63, 63%60 gives "3.25s", and u=1
    // adds "1m". For 2h the output is "0s", then "0m", then "2h", giving "2h0m0s".
    out = "s";
    u = PrependFraction(out, u, 9);
    out.insert(0, std::to_string(u % 60));
    u /= 60;
    if (u > 0) {
      out.insert(0, std::to_string(u % 60) + "m");
      u /= 60;
      if (u > 0) out.insert(0, std::to_string(u) + "h");
    }
  }
  if (neg) out.insert(0, "-");
  return out;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    // An invalid byte is escaped alone and decoding restarts at the next byte.
    if (!r.valid) {
      out += "\\x";
      AppendHex(out, uint8_t(s[0]), 2);
      s.remove_prefix(1);
      continue;
    }
    std::string_view raw = s.substr(0, size_t(r.size));
    s.remove_prefix(size_t(r.size));
    if (r.rune == '"' || r.rune == '\\') {
      out += '\\';
      out += char(r.rune);
    } else if (IsPrintable(r.rune)) {
      out += raw;
    } else {
      switch (r.rune) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r.rune < 0x20 || r.rune == 0x7F) {
            out += "\\x";
            AppendHex(out, r.rune, 2);
          } else if (r.rune < 0x10000) {
            out += "\\u";
            AppendHex(out, r.rune, 4);
          } else {
            out += "\\U";
            AppendHex(out, r.rune, 8);
          }
      }
    }
  }
  out += '"';
  return out;
}

std::string FormatJSONFloat(double v) {
  if (!std::isfinite(v)) return "null";  // JSON has no spelling for these
  char buf[64];
  double a = std::fabs(v);
  bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, v,
                           exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string out(buf, res.ptr);
  if (exponent) {
    // "1e-07" is written "1e-7".
    size_t e = out.find('e');
    // For "1e-07", four characters follow 'e' and there is a zero at e+2, so that zero goes.
    // "1e+21" keeps its text because the digit at e+2 is 2.
    if (e != std::string::npos && e + 3 < out.size() + 1 && out.size() - e == 4 && out[e + 2] == '0') {
      out.erase(e + 2, 1);
    }
  }
  return out;
}


std::string FormatRFC3339Nano(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::time_t secs = std::time_t(ns / 1000000000);
  long frac = long(ns % 1000000000);
  // Floors the division for times before the epoch: ns=-1 gives secs=-1 and frac=999999999.
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  LocalTime local = ToLocalTime(secs);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local.tm);
  std::string out = buf;
  if (frac != 0) {
    std::string digits = std::to_string(frac);
    // Pads to nine digits, then trims zeros: frac=500000000 gives ".5", and frac=1 gives
    // ".000000001".
    digits.insert(0, 9 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  long off = local.utc_offset_sec;
  if (off == 0) {
    out += "Z";
  } else {
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    char zone[40];
    // An offset of 10800 s prints "+03:00"; seconds below a whole minute are not shown.
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
    out += zone;
  }
  return out;
}

}  // namespace base
