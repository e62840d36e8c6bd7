// Text forms that the program's files, wire messages and log lines share with their original
// Go-written counterparts: durations (%v of a duration), %q quoting and float texts.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace base {

// Duration text: "0s", "45s", "2.5s", "1m3.25s", "23.456789ms", "1µs", "2h0m0s".
std::string FormatDuration(std::chrono::nanoseconds d);

// A double-quoted text with Go's escapes: printable characters (Cyrillic included) stay, control
// and invisible characters become \n, \t, \xNN, \uNNNN; an invalid UTF-8 byte becomes \xNN.
std::string Quote(std::string_view s);

// A float as JSON writes it: shortest round-trip digits, exponent form only below 1e-6 or from 1e21.
std::string FormatJSONFloat(double v);

// Local time in RFC 3339 with up to nine fraction digits (trailing zeros dropped) and the zone
// offset, Z for UTC: "2026-12-15T12:14:01.5+03:00".
std::string FormatRFC3339Nano(std::chrono::system_clock::time_point t);

}  // namespace base
