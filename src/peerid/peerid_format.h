// Peer numbers as people type them and as the program shows them: below the session and the
// window, which both compare and show them. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace peerid {

// The ASCII digits 0–9 of `text`, in order; everything else dropped. May be empty.
std::string NormalizePeerID(std::string_view text);
// Digits in groups of three from the left ("123 456 789"); without digits the trimmed text, or
// "—" when that is empty.
std::string FormatPeerIDDisplay(std::string_view text);

}  // namespace peerid
